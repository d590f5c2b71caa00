/*
 * Copies outside running totals into the counters. The reading stage's counts are overwritten with
 * their latest value, while drops are accumulated as differences from the previous sample.
 */
#include "analyzer/metrics/RunCounters.h"

namespace qvmetrics {

void RunCounters::TakeReading(const qvanalyze::Statistics& statistics) noexcept {
  framesRead_.Set(statistics.FramesRead());
  for (std::size_t reason = 0; reason < qvanalyze::kSkipReasons; ++reason) {
    skipped_[reason].Set(statistics.Skipped(static_cast<qvanalyze::SkipReason>(reason)));
  }
}

void RunCounters::TakeDrops(const qvanalyze::CaptureSource::Drops& drops) noexcept {
  // The order follows DropPlace, whose values index dropped_.
  const std::array<std::uint32_t, kDropPlaces> sample = {drops.kernel, drops.interface};
  for (std::size_t place = 0; place < kDropPlaces; ++place) {
    // Unsigned 32-bit arithmetic: what it grew by, across a wrap too.
    dropped_[place].Add(static_cast<std::uint32_t>(sample[place] - lastDropSample_[place]));
    // Kept for the next difference: after 4294967290, a sample of 4 adds 10.
    lastDropSample_[place] = sample[place];
  }
}

}  // namespace qvmetrics
