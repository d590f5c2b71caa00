/*
 * Takes a captured frame apart down to its UDP payload. LinkLayer reads the link header and says
 * which IP version follows; ParseFrame passes the remaining bytes to Ipv4 or Ipv6, which check the
 * header, store the addresses and return a Transport, and then reads the UDP header itself. A
 * frame that cannot be used comes back as a FrameKind, not an exception. Nothing is copied but the
 * addresses: the payload is a view into the caller's frame and lives no longer than those bytes.
 */
#include "analyzer/core/FrameParser.h"

#include <arpa/inet.h>
#include <pcap/dlt.h>

#include <algorithm>

#include "analyzer/core/WireReader.h"

namespace qvanalyze {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;
constexpr std::uint16_t kEtherTypeProviderBridge = 0x88A8;
constexpr std::uint16_t kEtherTypeLegacyQinQ = 0x9100;
// Below this an Ethernet type field is an 802.3 length.
constexpr std::uint16_t kFirstEtherType = 0x0600;

constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint8_t kIpv6HopByHop = 0;
constexpr std::uint8_t kIpv6Routing = 43;
constexpr std::uint8_t kIpv6Fragment = 44;
constexpr std::uint8_t kIpv6AuthenticationHeader = 51;
constexpr std::uint8_t kIpv6DestinationOptions = 60;

constexpr std::size_t kUdpHeaderBytes = 8;
constexpr std::size_t kIpv4MinimumHeaderBytes = 20;
constexpr std::size_t kIpv6HeaderBytes = 40;
constexpr std::size_t kSllHeaderBytes = 16;
constexpr std::size_t kSll2HeaderBytes = 20;

// Address families of the BSD loopback header, as the systems that write it
// number them.
constexpr std::uint32_t kFamilyInet = 2;
constexpr std::uint32_t kFamiliesInet6[] = {10, 23, 24, 28, 30};

enum class Network { Ipv4, Ipv6, Other };

// The default value, Other and not truncated, stands for a frame that carries no IP; ParseFrame
// reports it as NotUdp.
struct NetworkStart {
  Network network = Network::Other;
  std::span<const std::uint8_t> bytes;
  bool truncated = false;  // the link header itself was cut short
};

// A refusal starts from a fresh ParsedFrame, so that addresses already stored by Ipv4 or Ipv6 do
// not leave with it.
ParsedFrame Kind(FrameKind kind) noexcept {
  ParsedFrame parsed;
  parsed.kind = kind;
  return parsed;
}

Network FromEtherType(std::uint16_t type) noexcept {
  if (type == kEtherTypeIpv4) return Network::Ipv4;
  if (type == kEtherTypeIpv6) return Network::Ipv6;
  return Network::Other;
}

// For links that do not name the protocol: the upper half of the first byte tells, as in 0x45 for
// IPv4 or 0x60 for IPv6.
Network FromVersionNibble(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return Network::Other;
  const int version = bytes[0] >> 4;
  if (version == 4) return Network::Ipv4;
  if (version == 6) return Network::Ipv6;
  return Network::Other;
}

Network FromAddressFamily(std::uint32_t family) noexcept {
  if (family == kFamilyInet) return Network::Ipv4;
  if (std::find(std::begin(kFamiliesInet6), std::end(kFamiliesInet6), family) != std::end(kFamiliesInet6)) {
    return Network::Ipv6;
  }
  return Network::Other;
}

NetworkStart CutShort() noexcept {
  NetworkStart start;
  start.truncated = true;
  return start;
}

NetworkStart Ethernet(std::span<const std::uint8_t> frame) noexcept {
  WireReader reader(frame);
  // The two six-byte hardware addresses.
  if (!reader.Skip(12)) return CutShort();
  auto type = reader.U16Be();
  // 802.1Q, 802.1ad and the older QinQ tag: each tag is four bytes, its
  // control information and the next type, so the loop always advances.
  while (type && (*type == kEtherTypeVlan || *type == kEtherTypeProviderBridge || *type == kEtherTypeLegacyQinQ)) {
    // With 81 00 00 64 08 00 the first type is 0x8100, the skip passes 00 64, and the next type
    // read is 0x0800, IPv4.
    if (!reader.Skip(2)) return CutShort();
    type = reader.U16Be();
  }
  // Reached with no type both when the frame ends before its first type and when it ends within a
  // tag.
  if (!type) return CutShort();
  if (*type < kFirstEtherType) return {};
  return NetworkStart{FromEtherType(*type), reader.Rest(), false};
}

NetworkStart LinuxCooked(std::span<const std::uint8_t> frame) noexcept {
  WireReader reader(frame);
  // The protocol is the last two of the sixteen header bytes.
  if (!reader.Skip(14)) return CutShort();
  const auto protocol = reader.U16Be();
  if (!protocol) return CutShort();
  return NetworkStart{FromEtherType(*protocol), reader.Rest(), false};
}

NetworkStart LinuxCookedVersion2(std::span<const std::uint8_t> frame) noexcept {
  WireReader reader(frame);
  const auto protocol = reader.U16Be();
  // In this version the protocol comes first, so the rest of the header is skipped after it.
  if (!protocol || !reader.Skip(kSll2HeaderBytes - 2)) return CutShort();
  return NetworkStart{FromEtherType(*protocol), reader.Rest(), false};
}

// DLT_NULL holds the family in the byte order of the machine that wrote the
// capture; a value beyond 16 bits means it was the other order.
NetworkStart BsdLoopback(std::span<const std::uint8_t> frame, bool networkOrder) noexcept {
  WireReader reader(frame);
  auto family = networkOrder ? reader.U32Be() : reader.U32Le();
  if (!family) return CutShort();
  // Family 2 stored as 00 00 00 02 reads as 0x02000000 in little-endian order; beyond 0xFFFF, it
  // is swapped back to 2.
  if (!networkOrder && *family > 0xFFFF) family = __builtin_bswap32(*family);
  return NetworkStart{FromAddressFamily(*family), reader.Rest(), false};
}

NetworkStart LinkLayer(int dataLinkType, std::span<const std::uint8_t> frame) noexcept {
  switch (dataLinkType) {
    case DLT_EN10MB: return Ethernet(frame);
    case DLT_LINUX_SLL: return frame.size() < kSllHeaderBytes ? CutShort() : LinuxCooked(frame);
    case DLT_LINUX_SLL2: return LinuxCookedVersion2(frame);
    // An empty frame has no version to look at and counts as cut short, not as another protocol.
    case DLT_RAW: return NetworkStart{FromVersionNibble(frame), frame, frame.empty()};
    // The version is taken from the link type here; Ipv4 and Ipv6 still check it against the
    // packet's first byte.
    case DLT_IPV4: return NetworkStart{Network::Ipv4, frame, false};
    case DLT_IPV6: return NetworkStart{Network::Ipv6, frame, false};
    case DLT_NULL: return BsdLoopback(frame, false);
    case DLT_LOOP: return BsdLoopback(frame, true);
    default: return {};
  }
}

// The IP payload and what the IP layer says about it.
struct Transport {
  FrameKind kind = FrameKind::Datagram;
  std::span<const std::uint8_t> bytes;  // captured, bounded by the IP length
  // More fragments follow, so `bytes` ends before the datagram does.
  bool firstFragment = false;
  // The bytes the IP header gives UDP, header included; 0 when it gives none.
  std::size_t claimedBytes = 0;
};

Transport Refuse(FrameKind kind) noexcept {
  Transport transport;
  transport.kind = kind;
  return transport;
}

Transport Ipv4(std::span<const std::uint8_t> packet, Datagram& datagram) noexcept {
  WireReader reader(packet);
  const auto versionAndLength = reader.U8();
  if (!versionAndLength) return Refuse(FrameKind::Truncated);
  if ((*versionAndLength >> 4) != 4) return Refuse(FrameKind::Malformed);
  // The low half counts four-byte words: 0x45 gives 20 bytes, and 15 words, the most it can hold,
  // give 60.
  const std::size_t headerBytes = static_cast<std::size_t>(*versionAndLength & 0x0F) * 4;
  if (headerBytes < kIpv4MinimumHeaderBytes) return Refuse(FrameKind::Malformed);
  if (!reader.Skip(1)) return Refuse(FrameKind::Truncated);
  const auto totalLength = reader.U16Be();
  const auto identification = reader.U16Be();
  const auto fragmentField = reader.U16Be();
  const auto timeToLive = reader.U8();
  const auto protocol = reader.U8();
  // The two bytes skipped are the header checksum, which is not verified.
  if (!totalLength || !identification || !fragmentField || !timeToLive || !protocol || !reader.Skip(2)) {
    return Refuse(FrameKind::Truncated);
  }
  const auto source = reader.Bytes(4);
  const auto destination = reader.Bytes(4);
  // The size test covers options that were not captured, and keeps the subspan below within the
  // packet.
  if (!source || !destination || packet.size() < headerBytes) return Refuse(FrameKind::Truncated);
  // A total length of 0 is what captures of segmentation-offloaded packets
  // hold; the captured bytes are then all there is to go by.
  std::size_t packetBytes = *totalLength == 0 ? packet.size() : *totalLength;
  if (packetBytes < headerBytes) return Refuse(FrameKind::Malformed);
  // Cut to what was captured only after the length was checked against the header, so that a short
  // capture is not taken for a malformed packet. The bound also drops link padding: a total length
  // of 28 in 46 captured bytes leaves 8 after a 20-byte header.
  packetBytes = std::min(packetBytes, packet.size());

  const bool moreFragments = (*fragmentField & 0x2000) != 0;
  const std::uint16_t fragmentOffset = *fragmentField & 0x1FFF;
  // Tested before the protocol, so a later fragment of any protocol counts as LaterFragment. It
  // holds no UDP header to read.
  if (fragmentOffset != 0) return Refuse(FrameKind::LaterFragment);
  if (*protocol != kProtocolUdp) return Refuse(FrameKind::NotUdp);

  datagram.source.version = 4;
  datagram.destination.version = 4;
  std::copy(source->begin(), source->end(), datagram.source.bytes.begin());
  std::copy(destination->begin(), destination->end(), datagram.destination.bytes.begin());
  Transport transport;
  transport.bytes = packet.subspan(headerBytes, packetBytes - headerBytes);
  transport.firstFragment = moreFragments;
  // Taken from the header and not from the capture, so ParseFrame can tell how much is absent.
  transport.claimedBytes = *totalLength == 0 ? 0 : *totalLength - headerBytes;
  return transport;
}

Transport Ipv6(std::span<const std::uint8_t> packet, Datagram& datagram) noexcept {
  WireReader reader(packet);
  const auto versionClassLabel = reader.U32Be();
  if (!versionClassLabel) return Refuse(FrameKind::Truncated);
  if ((*versionClassLabel >> 28) != 6) return Refuse(FrameKind::Malformed);
  const auto payloadLength = reader.U16Be();
  auto nextHeader = reader.U8();
  const auto hopLimit = reader.U8();
  const auto source = reader.Bytes(16);
  const auto destination = reader.Bytes(16);
  // Past this test all 40 header bytes are present, so the subtraction below cannot wrap around.
  if (!payloadLength || !nextHeader || !hopLimit || !source || !destination) return Refuse(FrameKind::Truncated);
  // A payload length of 0 announces a jumbogram (or an offloaded packet):
  // the captured bytes bound it.
  const std::size_t available = packet.size() - kIpv6HeaderBytes;
  const std::size_t payloadBytes = *payloadLength == 0 ? available : std::min<std::size_t>(*payloadLength, available);
  WireReader payload(packet.subspan(kIpv6HeaderBytes, payloadBytes));

  bool firstFragment = false;
  // Every extension header is at least eight bytes long, so each turn of the
  // loop advances and the loop ends with the payload.
  for (;;) {
    const std::uint8_t header = *nextHeader;
    if (header == kIpv6HopByHop || header == kIpv6Routing || header == kIpv6DestinationOptions) {
      nextHeader = payload.U8();
      const auto length = payload.U8();
      // The length counts eight-byte units beyond the first eight bytes. Two bytes are already
      // read, so a length of 0 skips 6 and a length of 1 skips 14.
      if (!nextHeader || !length || !payload.Skip(static_cast<std::size_t>(*length) * 8 + 6)) {
        return Refuse(FrameKind::Truncated);
      }
    } else if (header == kIpv6AuthenticationHeader) {
      nextHeader = payload.U8();
      const auto length = payload.U8();
      // This header counts in four-byte words, less two: a length of 4 means 24 bytes, of which 22
      // remain to be skipped.
      if (!nextHeader || !length || !payload.Skip((static_cast<std::size_t>(*length) + 2) * 4 - 2)) {
        return Refuse(FrameKind::Truncated);
      }
    } else if (header == kIpv6Fragment) {
      nextHeader = payload.U8();
      const auto reserved = payload.U8();
      const auto offsetAndFlags = payload.U16Be();
      if (!nextHeader || !reserved || !offsetAndFlags || !payload.Skip(4)) return Refuse(FrameKind::Truncated);
      // The upper 13 bits are the offset. Whatever follows in a later fragment is data from
      // mid-packet, so the walk along the headers must stop here.
      if ((*offsetAndFlags & 0xFFF8) != 0) return Refuse(FrameKind::LaterFragment);
      // The lowest bit says that more fragments follow. With offset 0 and this bit clear the
      // packet is whole and is treated as unfragmented.
      firstFragment = (*offsetAndFlags & 0x0001) != 0;
    } else {
      break;
    }
  }
  if (*nextHeader != kProtocolUdp) return Refuse(FrameKind::NotUdp);

  datagram.source.version = 6;
  datagram.destination.version = 6;
  std::copy(source->begin(), source->end(), datagram.source.bytes.begin());
  std::copy(destination->begin(), destination->end(), datagram.destination.bytes.begin());
  Transport transport;
  transport.bytes = payload.Rest();
  transport.firstFragment = firstFragment;
  // The extension headers passed so far count in the payload length but not for UDP: 100 less an
  // eight-byte fragment header leaves 92. A payload length of 0 normally fails the test once a
  // header was skipped, and otherwise gives 0, so either way no length is claimed.
  if (*payloadLength >= payload.Offset()) transport.claimedBytes = *payloadLength - payload.Offset();
  return transport;
}

}  // namespace

