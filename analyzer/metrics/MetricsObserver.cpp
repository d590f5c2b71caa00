/*
 * Carries each frame's facts from the lane that saw it to the counters. See writes them into the
 * frame's note, and InOrder counts that note later, in capture order, so the lanes leave the
 * counters alone. Beat and Finish bring in the reading stage's statistics and a capture's drops.
 */
#include "analyzer/metrics/MetricsObserver.h"

namespace qvmetrics {

namespace {

struct FactsNote final : qvanalyze::FrameNote {
  FrameFacts facts;
};

// Picks each frame's facts into its note: from the attributes recorded, or
// from the values the decoder gave this lane's sink.
class MetricsLane final : public qvanalyze::ObserverLane {
 public:
  explicit MetricsLane(const FactsReader& reader) : reader_(reader), sink_(reader) {}

  qvanalyze::FrameValueSink* ValueSink() noexcept override { return &sink_; }

  bool See(const qvanalyze::DecodedFrame& frame, qvanalyze::FrameNote* note) override {
    // The cast is unchecked: the note has to be one that NewNote made.
    FrameFacts& facts = static_cast<FactsNote*>(note)->facts;
    if (frame.decoded->sink != nullptr) {
      reader_.Read(frame.decoded->attributes, facts.values);
    } else {
      facts.values = sink_.Facts();
    }
    CompleteFacts(*frame.datagram, facts);
    return true;
  }

 private:
  const FactsReader& reader_;
  FactsSink sink_;
};

}  // namespace

// The Exposition keeps references to counters_ and sessions_, so nothing may collect from it once
// the observer is gone.
MetricsObserver::MetricsObserver(std::size_t mostNamedPeers)
    : counters_(mostNamedPeers), exposition_(std::make_shared<Exposition>(counters_, sessions_)) {}

std::unique_ptr<qvanalyze::ObserverLane> MetricsObserver::NewLane() const {
  return std::make_unique<MetricsLane>(reader_);
}

std::unique_ptr<qvanalyze::FrameNote> MetricsObserver::NewNote() const { return std::make_unique<FactsNote>(); }

bool MetricsObserver::InOrder(const qvanalyze::FrameNote& note) {
  counters_.Count(static_cast<const FactsNote&>(note).facts);
  return true;
}

void MetricsObserver::Beat(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  if (!source.IsLive()) return;
  const auto now = std::chrono::steady_clock::now();
  // After a sample at 0 ms, beats at 100 and 249 ms return here and one at 250 ms samples again.
  if (now - lastDropSample_ < kDropSampleInterval) return;
  lastDropSample_ = now;
  SampleDrops(source);
}

void MetricsObserver::Finish(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  // Not held to the interval, so that drops since the last sample are still taken.
  SampleDrops(source);
  counters_.Settle();
}

void MetricsObserver::SampleDrops(const qvanalyze::CaptureSource& source) {
  if (const auto drops = source.LiveDrops()) counters_.TakeDrops(*drops);
}

}  // namespace qvmetrics
