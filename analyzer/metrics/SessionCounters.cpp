/*
 * Adds each session event to the counts of its protocol, outcome, state or service option.
 * Transactions are counted as they finish, but a session's late replies, retransmissions and
 * airlink records are added only when it ends. The number of open sessions is not stored: Open
 * derives it from the counts of sessions opened and ended.
 */
#include "analyzer/metrics/SessionCounters.h"

#include <algorithm>

namespace qvmetrics {

namespace {

// The index in kProtocols of a session's protocol.
std::size_t ProtocolIndex(const qvsessions::Session& session) noexcept {
  return session.protocol == qvsessions::Protocol::MobileIp ? 1 : 0;
}

// The three adds are separate, so a reader may see the bucket raised before the count and the sum.
// 3000 microseconds falls in bucket 2, up to 5000; 12000000 exceeds the last bound and falls in
// bucket 13.
void Observe(ResponseHistogram& histogram, std::uint64_t micros) noexcept {
  histogram.buckets[ResponseBucket(micros)].Add();
  histogram.count.Add();
  histogram.sumMicros.Add(micros);
}

}  // namespace

void SessionCounters::SessionOpened(const qvsessions::Session& session) { opened_[ProtocolIndex(session)].Add(); }

void SessionCounters::TransactionDone(const qvsessions::Session& session, const qvsessions::Transaction& transaction,
                                      qvsessions::Outcome outcome) {
  const bool update = transaction.kind == qvsessions::TransactionKind::Update;
  // Updates are counted by outcome alone, other transactions by protocol and kind of request as
  // well.
  SharedCount& count = update ? updates_[static_cast<std::size_t>(outcome)]
                              : requests_[ProtocolIndex(session)][static_cast<std::size_t>(transaction.request)]
                                         [static_cast<std::size_t>(outcome)];
  count.Add();
  if (update) updateRetransmissions_.Add(transaction.retransmissions);
  if (transaction.Timed()) {
    Observe(responses_[update ? 1 : 0], static_cast<std::uint64_t>(transaction.answerMicros - transaction.requestMicros));
  }
}

void SessionCounters::SessionEnded(const qvsessions::Session& session, bool open) {
  const std::size_t protocol = ProtocolIndex(session);
  ended_[protocol][static_cast<std::size_t>(session.state)].Add();
  if (open) openAtEnd_[protocol].Add();
  late_[protocol].Add(session.lateReplies);
  retransmissions_[protocol].Add(session.retransmissions);
  std::uint64_t records = 0;
  for (std::size_t type = 0; type < airlink_.size(); ++type) {
    airlink_[type].Add(session.airlink[type]);
    records += session.airlink[type];
  }
  // Mobile IP sessions stay out of the service options, even out of "none".
  if (session.protocol != qvsessions::Protocol::A11) return;
  serviceOptions_.Count(session.hasServiceOption ? std::optional(session.serviceOption) : std::nullopt, records);
}

void ServiceOptionCounts::Count(std::optional<std::uint16_t> option, std::uint64_t airlinkRecords) {
  Counts& counts = option ? CountsOf(*option) : none_;
  counts.sessions.Add();
  counts.airlinkRecords.Add(airlinkRecords);
}

// Entries are never removed or moved, so an index keeps its option for the whole run. With 32
// options named, a 33rd goes to other_ each time it comes.
ServiceOptionCounts::Counts& ServiceOptionCounts::CountsOf(std::uint16_t option) {
  for (std::size_t named = 0; named < namedCount_; ++named) {
    if (options_[named] == option) return named_[named];
  }
  if (namedCount_ == kMostNamed) return other_;
  options_[namedCount_] = option;
  // The option is written before its counts are seen.
  published_.store(++namedCount_, std::memory_order_release);
  return named_[namedCount_ - 1];
}

std::uint64_t SessionCounters::Open(std::size_t protocol) const noexcept {
  // The counts are read one by one while they move: never below 0.
  std::uint64_t ended = 0;
  // With 10 opened and 7 ended, 3 are open. When the run's end closes those 3, ended and
  // openAtEnd_ both grow by 3, and 13 - 10 still gives 3.
  for (const SharedCount& count : ended_[protocol]) ended += count.Value();
  const std::uint64_t held = opened_[protocol].Value() + openAtEnd_[protocol].Value();
  return held > ended ? held - ended : 0;
}

}  // namespace qvmetrics
