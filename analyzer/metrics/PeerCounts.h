// Requests and Replies counted by peer with a bounded number of series, and
// each peer's Registration Requests left unanswered and response times: the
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
#include "analyzer/metrics/ResponseBuckets.h"
#include "analyzer/metrics/SharedCount.h"

namespace qvmetrics {

inline constexpr std::size_t kWarmUpFramesPerPeer = 16;

// What a peer's counts hold, by place: its frames (PeerFrame), its
// Registration Requests left unanswered, and the response times of those
// answered in time, a count for each bucket and their sum in microseconds.
inline constexpr std::size_t kPeerUnanswered = kPeerFrames;
inline constexpr std::size_t kPeerFirstBucket = kPeerUnanswered + 1;
inline constexpr std::size_t kPeerTimeSum = kPeerFirstBucket + kResponseBuckets;
inline constexpr std::size_t kPeerCounts = kPeerTimeSum + 1;

using PeerCounts = std::array<SharedCount, kPeerCounts>;

struct NamedPeer {
  PeerKey key;
  PeerCounts counts;
};

class PeerTable {
 public:
  // At most `mostNamed` peers with a series of their own.
  explicit PeerTable(std::size_t mostNamed);

  // The counting thread's: a frame, a Request unanswered, a response time.
  void Count(const PeerKey& key, PeerFrame frame) { CountAt(key, static_cast<std::size_t>(frame), 1); }
  void CountUnanswered(const PeerKey& key) { CountAt(key, kPeerUnanswered, 1); }
  void CountResponse(const PeerKey& key, std::uint64_t micros) {
    CountAt(key, kPeerFirstBucket + ResponseBucket(micros), 1);
    CountAt(key, kPeerTimeSum, micros);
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
    std::array<std::uint64_t, kPeerCounts> counts{};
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
  // A peer with a series of its own is counted here; any other in
  // CountUnnamed. Only frames count towards the warm-up and the folded.
  void CountAt(const PeerKey& key, std::size_t place, std::uint64_t amount) {
    if (settledHere_) {
      if (NamedPeer* peer = Find(key)) {
        peer->counts[place].Add(amount);
        return;
      }
    }
    CountUnnamed(key, place, amount);
  }
  void CountUnnamed(const PeerKey& key, std::size_t place, std::uint64_t amount);
  // Gives `key` the next series, its counts starting at `counts`.
  void Name(const PeerKey& key, const std::array<std::uint64_t, kPeerCounts>& counts);
  void Fold(const PeerKey& key, std::size_t place, std::uint64_t amount);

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
