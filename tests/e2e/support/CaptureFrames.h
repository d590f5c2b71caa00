// The frames of capture files as lines to compare: as the analyzer's reader
// reads them, and as tshark does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analyzer/base/FrameImage.h"

namespace e2e {

std::string Hex(std::span<const std::uint8_t> bytes);
inline std::string Hex(const std::string& bytes) {
  return Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The frame's time as seconds and nine decimals, its link type, its length
// on the wire and its bytes in hex.
std::string FrameImageLine(const qvanalyze::FrameImage& frame);

// Every frame of `paths`, read one after the other as one stream by the
// analyzer's reader.
std::vector<std::string> FramesRead(const std::vector<std::string>& paths);

// Every frame of `path` as tshark reads it: the time since 1970 with nine
// decimals, the length on the wire, the length captured, tshark's
// encapsulation number and the bytes in hex.
std::vector<std::string> TsharkFrames(const std::string& path);

}  // namespace e2e
