// The monitoring counters of qvo-analyze: told by the session tracker of
// every frame and session in capture order (on the one thread that
// correlates, so that -j N counts as -j 1 does), and sampling what the
// reading stage counts on the reading thread (Beat) and once more at the
// end of the run (Finish). The counters are served by --metrics and
// written by --summary-json.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/metrics/Exposition.h"
#include "analyzer/metrics/RunCounters.h"
#include "analyzer/metrics/SessionCounters.h"
#include "analyzer/sessions/SessionTracker.h"
#include "analyzer/statistics/Statistics.h"

namespace qvmetrics {

class RunMetrics final : public qvsessions::TrackerEvents {
 public:
  explicit RunMetrics(std::size_t mostNamedPeers);

  void FrameSeen(const qvsessions::SessionFrame& frame, const qvsessions::FrameVerdict& verdict) override;
  void SessionOpened(const qvsessions::Session& session) override { sessions_.SessionOpened(session); }
  void TransactionDone(const qvsessions::Session& session, const qvsessions::Transaction& transaction,
                       qvsessions::Outcome outcome) override;
  void SessionEnded(const qvsessions::Session& session, bool open) override { sessions_.SessionEnded(session, open); }

  // On the reading thread, as it reads: the counts of `statistics`, that
  // thread's, and a live capture's drops, at most every kDropSampleInterval.
  void Beat(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source);
  // At the end of the run, with every thread's counts in `statistics`.
  void Finish(const qvanalyze::Statistics& statistics, const qvanalyze::CaptureSource& source);

  // What the endpoint serves; lives as long as the counters.
  std::shared_ptr<Exposition> Families() const noexcept { return exposition_; }

 private:
  static constexpr std::chrono::milliseconds kDropSampleInterval{250};

  void SampleDrops(const qvanalyze::CaptureSource& source);

  RunCounters counters_;
  SessionCounters sessions_;
  std::shared_ptr<Exposition> exposition_;
  std::chrono::steady_clock::time_point lastDropSample_{};
};

}  // namespace qvmetrics
