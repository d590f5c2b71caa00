#include "analyzer/parse/Reassembly.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace qvanalyze {

namespace {

// No IP datagram's payload is longer, jumbograms aside, which are never
// fragmented.
constexpr std::uint32_t kMostPayloadBytes = 65535;

constexpr const char* kDropNames[] = {
    "fragments dropped as duplicates",
    "fragments overlapping in IPv4, the bytes that came first kept",
    "fragments overlapping in IPv6, their whole datagram dropped",
    "fragments of IPv6 datagrams dropped for an earlier overlap",
    "fragments contradicting their datagram's size, datagram dropped",
    "fragments cut short by the capture",
    "fragments of datagrams that timed out",
    "fragments of datagrams dropped to stay within the memory limit",
    "fragments of datagrams incomplete at the end of the capture",
};
static_assert(std::size(kDropNames) == kFragmentDrops);

// The room for kept frames once one more is kept: grown by doubling, by
// the reassembler itself, so that what it will hold is known before.
template <typename Frame>
std::size_t CapacityForOneMore(const std::vector<Frame>& frames) noexcept {
  constexpr std::size_t kFirstCapacity = 4;
  if (frames.size() < frames.capacity()) return frames.capacity();
  return std::max(kFirstCapacity, 2 * frames.capacity());
}

}  // namespace

const char* FragmentDropName(FragmentDrop drop) noexcept { return kDropNames[static_cast<std::size_t>(drop)]; }

bool ReassemblyCounters::Any() const noexcept {
  return datagramsReassembled != 0 ||
         std::any_of(dropped.begin(), dropped.end(), [](std::uint64_t count) { return count != 0; });
}

std::size_t Reassembler::KeyHash::operator()(const Key& key) const noexcept {
  // FNV-1a over the fields that tell datagrams apart.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&](std::uint64_t byte) { hash = (hash ^ byte) * 0x100000001b3ull; };
  mix(key.version);
  mix(key.protocol);
  for (int shift = 0; shift < 32; shift += 8) mix((key.identification >> shift) & 0xFF);
  for (const std::uint8_t byte : key.source) mix(byte);
  for (const std::uint8_t byte : key.destination) mix(byte);
  return static_cast<std::size_t>(hash);
}

std::size_t Reassembler::Pending::Footprint() const noexcept {
  return sizeof(Pending) + bytes.capacity() + held.capacity() * sizeof(Range);
}

void Reassembler::Drop(PendingList::iterator pending, FragmentDrop reason) {
  if (!pending->droppedForOverlap) counters_.dropped[static_cast<std::size_t>(reason)] += pending->fragments;
  const auto indexed = byKey_.find(pending->key);
  bytesHeld_ -= pending->Footprint() + indexed->second.kept.Footprint();
  byKey_.erase(indexed);
  pending_.erase(pending);
}

void Reassembler::Expire(std::int64_t nowMicroseconds) {
  // Times anywhere in 64 bits: the difference is taken without overflow,
  // and a capture whose clock goes back expires nothing.
  const auto waited = [&](const Pending& pending) {
    return nowMicroseconds > pending.firstSeenMicroseconds
               ? static_cast<std::uint64_t>(nowMicroseconds) - static_cast<std::uint64_t>(pending.firstSeenMicroseconds)
               : 0;
  };
  while (!pending_.empty() && waited(pending_.front()) > static_cast<std::uint64_t>(limits_.timeoutMicroseconds)) {
    Drop(pending_.begin(), FragmentDrop::TimedOut);
  }
}

void Reassembler::Finish() {
  while (!pending_.empty()) Drop(pending_.begin(), FragmentDrop::IncompleteAtEnd);
}

// Copies the bytes of `fragment` that no earlier fragment brought, and
// records the range it covers.
void Reassembler::Store(Pending& pending, const IpFragment& fragment) {
  const auto begin = fragment.offset;
  const auto end = static_cast<std::uint32_t>(fragment.offset + fragment.bytes.size());
  if (pending.bytes.size() < end) {
    // Exactly as long as needed, so that what is held is what is counted.
    pending.bytes.reserve(end);
    pending.bytes.resize(end);
  }
  const auto copy = [&](std::uint32_t from, std::uint32_t to) {
    std::memcpy(pending.bytes.data() + from, fragment.bytes.data() + (from - begin), to - from);
  };
  std::uint32_t cursor = begin;
  for (const Range& range : pending.held) {
    if (range.end <= cursor) continue;
    if (range.begin >= end) break;
    if (range.begin > cursor) copy(cursor, range.begin);
    cursor = std::max(cursor, range.end);
  }
  if (cursor < end) copy(cursor, end);

  // Kept sorted, with touching ranges joined, so that a whole datagram is
  // one range from 0.
  auto& held = pending.held;
  held.insert(std::upper_bound(held.begin(), held.end(), begin,
                               [](std::uint32_t value, const Range& range) { return value < range.begin; }),
              Range{begin, end});
  std::size_t kept = 0;
  for (std::size_t index = 1; index < held.size(); ++index) {
    if (held[index].begin <= held[kept].end) {
      held[kept].end = std::max(held[kept].end, held[index].end);
    } else {
      held[++kept] = held[index];
    }
  }
  held.resize(kept + 1);
}

// A copy of the fragment's frame, its image viewing the copy (which stays
// where it is as the vector of frames grows).
void Reassembler::Keep(KeptFrames& kept, const FrameImage& captured) {
  kept.frames.reserve(CapacityForOneMore(kept.frames));
  KeptFrame& frame = kept.frames.emplace_back();
  frame.bytes.assign(captured.bytes.begin(), captured.bytes.end());
  frame.image = captured;
  frame.image.bytes = frame.bytes;
  kept.bytes += frame.bytes.capacity();
}

