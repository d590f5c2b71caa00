// The one type every stage after decoding passes on: a frame as the capture
// numbered and stamped it, its UDP datagram, and what the plug-in made of
// its payload. Views only; valid while the frame is being processed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "analyzer/parse/FrameParser.h"
#include "analyzer/plugin/HostObjects.h"

namespace qvanalyze {

struct DecodedPayload {
  HRESULT result = S_OK;
  std::string_view text;
  // What was recorded; none, and no sink, when nothing reads them recorded.
  std::span<const RecordedAttribute> attributes;
  const RecordingSink* sink = nullptr;
};

struct DecodedFrame {
  std::uint64_t frameNumber = 0;
  // As the capture gives it: seconds, and a fraction of `fractionDigits` digits.
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  // The fraction in microseconds, for what counts in them.
  std::int64_t Microseconds() const noexcept {
    std::int64_t microseconds = fraction;
    for (int digits = fractionDigits; digits > 6; --digits) microseconds /= 10;
    for (int digits = fractionDigits; digits < 6; ++digits) microseconds *= 10;
    return microseconds;
  }
  const Datagram* datagram = nullptr;
  const DecodedPayload* decoded = nullptr;
};

}  // namespace qvanalyze
