#include "analyzer/metrics/RunMetrics.h"

#include "analyzer/metrics/FrameFacts.h"

namespace qvmetrics {

RunMetrics::RunMetrics(std::size_t mostNamedPeers)
    : counters_(mostNamedPeers), exposition_(std::make_shared<Exposition>(counters_, sessions_)) {}

void RunMetrics::FrameSeen(const qvsessions::SessionFrame& frame) { counters_.Count(FactsOf(frame)); }

void RunMetrics::Beat(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  if (!source.IsLive()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDropSample_ < kDropSampleInterval) return;
  lastDropSample_ = now;
  SampleDrops(source);
}

void RunMetrics::Finish(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source) {
  counters_.TakeReading(statistics);
  SampleDrops(source);
  counters_.Settle();
}

void RunMetrics::SampleDrops(const qvanalyze::CaptureSource& source) {
  if (const auto drops = source.LiveDrops()) counters_.TakeDrops(*drops);
}

}  // namespace qvmetrics