std::optional<ReassembledDatagram> Reassembler::Add(const IpFragment& fragment, std::int64_t nowMicroseconds,
                                                    const FrameImage& captured) {
  Expire(nowMicroseconds);
  const auto count = [&](FragmentDrop drop) { ++counters_.dropped[static_cast<std::size_t>(drop)]; };
  if (fragment.cut) {
    count(FragmentDrop::CutShort);
    return std::nullopt;
  }
  const std::uint64_t end = std::uint64_t{fragment.offset} + fragment.bytes.size();
  if (end > kMostPayloadBytes || (fragment.moreFragments && fragment.bytes.empty())) {
    count(FragmentDrop::Inconsistent);
    return std::nullopt;
  }

  Key key{fragment.version, fragment.version == 4 ? fragment.protocol : std::uint8_t{0}, fragment.identification,
          fragment.source.bytes, fragment.destination.bytes};
  auto found = byKey_.find(key);
  if (found == byKey_.end()) {
    pending_.push_back(Pending{key, nowMicroseconds, {}, {}, {}, 0, false});
    found = byKey_.emplace(key, Indexed{std::prev(pending_.end()), {}}).first;
    bytesHeld_ += pending_.back().Footprint();
  }
  const PendingList::iterator position = found->second.pending;
  Pending& pending = *position;
  KeptFrames& kept = found->second.kept;
  if (pending.droppedForOverlap) {
    count(FragmentDrop::AfterIpv6Overlap);
    return std::nullopt;
  }

  // The last fragment fixes the size; every other must lie within it.
  const bool contradicts = fragment.moreFragments ? (pending.totalBytes && end > *pending.totalBytes)
                                                  : ((pending.totalBytes && *pending.totalBytes != end) ||
                                                     pending.bytes.size() > end);
  if (contradicts) {
    count(FragmentDrop::Inconsistent);
    Drop(position, FragmentDrop::Inconsistent);
    return std::nullopt;
  }

  const auto begin = fragment.offset;
  const auto overlapping = std::find_if(pending.held.begin(), pending.held.end(), [&](const Range& range) {
    return range.begin < end && begin < range.end;
  });
  if (overlapping != pending.held.end()) {
    const bool covered = overlapping->begin <= begin && end <= overlapping->end;
    if (covered && std::memcmp(pending.bytes.data() + begin, fragment.bytes.data(), fragment.bytes.size()) == 0) {
      count(FragmentDrop::Duplicate);
      return std::nullopt;
    }
    if (fragment.version == 6) {
      count(FragmentDrop::Ipv6Overlap);
      counters_.dropped[static_cast<std::size_t>(FragmentDrop::Ipv6Overlap)] += pending.fragments;
      // Kept, without its bytes, so that its later fragments are dropped too.
      bytesHeld_ -= pending.Footprint() + kept.Footprint();
      pending.bytes = {};
      pending.held = {};
      kept = {};
      pending.droppedForOverlap = true;
      bytesHeld_ += pending.Footprint();
      return std::nullopt;
    }
    count(FragmentDrop::Ipv4OverlapIgnored);
  }
  if (!fragment.moreFragments) pending.totalBytes = static_cast<std::uint32_t>(end);

  // Room for the fragment: the oldest other datagrams go first; a datagram
  // that would not fit alone goes itself.
  const std::size_t before = pending.Footprint() + kept.Footprint();
  const std::size_t growth =
      (end > pending.bytes.size() ? end - pending.bytes.size() : 0) + sizeof(Range) +
      (keepFrames_ ? captured.bytes.size() + (CapacityForOneMore(kept.frames) - kept.frames.capacity()) * sizeof(KeptFrame)
                   : 0);
  for (auto oldest = pending_.begin(); bytesHeld_ + growth > limits_.mostBytesHeld && oldest != pending_.end();) {
    if (oldest == position) {
      ++oldest;
      continue;
    }
    Drop(oldest++, FragmentDrop::OverMemoryLimit);
  }
  if (bytesHeld_ + growth > limits_.mostBytesHeld) {
    count(FragmentDrop::OverMemoryLimit);
    Drop(position, FragmentDrop::OverMemoryLimit);
    return std::nullopt;
  }
  Store(pending, fragment);
  if (keepFrames_) Keep(kept, captured);
  ++pending.fragments;
  bytesHeld_ += pending.Footprint() + kept.Footprint() - before;
  counters_.peakBytesHeld = std::max(counters_.peakBytesHeld, bytesHeld_);

  const bool whole = pending.totalBytes && pending.held.size() == 1 && pending.held.front().begin == 0 &&
                     pending.held.front().end == *pending.totalBytes;
  if (!whole) return std::nullopt;
  bytesHeld_ -= pending.Footprint() + kept.Footprint();
  completed_.assign(pending.bytes.begin(), pending.bytes.begin() + *pending.totalBytes);
  completedFrames_ = std::move(kept.frames);
  completedImages_.clear();
  for (const KeptFrame& frame : completedFrames_) completedImages_.push_back(frame.image);
  const std::uint16_t fragments = pending.fragments;
  ++counters_.datagramsReassembled;
  counters_.fragmentsUsed += fragments;
  byKey_.erase(found);
  pending_.erase(position);
  return ReassembledDatagram{completed_, fragments, completedImages_};
}

}  // namespace qvanalyze
