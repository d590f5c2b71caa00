/*
 * Counts by peer in two phases. Until Settle runs, CountUnnamed gathers every key in candidates_;
 * Settle then gives the busiest a series through Name and adds the rest to other_. From then on
 * CountUnnamed gets just the keys that Find does not know. Readers see a series once published_
 * covers it.
 */
#include "analyzer/metrics/PeerCounts.h"

#include <algorithm>
#include <bit>

namespace qvmetrics {

// For 20 peers the warm-up is 320 frames and the index has 64 places (42 rounded up). For 0 it
// still has 2 empty places, so that Find ends, and Settle runs at once, as warmUpLeft_ would
// otherwise wrap below zero.
PeerTable::PeerTable(std::size_t mostNamed)
    : mostNamed_(mostNamed), warmUpLeft_(kWarmUpFramesPerPeer * mostNamed),
      named_(std::make_unique<NamedPeer[]>(mostNamed)), indexMask_(std::bit_ceil(2 * mostNamed + 2) - 1),
      index_(std::make_unique<IndexEntry[]>(indexMask_ + 1)) {
  if (warmUpLeft_ == 0) Settle();
}

void PeerTable::CountUnnamed(const PeerKey& key, std::size_t place, std::uint64_t amount) {
  const bool frame = place < kPeerFrames;
  if (!settledHere_) {
    Candidate& candidate = candidates_.try_emplace(key, Candidate{{}, candidates_.size()}).first->second;
    candidate.counts[place] += amount;
    // This frame is already counted when the choice is made. Settle empties candidates_, so
    // candidate must not be used after it.
    if (frame && --warmUpLeft_ == 0) Settle();
    return;
  }
  if (namedCount_ < mostNamed_) {
    std::array<std::uint64_t, kPeerCounts> counts{};
    counts[place] = amount;
    Name(key, counts);
    return;
  }
  Fold(key, place, amount);
}

void PeerTable::Settle() {
  if (settledHere_) return;
  std::vector<std::pair<const PeerKey*, const Candidate*>> ranked;
  ranked.reserve(candidates_.size());
  for (const auto& [key, candidate] : candidates_) ranked.emplace_back(&key, &candidate);
  // The busiest first; of two as busy, the one seen first.
  std::sort(ranked.begin(), ranked.end(), [](const auto& left, const auto& right) {
    // Total holds frames alone, and firstSeen differs for every candidate, so the result does not
    // hang on the map's iteration order.
    if (left.second->Total() != right.second->Total()) return left.second->Total() > right.second->Total();
    return left.second->firstSeen < right.second->firstSeen;
  });
  for (const auto& [key, candidate] : ranked) {
    if (namedCount_ < mostNamed_) {
      Name(*key, candidate->counts);
      continue;
    }
    for (std::size_t place = 0; place < kPeerCounts; ++place) other_[key->Protocol()][place].Add(candidate->counts[place]);
    folded_.Add(candidate->Total());
  }
  // The pointers in ranked lead into the map, so it is emptied only once every candidate is
  // placed.
  std::unordered_map<PeerKey, Candidate, PeerKeyHash>().swap(candidates_);
  settledHere_ = true;
  settled_.store(true, std::memory_order_release);
}

void PeerTable::Name(const PeerKey& key, const std::array<std::uint64_t, kPeerCounts>& counts) {
  NamedPeer& peer = named_[namedCount_];
  peer.key = key;
  for (std::size_t place = 0; place < kPeerCounts; ++place) peer.counts[place].Set(counts[place]);
  // Probes as Find does: from place 63 of 64 the search goes on at 0.
  std::size_t place = key.Hash() & indexMask_;
  while (index_[place].peer != nullptr) place = (place + 1) & indexMask_;
  index_[place] = IndexEntry{key.Hash(), &peer};
  ++namedCount_;
  // The key and counts are written before the series is seen.
  published_.store(namedCount_, std::memory_order_release);
}

void PeerTable::Fold(const PeerKey& key, std::size_t place, std::uint64_t amount) {
  other_[key.Protocol()][place].Add(amount);
  if (place < kPeerFrames) folded_.Add(amount);
}

}  // namespace qvmetrics
