#include "tools/capture_generator/Packets.h"

#include <pcap/dlt.h>

namespace qvgen {

namespace {

constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint8_t kNextHopByHop = 0;
constexpr std::uint8_t kNextFragment = 44;
constexpr std::uint8_t kNextDestinationOptions = 60;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;
constexpr std::uint16_t kEtherTypeProviderBridge = 0x88A8;
constexpr std::uint16_t kArpHardwareEthernet = 1;
constexpr std::uint8_t kDefaultTtl = 64;
constexpr std::uint16_t kServiceVlan = 10;
constexpr std::uint16_t kCustomerVlan = 100;

std::uint32_t SumWords(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0) {
  for (std::size_t index = 0; index < bytes.size(); index += 2) {
    const std::uint32_t high = bytes[index];
    const std::uint32_t low = index + 1 < bytes.size() ? bytes[index + 1] : 0;
    sum += high << 8 | low;
  }
  return sum;
}

std::uint16_t FoldChecksum(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// UDP sends an all-zero checksum as all ones, zero meaning "none".
std::uint16_t UdpChecksum(std::uint32_t pseudoHeaderSum, std::span<const std::uint8_t> segment) {
  const std::uint16_t checksum = FoldChecksum(SumWords(segment, pseudoHeaderSum));
  return checksum == 0 ? 0xFFFF : checksum;
}

Bytes UdpSegment(std::uint16_t sourcePort, std::uint16_t destinationPort, const Bytes& payload) {
  ByteWriter udp;
  udp.U16(sourcePort).U16(destinationPort).U16(static_cast<unsigned>(8 + payload.size())).U16(0).Append(payload);
  return udp.Take();
}

Bytes Ipv4Header(std::uint32_t source, std::uint32_t destination, std::size_t payloadBytes,
                 std::uint16_t identification, std::uint16_t fragmentField) {
  ByteWriter header;
  header.U8(0x45).U8(0).U16(static_cast<unsigned>(20 + payloadBytes)).U16(identification).U16(fragmentField);
  header.U8(kDefaultTtl).U8(kProtocolUdp).U16(0).U32(source).U32(destination);
  header.PatchU16(10, FoldChecksum(SumWords(header.View())));
  return header.Take();
}

void Ipv6Header(ByteWriter& out, const Ipv6Address& source, const Ipv6Address& destination,
                std::size_t payloadBytes, std::uint8_t nextHeader) {
  out.U32(0x60000000).U16(static_cast<unsigned>(payloadBytes)).U8(nextHeader).U8(kDefaultTtl);
  out.Append(source).Append(destination);
}

void MacAddress(ByteWriter& out, const Node& node) { out.U16(0x0200).U32(0x5E000000u | node.macSuffix); }

std::uint16_t EtherTypeOf(const Bytes& packet) { return (packet.at(0) >> 4) == 6 ? kEtherTypeIpv6 : kEtherTypeIpv4; }

}  // namespace

Ipv6Address DocumentationIpv6(std::uint16_t subnet, std::uint16_t host) {
  Ipv6Address address{0x20, 0x01, 0x0d, 0xb8};
  address[6] = static_cast<std::uint8_t>(subnet >> 8);
  address[7] = static_cast<std::uint8_t>(subnet);
  address[14] = static_cast<std::uint8_t>(host >> 8);
  address[15] = static_cast<std::uint8_t>(host);
  return address;
}

Bytes UdpOverIpv4(const Node& source, const Node& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, const Bytes& payload, std::uint16_t identification) {
  Bytes udp = UdpSegment(sourcePort, destinationPort, payload);
  ByteWriter pseudo;
  pseudo.U32(source.ipv4).U32(destination.ipv4).U8(0).U8(kProtocolUdp).U16(static_cast<unsigned>(udp.size()));
  const std::uint16_t checksum = UdpChecksum(SumWords(pseudo.View()), udp);
  udp[6] = static_cast<std::uint8_t>(checksum >> 8);
  udp[7] = static_cast<std::uint8_t>(checksum);
  return Concat({Ipv4Header(source.ipv4, destination.ipv4, udp.size(), identification, 0x4000), udp});
}

Bytes UdpOverIpv6(const Node& source, const Node& destination, std::uint16_t sourcePort,
                  std::uint16_t destinationPort, const Bytes& payload, const Ipv6Extras& extras) {
  Bytes udp = UdpSegment(sourcePort, destinationPort, payload);
  ByteWriter pseudo;
  pseudo.Append(source.ipv6).Append(destination.ipv6).U32(static_cast<std::uint32_t>(udp.size())).U32(kProtocolUdp);
  const std::uint16_t checksum = UdpChecksum(SumWords(pseudo.View()), udp);
  udp[6] = static_cast<std::uint8_t>(checksum >> 8);
  udp[7] = static_cast<std::uint8_t>(checksum);

  // Hop-by-hop options with a Router Alert, destination options with PadN:
  // eight bytes each, in the order RFC 8200 gives them.
  ByteWriter extensions;
  std::uint8_t first = kProtocolUdp;
  if (extras.destinationOptions) {
    extensions.U8(kProtocolUdp).U8(0).U8(1).U8(4).U32(0);
    first = kNextDestinationOptions;
  }
  if (extras.hopByHop) {
    ByteWriter hop;
    hop.U8(first).U8(0).U8(5).U8(2).U16(0).U8(1).U8(0);
    hop.Append(extensions.View());
    extensions = hop;
    first = kNextHopByHop;
  }
  ByteWriter packet;
  Ipv6Header(packet, source.ipv6, destination.ipv6, extensions.Size() + udp.size(), first);
  packet.Append(extensions.View()).Append(udp);
  return packet.Take();
}

std::vector<Bytes> FragmentIpv4(const Bytes& packet, std::size_t firstPayloadBytes) {
  const std::size_t headerBytes = static_cast<std::size_t>(packet.at(0) & 0x0F) * 4;
  const std::uint32_t source = static_cast<std::uint32_t>(packet[12]) << 24 | static_cast<std::uint32_t>(packet[13]) << 16 |
                               static_cast<std::uint32_t>(packet[14]) << 8 | packet[15];
  const std::uint32_t destination = static_cast<std::uint32_t>(packet[16]) << 24 |
                                    static_cast<std::uint32_t>(packet[17]) << 16 |
                                    static_cast<std::uint32_t>(packet[18]) << 8 | packet[19];
  const auto identification = static_cast<std::uint16_t>(packet[4] << 8 | packet[5]);
  const std::span<const std::uint8_t> payload(packet.data() + headerBytes, packet.size() - headerBytes);
  const auto first = payload.first(firstPayloadBytes);
  const auto second = payload.subspan(firstPayloadBytes);
  const auto secondOffset = static_cast<std::uint16_t>(firstPayloadBytes / 8);
  return {
      Concat({Ipv4Header(source, destination, first.size(), identification, 0x2000), first}),
      Concat({Ipv4Header(source, destination, second.size(), identification, secondOffset), second}),
  };
}

std::vector<Bytes> FragmentIpv6(const Bytes& packet, std::size_t firstPayloadBytes, std::uint32_t identification) {
  constexpr std::size_t kHeaderBytes = 40;
  const std::uint8_t nextHeader = packet.at(6);
  Ipv6Address source{};
  Ipv6Address destination{};
  std::copy(packet.begin() + 8, packet.begin() + 24, source.begin());
  std::copy(packet.begin() + 24, packet.begin() + 40, destination.begin());
  const std::span<const std::uint8_t> payload(packet.data() + kHeaderBytes, packet.size() - kHeaderBytes);
  std::vector<Bytes> fragments;
  const std::span<const std::uint8_t> parts[] = {payload.first(firstPayloadBytes), payload.subspan(firstPayloadBytes)};
  for (std::size_t index = 0; index < 2; ++index) {
    const unsigned offsetAndFlag = index == 0 ? 1u : static_cast<unsigned>(firstPayloadBytes);
    ByteWriter fragment;
    Ipv6Header(fragment, source, destination, 8 + parts[index].size(), kNextFragment);
    fragment.U8(nextHeader).U8(0).U16(offsetAndFlag).U32(identification).Append(parts[index]);
    fragments.push_back(fragment.Take());
  }
  return fragments;
}

int DataLinkType(Link link) {
  switch (link) {
    case Link::Ethernet:
    case Link::Vlan:
    case Link::QinQ: return DLT_EN10MB;
    case Link::LinuxCooked: return DLT_LINUX_SLL;
    case Link::LinuxCookedV2: return DLT_LINUX_SLL2;
    case Link::RawIp: return DLT_RAW;
    case Link::BsdLoopback: return DLT_NULL;
    case Link::OpenBsdLoopback: return DLT_LOOP;
  }
  return DLT_EN10MB;
}

Bytes Frame(Link link, const Node& source, const Node& destination, const Bytes& packet) {
  const std::uint16_t etherType = EtherTypeOf(packet);
  const bool ipv6 = etherType == kEtherTypeIpv6;
  ByteWriter frame;
  switch (link) {
    case Link::Ethernet:
    case Link::Vlan:
    case Link::QinQ:
      MacAddress(frame, destination);
      MacAddress(frame, source);
      if (link == Link::QinQ) frame.U16(kEtherTypeProviderBridge).U16(kServiceVlan);
      if (link != Link::Ethernet) frame.U16(kEtherTypeVlan).U16(kCustomerVlan);
      frame.U16(etherType);
      break;
    case Link::LinuxCooked:
      // Captured on the receiving host: packet type 0, "sent to us".
      frame.U16(0).U16(kArpHardwareEthernet).U16(6);
      MacAddress(frame, source);
      frame.U16(0).U16(etherType);
      break;
    case Link::LinuxCookedV2:
      frame.U16(etherType).U16(0).U32(2).U16(kArpHardwareEthernet).U8(0).U8(6);
      MacAddress(frame, source);
      frame.U16(0);
      break;
    case Link::RawIp: break;
    // The BSD loopback header: the address family, in the writer's byte
    // order (little-endian here, FreeBSD's numbers), or in network order
    // for OpenBSD's DLT_LOOP.
    case Link::BsdLoopback: frame.U8(ipv6 ? 28 : 2).U8(0).U8(0).U8(0); break;
    case Link::OpenBsdLoopback: frame.U32(ipv6 ? 24 : 2); break;
  }
  frame.Append(packet);
  return frame.Take();
}

}  // namespace qvgen
