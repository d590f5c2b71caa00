// Requests and Replies counted by peer with a bounded number of series: the
// busiest peers have series of their own, every other peer counts under
// "other". The first Requests and Replies of a run (kWarmUpFramesPerPeer
// for each series allowed) are counted by peer until the busiest of them
// are chosen, so that the choice follows the traffic rather than the order
// peers happen to start in; once chosen a peer keeps its series for the
// whole run, and one first seen later gets one while any is left. A
// series thus only ever grows, and the series together count every frame.
//
// Counted on one thread, in capture order, so that the peers chosen and
// their counts are the same however many threads decode; read from any.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "analyzer/metrics/FrameFacts.h"
#include "analyzer/metrics/SharedCount.h"

namespace qvmetrics {

inline constexpr std::size_t kWarmUpFramesPerPeer = 16;

using PeerCounts = std::array<SharedCount, kPeerFrames>;

struct NamedPeer {
  PeerKey key;
  PeerCounts counts;
};

class PeerTable {
 public:
  // At most `mostNamed` peers with a series of their own.
  explicit PeerTable(std::size_t mostNamed);

  // The counting thread's. A frame of a peer with a series of its own is
  // counted here; any other in CountUnnamed.
  void Count(const PeerKey& key, PeerFrame frame) {
    if (settledHere_) {
      if (NamedPeer* peer = Find(key)) {
        peer->counts[static_cast<std::size_t>(frame)].Add();
        return;
      }
    }
    CountUnnamed(key, frame);
  }
  // Chooses the busiest peers now if the warm-up has not ended yet: at the
  // end of a run.
  void Settle();

  // Any thread's. Before the peers are chosen there are no series.
  bool Settled() const noexcept { return settled_.load(std::memory_order_acquire); }
  // Those with a series of their own, busiest first, then in the order
  // they came.
  std::span<const NamedPeer> Named() const noexcept {
    return {named_.get(), published_.load(std::memory_order_acquire)};
  }
  const PeerCounts& Other(std::size_t protocol) const noexcept { return other_[protocol]; }
  // The frames counted under "other".
  std::uint64_t Folded() const noexcept { return folded_.Value(); }

 private:
  struct Candidate {
    std::array<std::uint64_t, kPeerFrames> counts{};
    std::uint64_t firstSeen = 0;
    std::uint64_t Total() const noexcept { return counts[0] + counts[1] + counts[2]; }
  };
  // A place of the index of the named peers: the peer's hash and the
  // peer, nullptr for an empty place.
  struct IndexEntry {
    std::size_t hash = 0;
    NamedPeer* peer = nullptr;
  };

  NamedPeer* Find(const PeerKey& key) const noexcept {
    const std::size_t hash = key.Hash();
    for (std::size_t place = hash & indexMask_;; place = (place + 1) & indexMask_) {
      const IndexEntry& entry = index_[place];
      if (entry.peer == nullptr) return nullptr;
      if (entry.hash == hash && entry.peer->key == key) return entry.peer;
    }
  }
  void CountUnnamed(const PeerKey& key, PeerFrame frame);
  // Gives `key` the next series, its counts starting at `counts`.
  void Name(const PeerKey& key, const std::array<std::uint64_t, kPeerFrames>& counts);
  void Fold(const PeerKey& key, PeerFrame frame);

  const std::size_t mostNamed_;
  std::uint64_t warmUpLeft_;
  std::unordered_map<PeerKey, Candidate, PeerKeyHash> candidates_;
  std::unique_ptr<NamedPeer[]> named_;
  std::size_t namedCount_ = 0;  // the counting thread's copy of published_
  std::atomic<std::size_t> published_{0};
  std::atomic<bool> settled_{false};
  bool settledHere_ = false;  // the counting thread's copy of settled_
  // At most half full, so that a search ends at an empty place soon.
  std::size_t indexMask_;
  std::unique_ptr<IndexEntry[]> index_;
  std::array<PeerCounts, kProtocolCount> other_;
  SharedCount folded_;
};

}  // namespace qvmetrics
