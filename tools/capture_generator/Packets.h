// IPv4 and IPv6 packets carrying UDP, with real checksums, and the link
// layers that frame them in a capture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/capture_generator/ByteWriter.h"

namespace qvgen {

using Ipv6Address = std::array<std::uint8_t, 16>;

// A host of a scenario: its addresses on either network and its link address.
struct Node {
  std::uint32_t ipv4;
  Ipv6Address ipv6;
  std::uint8_t macSuffix;
};

// 2001:db8::/32, the documentation prefix, with the host part given.
Ipv6Address DocumentationIpv6(std::uint16_t subnet, std::uint16_t host);

struct Ipv6Extras {
  bool hopByHop = false;
  bool destinationOptions = false;
};

Bytes UdpOverIpv4(const Node& source, const Node& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, const Bytes& payload, std::uint16_t identification);
Bytes UdpOverIpv6(const Node& source, const Node& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, const Bytes& payload, const Ipv6Extras& extras);

// An IPv4 packet split in two fragments, the first carrying
// `firstPayloadBytes` bytes (a multiple of 8) of the IP payload.
std::vector<Bytes> FragmentIpv4(const Bytes& packet, std::size_t firstPayloadBytes);
// The same for an IPv6 packet without extension headers, with a Fragment header.
std::vector<Bytes> FragmentIpv6(const Bytes& packet, std::size_t firstPayloadBytes, std::uint32_t identification);

enum class Link { Ethernet, Vlan, QinQ, LinuxCooked, LinuxCookedV2, RawIp, BsdLoopback, OpenBsdLoopback };

// libpcap's DLT_ number of the link.
int DataLinkType(Link link);

// `packet` (IPv4 or IPv6, told by its first nibble) framed for `link`,
// sent by `source` to `destination`.
Bytes Frame(Link link, const Node& source, const Node& destination, const Bytes& packet);

}  // namespace qvgen
