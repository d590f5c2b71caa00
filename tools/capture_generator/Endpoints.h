// Where every generated capture starts, the protocols' ports, and the hosts
// the captures' traffic runs between.
#pragma once

#include <cstdint>

#include "tools/capture_generator/Messages.h"
#include "tools/capture_generator/Packets.h"

namespace qvgen {

// 2023-11-14T22:13:20Z, where every capture starts.
inline constexpr std::int64_t kCaptureStart = 1700000000;

inline constexpr std::uint16_t kMobileIpPort = 434;
inline constexpr std::uint16_t kA11Port = 699;
// The first of the ephemeral ports a mobile node sends from.
inline constexpr std::uint16_t kMobileNodePort = 49152;

// Addresses from the documentation ranges of RFC 5737 and RFC 3849.
inline const Node kPcf{Ipv4Address(192, 0, 2, 10), DocumentationIpv6(1, 0x0a), 0x0a};
inline const Node kFirstPdsn{Ipv4Address(198, 51, 100, 1), DocumentationIpv6(2, 0x01), 0x11};

}  // namespace qvgen
