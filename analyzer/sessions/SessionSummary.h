// Totals over every session of a run, kept as sessions end: the summary
// below the session table and the charts of the report. Its size is fixed,
// whatever the number of sessions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/sessions/Session.h"

namespace qvsessions {

// Response times in microseconds: of the answers within the reply timeout,
// none time-stamped before its Request. The first few thousand are kept exactly;
// past that, in buckets 1/64 of a power of two wide (1.6 %), so that
// percentiles of any number of samples take a fixed few kilobytes.
class ResponseTimes {
 public:
  void Add(std::int64_t micros);
  std::uint64_t Count() const noexcept { return count_; }
  std::int64_t Max() const noexcept { return max_; }
  // Nearest rank; -1 for no samples.
  std::int64_t Percentile(double percent) const;
  // The counts below the first of `edges` (microseconds, rising), from
  // each to the next, and from the last on: the report's histogram.
  std::vector<std::uint64_t> Histogram(std::span<const std::int64_t> edges) const;

 private:
  static constexpr std::size_t kExactSamples = 4096;
  static constexpr unsigned kSubBucketBits = 6;
  static std::size_t BucketOf(std::uint64_t micros) noexcept;
  static std::uint64_t BucketMiddle(std::size_t bucket) noexcept;

  std::uint64_t count_ = 0;
  std::int64_t max_ = -1;
  std::vector<std::int64_t> exact_;
  std::vector<std::uint64_t> buckets_;  // used once exact_ is full
};

// Sessions started and Requests sent per stretch of capture time; the
// stretches double in length whenever more than a fixed number would be
// needed.
class ActivitySeries {
 public:
  enum Series : std::size_t { kSessionsStarted, kRequestsSent, kSeriesCount };
  void Add(Series series, std::int64_t micros);
  std::int64_t WidthMicros() const noexcept { return width_; }
  const std::vector<std::uint64_t>& Counts(Series series) const noexcept { return counts_[series]; }

 private:
  static constexpr std::size_t kMostStretches = 240;
  std::int64_t start_ = 0;
  std::int64_t width_ = 1000000;
  bool started_ = false;
  std::array<std::vector<std::uint64_t>, kSeriesCount> counts_;
};

// Replies by protocol and code: a counter for each, so that a Reply is
// counted by one increment, not a search.
class ReplyCodes {
 public:
  struct Count {
    Protocol protocol;
    std::uint8_t code;
    std::uint64_t count;
  };
  void Add(Protocol protocol, std::uint8_t code) noexcept { ++counts_[static_cast<std::size_t>(protocol)][code]; }
  // The codes seen, by protocol, then code.
  std::vector<Count> Counted() const;

 private:
  static constexpr std::size_t kProtocols = static_cast<std::size_t>(Protocol::MobileIp) + 1;
  std::array<std::array<std::uint64_t, 256>, kProtocols> counts_{};
};

enum class Unmatched : std::uint8_t { NotRegistration, NoSessionKey, NoSession, kCount };
std::string_view UnmatchedReason(Unmatched reason) noexcept;

inline constexpr std::size_t kMessageKinds = static_cast<std::size_t>(MessageKind::Acknowledge) + 1;
inline constexpr std::size_t kStateCount = static_cast<std::size_t>(SessionState::Expired) + 1;

struct SessionSummary {
  std::uint64_t sessions = 0;
  std::array<std::uint64_t, kStateCount> a11States{};
  std::array<std::uint64_t, kStateCount> mobileIpStates{};
  std::uint64_t openAtEnd = 0;
  ReplyCodes replyCodes;
  ResponseTimes responseTimes;
  std::uint64_t requests = 0;
  std::uint64_t retransmissions = 0;
  std::uint64_t retransmittedRequests = 0;
  std::uint64_t unanswered = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t relayed = 0;
  std::uint64_t replies = 0;
  std::uint64_t repeatedReplies = 0;
  std::uint64_t unmatchedReplies = 0;
  std::uint64_t lateReplies = 0;  // Replies and Acknowledges after the reply timeout
  std::uint64_t updates = 0;
  std::uint64_t acknowledges = 0;
  std::uint64_t clockSteps = 0;  // answers time-stamped before their request, not in responseTimes
  std::uint64_t framesInSessions = 0;
  // Every frame fed, by its message: the counts --stats shows by type.
  std::array<std::uint64_t, kMessageKinds> framesByKind{};
  std::array<std::uint64_t, static_cast<std::size_t>(Unmatched::kCount)> unmatchedFrames{};
  ActivitySeries activity;
};

// The summary's counts of Requests and answers, as the table's summary
// lists them; the report shows those `inReport`.
struct SummaryCount {
  std::string_view label;
  std::uint64_t SessionSummary::*count;
  bool inReport;
};
std::span<const SummaryCount> RequestAndAnswerCounts() noexcept;

}  // namespace qvsessions
