// The session-level counters: Requests and Updates by how they ended,
// sessions opened and ended, response times, late answers, retransmissions
// and airlink records, sessions by service option, fed by the session tracker's events on the one
// thread that correlates and read by the threads that serve the exposition.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "analyzer/metrics/ResponseBuckets.h"
#include "analyzer/metrics/SharedCount.h"
#include "analyzer/sessions/SessionSummary.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvmetrics {

// The sessions' protocols: A11 and Mobile IP, as kProtocols orders them.
inline constexpr std::size_t kSessionProtocols = 2;
// The messages whose response is timed: a Registration Request's Reply and
// an Update's Acknowledge.
inline constexpr std::size_t kTimedMessages = 2;

// Sessions and their airlink records by the service option the records
// told (IS-2000's numbers: 33 for packet data, 59 for HRPD...): the first
// kMostNamed options met have counts of their own, later ones count as
// "other", those of no record as "none", so that the series stay few
// whatever the wire holds. One thread counts; any reads.
class ServiceOptionCounts {
 public:
  static constexpr std::size_t kMostNamed = 32;

  struct Counts {
    SharedCount sessions;
    SharedCount airlinkRecords;
  };

  // A session ended, with the service option of its records, if any.
  void Count(std::optional<std::uint16_t> option, std::uint64_t airlinkRecords);

  // The options with counts of their own, in the order they came.
  std::size_t Named() const noexcept { return published_.load(std::memory_order_acquire); }
  std::uint16_t Option(std::size_t named) const noexcept { return options_[named]; }
  const Counts& Of(std::size_t named) const noexcept { return named_[named]; }
  const Counts& None() const noexcept { return none_; }
  const Counts& Other() const noexcept { return other_; }

 private:
  Counts& CountsOf(std::uint16_t option);

  std::array<std::uint16_t, kMostNamed> options_{};
  std::array<Counts, kMostNamed> named_;
  std::size_t namedCount_ = 0;  // the counting thread's copy of published_
  std::atomic<std::size_t> published_{0};
  Counts none_;
  Counts other_;
};

struct ResponseHistogram {
  // Not cumulative: one for each bound, and one above the last.
  std::array<SharedCount, kResponseBuckets> buckets;
  SharedCount count;
  SharedCount sumMicros;
};

class SessionCounters {
 public:
  // As the session tracker tells them.
  void SessionOpened(const qvsessions::Session& session);
  void TransactionDone(const qvsessions::Session& session, const qvsessions::Transaction& transaction,
                       qvsessions::Outcome outcome);
  void SessionEnded(const qvsessions::Session& session, bool open);

  using StateCounts = std::array<SharedCount, qvsessions::kStateCount>;
  using OutcomeCounts = std::array<SharedCount, qvsessions::kOutcomes>;

  const OutcomeCounts& Requests(std::size_t protocol, qvsessions::RequestKind kind) const noexcept {
    return requests_[protocol][static_cast<std::size_t>(kind)];
  }
  const OutcomeCounts& Updates() const noexcept { return updates_; }
  // The copies of the Updates, counted as each is answered or not.
  std::uint64_t UpdateRetransmissions() const noexcept { return updateRetransmissions_.Value(); }
  std::uint64_t Opened(std::size_t protocol) const noexcept { return opened_[protocol].Value(); }
  // Opened and not ended, or ended only by the end of the run.
  std::uint64_t Open(std::size_t protocol) const noexcept;
  const StateCounts& Ended(std::size_t protocol) const noexcept { return ended_[protocol]; }
  const ResponseHistogram& ResponseTimes(std::size_t message) const noexcept { return responses_[message]; }
  std::uint64_t LateReplies(std::size_t protocol) const noexcept { return late_[protocol].Value(); }
  std::uint64_t Retransmissions(std::size_t protocol) const noexcept { return retransmissions_[protocol].Value(); }
  std::uint64_t AirlinkRecords(std::size_t type) const noexcept { return airlink_[type].Value(); }
  const ServiceOptionCounts& ServiceOptions() const noexcept { return serviceOptions_; }

 private:
  std::array<std::array<OutcomeCounts, qvsessions::kRequestKinds>, kSessionProtocols> requests_;
  OutcomeCounts updates_;
  SharedCount updateRetransmissions_;
  std::array<SharedCount, kSessionProtocols> opened_;
  std::array<SharedCount, kSessionProtocols> openAtEnd_;
  std::array<StateCounts, kSessionProtocols> ended_;
  std::array<ResponseHistogram, kTimedMessages> responses_;
  std::array<SharedCount, kSessionProtocols> late_;
  std::array<SharedCount, kSessionProtocols> retransmissions_;
  std::array<SharedCount, qvsessions::kAirlinkRecordKinds> airlink_;
  ServiceOptionCounts serviceOptions_;
};

}  // namespace qvmetrics
