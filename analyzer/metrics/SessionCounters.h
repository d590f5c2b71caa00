// The session-level counters: Requests and Updates by how they ended,
// sessions opened and ended, response times, late answers, retransmissions
// and airlink records, fed by the session tracker's events on the one
// thread that correlates and read by the threads that serve the exposition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analyzer/metrics/SharedCount.h"
#include "analyzer/sessions/SessionSummary.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvmetrics {

// The sessions' protocols: A11 and Mobile IP, as kProtocols orders them.
inline constexpr std::size_t kSessionProtocols = 2;
// The histogram's upper bounds, in microseconds, from 1 ms to 10 s.
inline constexpr std::array<std::uint64_t, 13> kResponseBoundsMicros = {
    1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000};
// The messages whose response is timed: a Registration Request's Reply and
// an Update's Acknowledge.
inline constexpr std::size_t kTimedMessages = 2;

struct ResponseHistogram {
  // Not cumulative: one for each bound, and one above the last.
  std::array<SharedCount, kResponseBoundsMicros.size() + 1> buckets;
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
  std::uint64_t Opened(std::size_t protocol) const noexcept { return opened_[protocol].Value(); }
  // Opened and not ended, or ended only by the end of the run.
  std::uint64_t Open(std::size_t protocol) const noexcept;
  const StateCounts& Ended(std::size_t protocol) const noexcept { return ended_[protocol]; }
  const ResponseHistogram& ResponseTimes(std::size_t message) const noexcept { return responses_[message]; }
  std::uint64_t LateReplies(std::size_t protocol) const noexcept { return late_[protocol].Value(); }
  std::uint64_t Retransmissions(std::size_t protocol) const noexcept { return retransmissions_[protocol].Value(); }
  std::uint64_t AirlinkRecords(std::size_t type) const noexcept { return airlink_[type].Value(); }

 private:
  std::array<std::array<OutcomeCounts, qvsessions::kRequestKinds>, kSessionProtocols> requests_;
  OutcomeCounts updates_;
  std::array<SharedCount, kSessionProtocols> opened_;
  std::array<SharedCount, kSessionProtocols> openAtEnd_;
  std::array<StateCounts, kSessionProtocols> ended_;
  std::array<ResponseHistogram, kTimedMessages> responses_;
  std::array<SharedCount, kSessionProtocols> late_;
  std::array<SharedCount, kSessionProtocols> retransmissions_;
  std::array<SharedCount, qvsessions::kAirlinkRecordKinds> airlink_;
};

}  // namespace qvmetrics
