#include "analyzer/metrics/SessionCounters.h"

#include <algorithm>

namespace qvmetrics {

namespace {

// The index in kProtocols of a session's protocol.
std::size_t ProtocolIndex(const qvsessions::Session& session) noexcept {
  return session.protocol == qvsessions::Protocol::MobileIp ? 1 : 0;
}

void Observe(ResponseHistogram& histogram, std::uint64_t micros) noexcept {
  const auto bound = std::lower_bound(kResponseBoundsMicros.begin(), kResponseBoundsMicros.end(), micros);
  histogram.buckets[static_cast<std::size_t>(bound - kResponseBoundsMicros.begin())].Add();
  histogram.count.Add();
  histogram.sumMicros.Add(micros);
}

}  // namespace

void SessionCounters::SessionOpened(const qvsessions::Session& session) { opened_[ProtocolIndex(session)].Add(); }

void SessionCounters::TransactionDone(const qvsessions::Session& session, const qvsessions::Transaction& transaction,
                                      qvsessions::Outcome outcome) {
  const bool update = transaction.kind == qvsessions::TransactionKind::Update;
  SharedCount& count = update ? updates_[static_cast<std::size_t>(outcome)]
                              : requests_[ProtocolIndex(session)][static_cast<std::size_t>(transaction.request)]
                                         [static_cast<std::size_t>(outcome)];
  count.Add();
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
  for (std::size_t type = 0; type < airlink_.size(); ++type) airlink_[type].Add(session.airlink[type]);
}

std::uint64_t SessionCounters::Open(std::size_t protocol) const noexcept {
  // The counts are read one by one while they move: never below 0.
  std::uint64_t ended = 0;
  for (const SharedCount& count : ended_[protocol]) ended += count.Value();
  const std::uint64_t held = opened_[protocol].Value() + openAtEnd_[protocol].Value();
  return held > ended ? held - ended : 0;
}

}  // namespace qvmetrics
