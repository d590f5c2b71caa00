// IP fragment reassembly, in capture order, with bounded memory.
//
// Fragments are held by datagram (IPv4: addresses, protocol and
// identification; IPv6: addresses and identification, RFC 8200) until the
// datagram is whole, then handed back once, in one piece. Overlaps follow
// each version's rule: for IPv4 the bytes that came first win; for IPv6 an
// overlap drops the whole datagram, its later fragments included (RFC 5722),
// while an exact duplicate is dropped alone (RFC 8200, 4.5). A datagram
// still incomplete after the timeout (in capture time) is dropped, and so
// are the oldest ones when the bytes held would pass the memory limit.
//
// A reassembler may also keep each fragment's frame as captured, to hand
// them over with their datagram (-w writes a datagram as its fragments);
// what they hold counts within the same limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/base/FrameImage.h"
#include "analyzer/parse/FrameParser.h"

namespace qvanalyze {

struct ReassemblyLimits {
  // The fragment bytes and bookkeeping held at once, for every datagram.
  std::size_t mostBytesHeld = std::size_t{4} << 20;
  // How long a datagram may wait for its missing fragments, in capture time.
  std::int64_t timeoutMicroseconds = 30'000'000;
};

// Why fragments went unused, one row each in ReassemblyDropName.
enum class FragmentDrop : std::uint8_t {
  Duplicate,            // the same bytes again, dropped alone
  Ipv4OverlapIgnored,   // IPv4: overlapping bytes ignored, the first ones kept
  Ipv6Overlap,          // IPv6: the fragment and its whole datagram dropped
  AfterIpv6Overlap,     // IPv6: a later fragment of a datagram dropped for overlap
  Inconsistent,         // the datagram's end or size contradicts its fragments
  CutShort,             // the capture holds less than the fragment's length
  TimedOut,             // fragments of a datagram that never completed in time
  OverMemoryLimit,      // fragments of a datagram dropped to stay within the limit
  IncompleteAtEnd,      // fragments of a datagram still incomplete when the capture ended
};
inline constexpr std::size_t kFragmentDrops = 9;

const char* FragmentDropName(FragmentDrop drop) noexcept;

struct ReassemblyCounters {
  std::uint64_t datagramsReassembled = 0;
  std::uint64_t fragmentsUsed = 0;
  std::array<std::uint64_t, kFragmentDrops> dropped{};
  // The most bytes held at once.
  std::size_t peakBytesHeld = 0;

  bool Any() const noexcept;
};

struct ReassembledDatagram {
  // Valid until the next call of Add.
  std::span<const std::uint8_t> payload;
  std::uint16_t fragments = 0;
  // The frames of those fragments in the order they came, when the
  // reassembler keeps them; else empty.
  std::span<const FrameImage> frames;
};

// What becomes of the frames the fragments came in.
enum class FragmentFrames { Dropped, Kept };

class Reassembler {
 public:
  explicit Reassembler(const ReassemblyLimits& limits, FragmentFrames frames = FragmentFrames::Dropped)
      : limits_(limits), keepFrames_(frames == FragmentFrames::Kept) {}
  Reassembler(const Reassembler&) = delete;
  Reassembler& operator=(const Reassembler&) = delete;

  // Takes `fragment`, captured at `nowMicroseconds` in the frame
  // `captured` (kept only when frames are); the whole payload of its
  // datagram when this fragment completes it.
  std::optional<ReassembledDatagram> Add(const IpFragment& fragment, std::int64_t nowMicroseconds,
                                         const FrameImage& captured);

  // Counts what is still waiting as incomplete at the end, and lets it go.
  void Finish();

  const ReassemblyCounters& Counters() const noexcept { return counters_; }
  std::size_t BytesHeld() const noexcept { return bytesHeld_; }

 private:
  struct Key {
    std::uint8_t version;
    std::uint8_t protocol;  // IPv4 only
    std::uint32_t identification;
    std::array<std::uint8_t, 16> source;
    std::array<std::uint8_t, 16> destination;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
  };
  // A fragment's frame: its bytes copied, the image viewing them.
  struct KeptFrame {
    std::vector<std::uint8_t> bytes;
    FrameImage image;
  };
  // The frames of a datagram's fragments stored, when frames are kept.
  struct KeptFrames {
    std::vector<KeptFrame> frames;
    std::size_t bytes = 0;
    std::size_t Footprint() const noexcept { return frames.capacity() * sizeof(KeptFrame) + bytes; }
  };
  struct Pending {
    Key key;
    std::int64_t firstSeenMicroseconds;
    std::vector<std::uint8_t> bytes;  // as long as the furthest fragment's end
    std::vector<Range> held;          // sorted, disjoint, not adjacent
    std::optional<std::uint32_t> totalBytes;
    std::uint16_t fragments = 0;
    bool droppedForOverlap = false;   // IPv6: kept only to drop what follows
    // What it holds, its bookkeeping included; its frames apart.
    std::size_t Footprint() const noexcept;
  };
  using PendingList = std::list<Pending>;
  // A datagram's place in the list, and its fragments' frames.
  struct Indexed {
    PendingList::iterator pending;
    KeptFrames kept;
  };

  void Expire(std::int64_t nowMicroseconds);
  void Drop(PendingList::iterator pending, FragmentDrop reason);
  void Store(Pending& pending, const IpFragment& fragment);
  static void Keep(KeptFrames& kept, const FrameImage& captured);

  ReassemblyLimits limits_;
  bool keepFrames_;
  // Oldest first, in the order the datagrams' first fragments came.
  PendingList pending_;
  std::unordered_map<Key, Indexed, KeyHash> byKey_;
  std::size_t bytesHeld_ = 0;
  std::vector<std::uint8_t> completed_;
  std::vector<KeptFrame> completedFrames_;
  std::vector<FrameImage> completedImages_;
  ReassemblyCounters counters_;
};

}  // namespace qvanalyze
