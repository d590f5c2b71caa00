// The buckets of the response-time histograms, the run's and each peer's:
// fixed upper bounds from 1 ms to 10 s, so that the histograms of several
// probes add up.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qvmetrics {

// The upper bounds, in microseconds.
inline constexpr std::array<std::uint64_t, 13> kResponseBoundsMicros = {
    1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000};
// One bucket for each bound, and one above the last.
inline constexpr std::size_t kResponseBuckets = kResponseBoundsMicros.size() + 1;

// The bucket of a response time: the first whose bound it does not exceed.
inline std::size_t ResponseBucket(std::uint64_t micros) noexcept {
  return static_cast<std::size_t>(std::lower_bound(kResponseBoundsMicros.begin(), kResponseBoundsMicros.end(), micros) -
                                  kResponseBoundsMicros.begin());
}

}  // namespace qvmetrics
