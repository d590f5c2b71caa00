#include "analyzer/sessions/SessionSummary.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qvsessions {

namespace {

constexpr std::string_view kUnmatchedReasons[] = {
    "not a registration message",
    "no session key (no PCF Session Identifier, home agent or home address)",
    "no session open for it (its Request was not captured)",
};
static_assert(std::size(kUnmatchedReasons) == static_cast<std::size_t>(Unmatched::kCount));

constexpr SummaryCount kRequestAndAnswerCounts[] = {
    {"requests", &SessionSummary::requests, true},
    {"requests retransmitted", &SessionSummary::retransmittedRequests, true},
    {"retransmissions", &SessionSummary::retransmissions, false},
    {"requests unanswered", &SessionSummary::unanswered, true},
    {"replies", &SessionSummary::replies, true},
    {"replies repeated", &SessionSummary::repeatedReplies, false},
    {"replies and acknowledges answering no request captured", &SessionSummary::unmatchedReplies, true},
    {"late replies and acknowledges (after the reply timeout)", &SessionSummary::lateReplies, true},
    {"updates", &SessionSummary::updates, true},
    {"acknowledges", &SessionSummary::acknowledges, true},
    {"duplicated frames", &SessionSummary::duplicates, true},
    {"copies relayed by a foreign agent", &SessionSummary::relayed, false},
    {"answers time-stamped before their request", &SessionSummary::clockSteps, false},
};

}  // namespace

std::span<const SummaryCount> RequestAndAnswerCounts() noexcept { return kRequestAndAnswerCounts; }

std::string_view UnmatchedReason(Unmatched reason) noexcept {
  return kUnmatchedReasons[static_cast<std::size_t>(reason)];
}

// Values below 2^6 have buckets of their own; above, each power of two is
// split in 64.
std::size_t ResponseTimes::BucketOf(std::uint64_t micros) noexcept {
  constexpr std::uint64_t kSubBuckets = std::uint64_t{1} << kSubBucketBits;
  if (micros < kSubBuckets) return static_cast<std::size_t>(micros);
  const auto exponent = static_cast<unsigned>(std::bit_width(micros) - 1);  // >= kSubBucketBits
  const std::uint64_t sub = (micros >> (exponent - kSubBucketBits)) - kSubBuckets;
  return static_cast<std::size_t>((exponent - kSubBucketBits + 1) * kSubBuckets + sub);
}

std::uint64_t ResponseTimes::BucketMiddle(std::size_t bucket) noexcept {
  constexpr std::uint64_t kSubBuckets = std::uint64_t{1} << kSubBucketBits;
  if (bucket < kSubBuckets) return bucket;
  const std::uint64_t octave = bucket / kSubBuckets;  // >= 1
  const std::uint64_t sub = bucket % kSubBuckets;
  const int shift = static_cast<int>(octave) - 1;
  const std::uint64_t low = (kSubBuckets + sub) << shift;
  return low + ((std::uint64_t{1} << shift) >> 1);
}

void ResponseTimes::Add(std::int64_t micros) {
  micros = std::max<std::int64_t>(micros, 0);
  ++count_;
  max_ = std::max(max_, micros);
  if (buckets_.empty() && exact_.size() < kExactSamples) {
    exact_.push_back(micros);
    return;
  }
  if (buckets_.empty()) {
    for (const std::int64_t kept : exact_) {
      const std::size_t bucket = BucketOf(static_cast<std::uint64_t>(kept));
      if (bucket >= buckets_.size()) buckets_.resize(bucket + 1);
      ++buckets_[bucket];
    }
    std::vector<std::int64_t>().swap(exact_);
  }
  const std::size_t bucket = BucketOf(static_cast<std::uint64_t>(micros));
  if (bucket >= buckets_.size()) buckets_.resize(bucket + 1);
  ++buckets_[bucket];
}

std::int64_t ResponseTimes::Percentile(double percent) const {
  if (count_ == 0) return -1;
  const auto rank = static_cast<std::uint64_t>(std::max(1.0, std::ceil(percent / 100.0 * static_cast<double>(count_))));
  if (buckets_.empty()) {
    std::vector<std::int64_t> sorted = exact_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
    return sorted[rank - 1];
  }
  std::uint64_t seen = 0;
  for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
    seen += buckets_[bucket];
    if (seen >= rank) return std::min<std::int64_t>(static_cast<std::int64_t>(BucketMiddle(bucket)), max_);
  }
  return max_;
}

std::vector<std::uint64_t> ResponseTimes::Histogram(std::span<const std::int64_t> edges) const {
  std::vector<std::uint64_t> counts(edges.size() + 1, 0);
  const auto place = [&](std::int64_t micros, std::uint64_t count) {
    counts[static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), micros) - edges.begin())] += count;
  };
  for (const std::int64_t micros : exact_) place(micros, 1);
  for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
    if (buckets_[bucket] != 0) place(static_cast<std::int64_t>(BucketMiddle(bucket)), buckets_[bucket]);
  }
  return counts;
}

std::vector<ReplyCodes::Count> ReplyCodes::Counted() const {
  std::vector<Count> counted;
  for (std::size_t protocol = 0; protocol < kProtocols; ++protocol) {
    for (std::size_t code = 0; code < counts_[protocol].size(); ++code) {
      if (counts_[protocol][code] == 0) continue;
      counted.push_back({static_cast<Protocol>(protocol), static_cast<std::uint8_t>(code), counts_[protocol][code]});
    }
  }
  return counted;
}

void ActivitySeries::Add(Series series, std::int64_t micros) {
  if (!started_) {
    started_ = true;
    start_ = micros;
  }
  // Time that went backwards counts in the first stretch.
  const std::int64_t offset = std::max<std::int64_t>(0, micros - start_);
  // Mostly a stretch already there.
  if (const auto index = static_cast<std::size_t>(offset / width_); index < counts_[series].size()) {
    ++counts_[series][index];
    return;
  }
  while (offset / width_ >= static_cast<std::int64_t>(kMostStretches)) {
    for (std::vector<std::uint64_t>& counts : counts_) {
      std::vector<std::uint64_t> merged((counts.size() + 1) / 2, 0);
      for (std::size_t index = 0; index < counts.size(); ++index) merged[index / 2] += counts[index];
      counts.swap(merged);
    }
    width_ *= 2;
  }
  const auto index = static_cast<std::size_t>(offset / width_);
  for (std::vector<std::uint64_t>& counts : counts_) {
    if (index >= counts.size()) counts.resize(index + 1, 0);
  }
  ++counts_[series][index];
}

}  // namespace qvsessions