// Any version but 6 is written as IPv4 from the first four bytes.
std::string IpAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(version == 6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) return "?";
  return text;
}

// The cases must stay the same as in LinkLayer, which treats a type it does not list as a frame
// without IP.
bool IsSupportedLinkType(int dataLinkType) noexcept {
  switch (dataLinkType) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP: return true;
    default: return false;
  }
}

ParsedFrame ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame) noexcept {
  const NetworkStart start = LinkLayer(dataLinkType, frame);
  if (start.truncated) return Kind(FrameKind::Truncated);

  ParsedFrame parsed;
  Transport transport;
  switch (start.network) {
    case Network::Ipv4: transport = Ipv4(start.bytes, parsed.datagram); break;
    case Network::Ipv6: transport = Ipv6(start.bytes, parsed.datagram); break;
    case Network::Other: return Kind(FrameKind::NotUdp);
  }
  if (transport.kind != FrameKind::Datagram) return Kind(transport.kind);

  WireReader udp(transport.bytes);
  const auto sourcePort = udp.U16Be();
  const auto destinationPort = udp.U16Be();
  const auto length = udp.U16Be();
  // The checksum is passed over unverified. An IP length that leaves UDP fewer than eight bytes
  // ends here too, as Truncated.
  if (!sourcePort || !destinationPort || !length || !udp.Skip(2)) return Kind(FrameKind::Truncated);
  // A UDP length below its own header (0 marks an IPv6 jumbogram) says
  // nothing useful: the IP layer's length bounds the payload instead.
  const std::size_t claimed = *length >= kUdpHeaderBytes ? *length - kUdpHeaderBytes : udp.Remaining();
  // Bytes beyond the UDP length are left out. A length of 108 claims 100 payload bytes; with 60
  // captured the payload is 60 bytes, `truncated` is set and `wireBytes` is 100.
  const std::size_t captured = std::min(claimed, udp.Remaining());

  parsed.kind = FrameKind::Datagram;
  parsed.datagram.sourcePort = *sourcePort;
  parsed.datagram.destinationPort = *destinationPort;
  parsed.datagram.payload = udp.Rest().first(captured);
  // The fragment flag is needed as well: when the UDP length is unusable, `claimed` equals what
  // was captured and the comparison alone finds nothing absent.
  parsed.datagram.truncated = captured < claimed || transport.firstFragment;
  const bool ipGivesLength = transport.claimedBytes >= kUdpHeaderBytes;
  parsed.datagram.wireBytes = *length >= kUdpHeaderBytes ? claimed
                              : ipGivesLength          ? transport.claimedBytes - kUdpHeaderBytes
                                                       : captured;
  // A first fragment is left out because its IP length covers one piece while the UDP length
  // covers the whole datagram, so the two differ rightly. A UDP length of 0 is reported when the
  // IP header does give a length.
  if (ipGivesLength && !transport.firstFragment && *length != transport.claimedBytes) {
    parsed.datagram.lengthMismatch =
        Datagram::LengthMismatch{*length, static_cast<std::uint32_t>(transport.claimedBytes)};
  }
  return parsed;
}

}  // namespace qvanalyze
