// The monitoring counters of qvo-analyze as an observer: its lanes pick the
// facts the counters need out of each decoded frame, and its part in
// capture order counts them, so that -j N counts as -j 1 does. What the
// reading stage counts is sampled on the reading thread (Beat) and once
// more at the end of the run (Finish). The counters are served by
// --metrics and written by --summary-json.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/metrics/Exposition.h"
#include "analyzer/metrics/FrameFacts.h"
#include "analyzer/metrics/RunCounters.h"
#include "analyzer/metrics/SessionCounters.h"
#include "analyzer/pipeline/FrameObserver.h"
#include "analyzer/statistics/Statistics.h"

namespace qvmetrics {

class MetricsObserver final : public qvanalyze::FrameObserver {
 public:
  explicit MetricsObserver(std::size_t mostNamedPeers);

  // The message types and reply codes, which a lane can take as they are
  // decoded.
  qvanalyze::FrameReads Reads() const override { return {.attributes = true}; }
  std::unique_ptr<qvanalyze::ObserverLane> NewLane() const override;
  std::unique_ptr<qvanalyze::FrameNote> NewNote() const override;
  bool InOrder(const qvanalyze::FrameNote& note) override;

  // On the reading thread, as it reads: the counts of `statistics`, that
  // thread's, and a live capture's drops, at most every kDropSampleInterval.
  void Beat(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source);
  // At the end of the run, with every thread's counts in `statistics`.
  void Finish(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source);

  // What the endpoint serves; lives as long as the observer.
  std::shared_ptr<Exposition> Families() const noexcept { return exposition_; }
  // What the session tracker tells, for the session-level counters.
  qvsessions::TrackerEvents& SessionEvents() noexcept { return sessions_; }

 private:
  static constexpr std::chrono::milliseconds kDropSampleInterval{250};

  void SampleDrops(const qvanalyze::CaptureSource& source);

  FactsReader reader_;
  RunCounters counters_;
  SessionCounters sessions_;
  std::shared_ptr<Exposition> exposition_;
  std::chrono::steady_clock::time_point lastDropSample_{};
};

}  // namespace qvmetrics
