// Seeded random captures of well-formed registration signalling, for
// comparing decoders frame by frame: the same seed gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/capture_generator/Scenarios.h"

namespace qvgen {

// `frameCount` frames on Ethernet and IPv4, each one UDP datagram to or
// from port 434 or 699 holding one of the four registration messages with
// random fields and a chain of random extensions of every kind the plug-in
// decodes; written to `path` as they are made.
void WriteRandomCapture(std::uint32_t seed, std::size_t frameCount, const std::string& path, FileFormat format);

}  // namespace qvgen
