// A frame as a capture holds it: its bytes, its link layer, its time in the
// capture's own resolution and its length on the wire. What the readers
// give, what reassembly keeps of each fragment, and what -w writes.
#pragma once

#include <cstdint>
#include <span>

namespace qvanalyze {

struct FrameImage {
  // The time since 1970 in seconds and a fraction of `fractionDigits`
  // decimal digits, the precision of the capture's own timestamps.
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  // libpcap's DLT_ number of the frame's link layer: files of a set, and
  // the interfaces of a pcapng file, may each have their own.
  int dataLinkType = 0;
  // The frame's length on the wire; `bytes` may hold less (snapshot length).
  std::uint32_t wireLength = 0;
  std::span<const std::uint8_t> bytes;
};

}  // namespace qvanalyze
