// The counters a run keeps for monitoring: the frames decoded by protocol
// and message type, the denials by reply code, the frames captured twice
// and the answers to nothing, and the Requests and Replies by peer, counted on the thread that sees every decoded frame in capture
// order; and what the reading stage counts (frames read and skipped, a live
// capture's drops), sampled from it on the reading thread. One thread
// writes them; the threads that serve the exposition read them at any time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/metrics/FrameFacts.h"
#include "analyzer/metrics/PeerCounts.h"
#include "analyzer/metrics/SharedCount.h"
#include "analyzer/statistics/Statistics.h"

namespace qvmetrics {

// Every value an 8-bit message type or reply code can take.
inline constexpr std::size_t kByteValues = 256;
using ByteValueCounts = std::array<SharedCount, kByteValues>;

// Where a live capture loses frames, as libpcap tells them.
enum class DropPlace : std::uint8_t { Kernel, Interface };
inline constexpr std::size_t kDropPlaces = 2;

class RunCounters {
 public:
  explicit RunCounters(std::size_t mostNamedPeers) : peers_(mostNamedPeers) {}

  // The frame's facts, in capture order.
  void Count(const FrameFacts& facts) {
    if (facts.protocol == FrameFacts::kUntyped) {
      framesWithoutType_.Add();
      return;
    }
    frames_[facts.protocol][facts.type].Add();
    if (facts.denied) denials_[facts.protocol][facts.code].Add();
    if (facts.hasPeer) peers_.Count(facts.peer, facts.peerFrame);
  }

  // A frame captured twice, and a Reply or Acknowledge that answers no
  // Request or Update captured.
  void CountDuplicate(std::size_t protocol) noexcept { duplicates_[protocol].Add(); }
  void CountUnmatchedAnswer(std::size_t protocol) noexcept { unmatchedAnswers_[protocol].Add(); }
  // How a Registration Request of a peer ended: unanswered, or answered
  // in time after `micros`.
  void CountUnanswered(const PeerKey& peer) { peers_.CountUnanswered(peer); }
  void CountResponse(const PeerKey& peer, std::uint64_t micros) { peers_.CountResponse(peer, micros); }

  // The reading stage's counts as they stand, on the thread that keeps them.
  void TakeReading(const qvanalyze::Statistics& statistics) noexcept;
  // libpcap's counts of a live capture, which wrap at 2^32: each sample
  // adds what it grew by since the last.
  void TakeDrops(const qvanalyze::CaptureSource::Drops& drops) noexcept;
  // At the end of a run.
  void Settle() { peers_.Settle(); }

  std::uint64_t FramesRead() const noexcept { return framesRead_.Value(); }
  std::uint64_t Skipped(qvanalyze::SkipReason reason) const noexcept {
    return skipped_[static_cast<std::size_t>(reason)].Value();
  }
  std::uint64_t Dropped(DropPlace place) const noexcept { return dropped_[static_cast<std::size_t>(place)].Value(); }
  std::uint64_t FramesWithoutType() const noexcept { return framesWithoutType_.Value(); }
  const ByteValueCounts& Frames(std::size_t protocol) const noexcept { return frames_[protocol]; }
  const ByteValueCounts& Denials(std::size_t protocol) const noexcept { return denials_[protocol]; }
  const PeerTable& Peers() const noexcept { return peers_; }
  std::uint64_t Duplicates(std::size_t protocol) const noexcept { return duplicates_[protocol].Value(); }
  std::uint64_t UnmatchedAnswers(std::size_t protocol) const noexcept { return unmatchedAnswers_[protocol].Value(); }

 private:
  SharedCount framesRead_;
  std::array<SharedCount, qvanalyze::kSkipReasons> skipped_;
  std::array<SharedCount, kDropPlaces> dropped_;
  std::array<std::uint32_t, kDropPlaces> lastDropSample_{};
  SharedCount framesWithoutType_;
  std::array<ByteValueCounts, kProtocolCount> frames_;
  std::array<ByteValueCounts, kProtocolCount> denials_;
  std::array<SharedCount, kProtocolCount> duplicates_;
  std::array<SharedCount, kProtocolCount> unmatchedAnswers_;
  PeerTable peers_;
};

}  // namespace qvmetrics
