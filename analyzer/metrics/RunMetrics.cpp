/*
 * Turns the tracker's events and the reading stage's samples into counts. Each frame is reduced to
 * its facts and counted by protocol and verdict, and each finished transaction goes to the session
 * counters and, for a Registration, to its peer. Beat and Finish pull in the counts kept
 * elsewhere.
 */
#include "analyzer/metrics/RunMetrics.h"

#include "analyzer/metrics/FrameFacts.h"

namespace qvmetrics {

RunMetrics::RunMetrics(std::size_t mostNamedPeers)
    : counters_(mostNamedPeers), exposition_(std::make_shared<Exposition>(counters_, sessions_)) {}

namespace {

// A Reply or Acknowledge in a session that holds nothing it answers, or in
// no session at all.
bool AnswersNothing(const qvsessions::SessionFrame& frame, const qvsessions::FrameVerdict& verdict) noexcept {
  // This role alone is enough; an Unmatched frame must also be an answer and have NoSession as its
  // reason.
  if (verdict.role == qvsessions::FrameRole::UnmatchedReply) return true;
  const bool answer = frame.kind == qvsessions::MessageKind::Reply || frame.kind == qvsessions::MessageKind::Acknowledge;
  return answer && verdict.role == qvsessions::FrameRole::Unmatched && verdict.reason == qvsessions::Unmatched::NoSession;
}

}  // namespace

void RunMetrics::FrameSeen(const qvsessions::SessionFrame& frame, const qvsessions::FrameVerdict& verdict) {
  const FrameFacts facts = FactsOf(frame);
  counters_.Count(facts);
  // An untyped frame has no protocol to index the arrays below with.
  if (facts.protocol == FrameFacts::kUntyped) return;
  if (verdict.role == qvsessions::FrameRole::Duplicate) counters_.CountDuplicate(facts.protocol);
  if (AnswersNothing(frame, verdict)) counters_.CountUnmatchedAnswer(facts.protocol);
}

// A Registration Request's end counts for its session's peers too.
void RunMetrics::TransactionDone(const qvsessions::Session& session, const qvsessions::Transaction& transaction,
                                 qvsessions::Outcome outcome) {
  sessions_.TransactionDone(session, transaction, outcome);
  // Updates stop here: they have no count by peer.
  if (transaction.kind != qvsessions::TransactionKind::Registration) return;
  const PeerKey peer = SessionPeer(session);
  if (outcome == qvsessions::Outcome::Unanswered) {
    counters_.CountUnanswered(peer);
  } else if (transaction.Timed()) {
    // A request at 1000000 answered at 1012500 counts as 12500 microseconds. An answered
    // transaction that is not Timed adds nothing to the peer.
    counters_.CountResponse(peer, static_cast<std::uint64_t>(transaction.answerMicros - transaction.requestMicros));
  }
}

void RunMetrics::Beat(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  if (!source.IsLive()) return;
  const auto now = std::chrono::steady_clock::now();
  // After a sample at 0 ms, a beat at 100 ms is skipped and one at 260 ms samples again.
  if (now - lastDropSample_ < kDropSampleInterval) return;
  lastDropSample_ = now;
  SampleDrops(source);
}

void RunMetrics::Finish(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  // Not held to the interval, so that drops since the last beat's sample are counted. Sampling
  // twice is harmless, as TakeDrops adds only the growth.
  SampleDrops(source);
  counters_.Settle();
}

void RunMetrics::SampleDrops(const qvanalyze::CaptureSource& source) {
  if (const auto drops = source.LiveDrops()) counters_.TakeDrops(*drops);
}

}  // namespace qvmetrics
