#include "analyzer/parse/FrameParser.h"

#include <arpa/inet.h>
#include <pcap/dlt.h>

#include <algorithm>
#include <iterator>

#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

// Every layer the parse knows, each read by one function of kReaders,
// which consumes at least its own header, so the walk always ends.
enum class Layer : std::uint8_t {
  Ethernet,
  VlanTag,
  LinuxCooked,
  LinuxCookedVersion2,
  RawIp,
  BsdLoopbackHostOrder,
  BsdLoopbackNetworkOrder,
  Ipv4,
  Ipv6,
  Gre,
  ErspanTypeII,
  ErspanTypeIII,
  Mpls,
  PppoeSession,
  Udp,
  Vxlan,
  Stop,  // the parse is over: ParsedFrame::kind says how
};

struct ParseState {
  ParsedFrame& parsed;
  // Whether the layer at hand is carried by IP, whose addresses are the
  // datagram's source and destination so far.
  bool carriedByIp = false;
  bool reassembled = false;
  // The bytes the innermost IP header gives its payload; 0 when it gives
  // none (a length of 0, a reassembled payload).
  std::size_t ipPayloadBytes = 0;
};

// Each layer's reader reads its header from `bytes`, leaves `bytes` over
// what follows and returns the layer that follows (Layer::Stop when the
// parse is over). The bytes stay in the walk's one reader, changed in place,
// rather than coming back in a new one with the layer: a reader returned
// through memory and copied whole stalled on the narrower stores it had
// just been written with, three times a frame.
Layer Stop(ParseState& state, FrameKind kind) noexcept {
  state.parsed.kind = kind;
  return Layer::Stop;
}

// Leaves `bytes` over `rest`, the bytes of `layer`.
Layer Next(ByteReader& bytes, Layer layer, const ByteReader& rest) noexcept {
  bytes = rest;
  return layer;
}

constexpr std::uint16_t kFirstEtherType = 0x0600;  // below: an 802.3 length
constexpr std::uint16_t kVxlanPort = 4789;
constexpr std::size_t kUdpHeaderBytes = 8;
constexpr std::size_t kIpv4MinimumHeaderBytes = 20;
constexpr std::size_t kIpv6HeaderBytes = 40;

struct EtherTypeRow {
  std::uint16_t type;
  Layer layer;
};

// What follows an Ethernet type field, in Ethernet, VLAN tags, Linux
// cooked captures and GRE.
constexpr EtherTypeRow kEtherTypes[] = {
    {0x0800, Layer::Ipv4},  {0x86DD, Layer::Ipv6},         {0x8100, Layer::VlanTag}, {0x88A8, Layer::VlanTag},
    {0x9100, Layer::VlanTag}, {0x8847, Layer::Mpls},       {0x8848, Layer::Mpls},    {0x8864, Layer::PppoeSession},
};

struct GreRow {
  std::uint16_t protocolType;
  Layer layer;
  Encapsulation tunnel;
};

// GRE protocol types beyond the Ethernet types, each a tunnel of its own.
// ERSPAN type I and II share a type: type I has no sequence number (and
// no ERSPAN header).
constexpr std::uint16_t kGreErspan = 0x88BE;
constexpr GreRow kGreTypes[] = {
    {0x6558, Layer::Ethernet, Encapsulation::GreBridgedEthernet},
    {kGreErspan, Layer::ErspanTypeII, Encapsulation::ErspanTypeII},
    {0x22EB, Layer::ErspanTypeIII, Encapsulation::ErspanTypeIII},
};

struct IpProtocolRow {
  std::uint8_t protocol;
  Layer layer;
  // IP in IP is a tunnel named after both versions; the other layers name
  // their own.
  bool ipInIp;
  Encapsulation inIpv4;
  Encapsulation inIpv6;
};

// The protocols IP carries that the parse follows, fragments included.
constexpr IpProtocolRow kIpProtocols[] = {
    {17, Layer::Udp, false, {}, {}},
    {4, Layer::Ipv4, true, Encapsulation::Ipv4InIpv4, Encapsulation::Ipv4InIpv6},
    {41, Layer::Ipv6, true, Encapsulation::Ipv6InIpv4, Encapsulation::Ipv6InIpv6},
    {47, Layer::Gre, false, {}, {}},
    {137, Layer::Mpls, false, {}, {}},
};

// IPv6 extension headers skipped on the way to the payload.
constexpr std::uint8_t kIpv6HopByHop = 0;
constexpr std::uint8_t kIpv6Routing = 43;
constexpr std::uint8_t kIpv6Fragment = 44;
constexpr std::uint8_t kIpv6AuthenticationHeader = 51;
constexpr std::uint8_t kIpv6DestinationOptions = 60;

// Address families of the BSD loopback header, as the systems that write it
// number them.
constexpr std::uint32_t kFamilyInet = 2;
constexpr std::uint32_t kFamiliesInet6[] = {10, 23, 24, 28, 30};

struct LinkRow {
  int dataLinkType;
  Layer layer;
};

constexpr LinkRow kLinks[] = {
    {DLT_EN10MB, Layer::Ethernet},   {DLT_LINUX_SLL, Layer::LinuxCooked}, {DLT_LINUX_SLL2, Layer::LinuxCookedVersion2},
    {DLT_RAW, Layer::RawIp},         {DLT_IPV4, Layer::Ipv4},             {DLT_IPV6, Layer::Ipv6},
    {DLT_NULL, Layer::BsdLoopbackHostOrder}, {DLT_LOOP, Layer::BsdLoopbackNetworkOrder},
};

constexpr const char* kEncapsulationNames[] = {
    "GRE",          "GRE bridging Ethernet", "ERSPAN type I", "ERSPAN type II", "ERSPAN type III", "IPv4 in IPv4",
    "IPv6 in IPv4", "IPv4 in IPv6",          "IPv6 in IPv6",  "MPLS",           "VXLAN",           "PPPoE",
};
static_assert(std::size(kEncapsulationNames) == kEncapsulationCount);

// Records a tunnel, with the carrying IP packet's addresses when IP
// carries it; false (and the parse stopped) past the deepest nesting.
bool EnterTunnel(ParseState& state, Encapsulation kind) noexcept {
  TunnelPath& path = state.parsed.datagram.path;
  if (path.count == kMostTunnels) {
    Stop(state, FrameKind::TooDeep);
    return false;
  }
  Tunnel& tunnel = path.tunnels[path.count++];
  tunnel.kind = kind;
  tunnel.hasOuterAddresses = state.carriedByIp;
  tunnel.outerSource = state.parsed.datagram.source;
  tunnel.outerDestination = state.parsed.datagram.destination;
  return true;
}

// What follows an Ethernet type, in `rest`.
Layer AfterEtherType(ParseState& state, std::uint16_t type, ByteReader& bytes, const ByteReader& rest) noexcept {
  for (const EtherTypeRow& row : kEtherTypes) {
    if (row.type == type) return Next(bytes, row.layer, rest);
  }
  return Stop(state, FrameKind::NotUdp);
}

// IPv4 or IPv6 as the first byte's version says, from `bytes` on.
Layer ByVersionNibble(ParseState& state, const ByteReader& bytes) noexcept {
  const auto first = bytes.PeekU8();
  if (!first) return Stop(state, FrameKind::Truncated);
  if ((*first >> 4) == 4) return Layer::Ipv4;
  if ((*first >> 4) == 6) return Layer::Ipv6;
  return Stop(state, FrameKind::NotUdp);
}

const IpProtocolRow* FollowedProtocol(std::uint8_t protocol) noexcept {
  for (const IpProtocolRow& row : kIpProtocols) {
    if (row.protocol == protocol) return &row;
  }
  return nullptr;
}

// --- Link layers ------------------------------------------------------------

Layer ReadEthernet(ByteReader& bytes, ParseState& state) {
  ByteCursor header(bytes);
  header.Skip(12);
  const std::uint16_t type = header.U16();
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  if (type < kFirstEtherType) return Stop(state, FrameKind::NotUdp);
  state.carriedByIp = false;
  return AfterEtherType(state, type, bytes, header.Reader());
}

// 802.1Q, 802.1ad and the older QinQ tag: the control information and the
// next type.
Layer ReadVlanTag(ByteReader& bytes, ParseState& state) {
  ByteCursor tag(bytes);
  tag.Skip(2);
  const std::uint16_t type = tag.U16();
  if (!tag.Ok()) return Stop(state, FrameKind::Truncated);
  return AfterEtherType(state, type, bytes, tag.Reader());
}

// Linux cooked capture: packet type, address type and length, address,
// then the protocol as an Ethernet type (a VLAN tag included).
Layer ReadLinuxCooked(ByteReader& bytes, ParseState& state) {
  ByteCursor header(bytes);
  header.Skip(14);
  const std::uint16_t protocol = header.U16();
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  return AfterEtherType(state, protocol, bytes, header.Reader());
}

Layer ReadLinuxCookedVersion2(ByteReader& bytes, ParseState& state) {
  ByteCursor header(bytes);
  const std::uint16_t protocol = header.U16();
  header.Skip(18);
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  return AfterEtherType(state, protocol, bytes, header.Reader());
}

Layer ReadRawIp(ByteReader& bytes, ParseState& state) { return ByVersionNibble(state, bytes); }

// The family's IP, from `bytes` on.
Layer AfterAddressFamily(ParseState& state, std::uint32_t family) noexcept {
  if (family == kFamilyInet) return Layer::Ipv4;
  if (std::find(std::begin(kFamiliesInet6), std::end(kFamiliesInet6), family) != std::end(kFamiliesInet6)) {
    return Layer::Ipv6;
  }
  return Stop(state, FrameKind::NotUdp);
}

// DLT_NULL holds the family in the byte order of the machine that wrote the
// capture; a value beyond 16 bits means it was the other order.
Layer ReadBsdLoopbackHostOrder(ByteReader& bytes, ParseState& state) {
  auto family = bytes.U32Le();
  if (!family) return Stop(state, FrameKind::Truncated);
  if (*family > 0xFFFF) family = ByteSwapped(*family);
  return AfterAddressFamily(state, *family);
}

Layer ReadBsdLoopbackNetworkOrder(ByteReader& bytes, ParseState& state) {
  const auto family = bytes.U32();
  if (!family) return Stop(state, FrameKind::Truncated);
  return AfterAddressFamily(state, *family);
}

// --- IP ----------------------------------------------------------------------

void SetAddresses(ParseState& state, std::uint8_t version, std::span<const std::uint8_t> source,
                  std::span<const std::uint8_t> destination) noexcept {
  Datagram& datagram = state.parsed.datagram;
  datagram.source = IpAddress{version, {}};
  datagram.destination = IpAddress{version, {}};
  std::copy(source.begin(), source.end(), datagram.source.bytes.begin());
  std::copy(destination.begin(), destination.end(), datagram.destination.bytes.begin());
}

// The IP payload of `version` carrying `row`'s protocol, whole.
Layer EnterIpPayload(ParseState& state, const IpProtocolRow& row, std::uint8_t version, ByteReader& bytes,
                     const ByteReader& payload) noexcept {
  state.carriedByIp = true;
  if (row.ipInIp && !EnterTunnel(state, version == 4 ? row.inIpv4 : row.inIpv6)) return Layer::Stop;
  return Next(bytes, row.layer, payload);
}

Layer Fragment(ParseState& state, const IpFragment& fragment) noexcept {
  state.parsed.fragment = fragment;
  state.parsed.fragment.source = state.parsed.datagram.source;
  state.parsed.fragment.destination = state.parsed.datagram.destination;
  return Stop(state, FrameKind::Fragment);
}

Layer ReadIpv4(ByteReader& bytes, ParseState& state) {
  const auto versionAndLength = bytes.PeekU8();
  if (!versionAndLength) return Stop(state, FrameKind::Truncated);
  if ((*versionAndLength >> 4) != 4) return Stop(state, FrameKind::Malformed);
  const std::size_t headerBytes = static_cast<std::size_t>(*versionAndLength & 0x0F) * 4;
  if (headerBytes < kIpv4MinimumHeaderBytes) return Stop(state, FrameKind::Malformed);
  ByteCursor header(bytes);
  header.Skip(2);
  const std::uint16_t totalLength = header.U16();
  const std::uint16_t identification = header.U16();
  const std::uint16_t fragmentField = header.U16();
  header.Skip(1);
  const std::uint8_t protocol = header.U8();
  header.Skip(2);
  const auto source = header.Bytes(4);
  const auto destination = header.Bytes(4);
  if (!header.Ok() || bytes.Remaining() < headerBytes) return Stop(state, FrameKind::Truncated);
  // A total length of 0 is what captures of segmentation-offloaded packets
  // hold; the captured bytes are then all there is to go by.
  const std::size_t packetBytes = totalLength == 0 ? bytes.Remaining() : totalLength;
  if (packetBytes < headerBytes) return Stop(state, FrameKind::Malformed);
  SetAddresses(state, 4, source, destination);

  ByteReader payload = bytes;
  payload.Skip(headerBytes);
  payload = payload.SubUpTo(packetBytes - headerBytes);
  const IpProtocolRow* row = FollowedProtocol(protocol);
  if (row == nullptr) return Stop(state, FrameKind::NotUdp);
  const bool moreFragments = (fragmentField & 0x2000) != 0;
  const std::uint32_t offset = static_cast<std::uint32_t>(fragmentField & 0x1FFF) * 8;
  if (offset != 0 || moreFragments) {
    if (state.reassembled) return Stop(state, FrameKind::Malformed);
    return Fragment(state, {4, {}, {}, identification, protocol, offset, moreFragments, payload.RemainingBytes(),
                            packetBytes > bytes.Remaining()});
  }
  state.ipPayloadBytes = totalLength == 0 ? 0 : totalLength - headerBytes;
  return EnterIpPayload(state, *row, 4, bytes, payload);
}

// The extension headers from `nextHeader` on, then the payload. Every
// extension header is at least eight bytes long, so each turn of the loop
// advances.
Layer Ipv6Payload(ParseState& state, std::uint8_t nextHeader, ByteReader& bytes, ByteReader payload, bool cut) noexcept {
  const std::size_t withExtensions = payload.Remaining();
  for (;;) {
    if (nextHeader == kIpv6HopByHop || nextHeader == kIpv6Routing || nextHeader == kIpv6DestinationOptions ||
        nextHeader == kIpv6AuthenticationHeader) {
      ByteCursor header(payload);
      const std::uint8_t next = header.U8();
      const std::size_t length = header.U8();
      header.Skip(nextHeader == kIpv6AuthenticationHeader ? (length + 2) * 4 - 2 : length * 8 + 6);
      if (!header.Ok()) return Stop(state, FrameKind::Truncated);
      nextHeader = next;
      payload = header.Reader();
    } else if (nextHeader == kIpv6Fragment) {
      ByteCursor header(payload);
      const std::uint8_t next = header.U8();
      header.Skip(1);
      const std::uint16_t offsetAndFlags = header.U16();
      const std::uint32_t identification = header.U32();
      if (!header.Ok()) return Stop(state, FrameKind::Truncated);
      nextHeader = next;
      payload = header.Reader();
      const std::uint32_t offset = offsetAndFlags & 0xFFF8;
      const bool moreFragments = (offsetAndFlags & 0x0001) != 0;
      // An atomic fragment (RFC 6946) is a whole packet.
      if (offset == 0 && !moreFragments) continue;
      if (state.reassembled) return Stop(state, FrameKind::Malformed);
      if (FollowedProtocol(nextHeader) == nullptr) return Stop(state, FrameKind::NotUdp);
      return Fragment(state, {6, {}, {}, identification, nextHeader, offset, moreFragments, payload.RemainingBytes(),
                              cut});
    } else {
      break;
    }
  }
  const IpProtocolRow* row = FollowedProtocol(nextHeader);
  if (row == nullptr) return Stop(state, FrameKind::NotUdp);
  // What the payload length leaves after the extension headers.
  const std::size_t extensionBytes = withExtensions - payload.Remaining();
  state.ipPayloadBytes = state.ipPayloadBytes > extensionBytes ? state.ipPayloadBytes - extensionBytes : 0;
  return EnterIpPayload(state, *row, 6, bytes, payload);
}

Layer ReadIpv6(ByteReader& bytes, ParseState& state) {
  const auto first = bytes.PeekU8();
  if (!first) return Stop(state, FrameKind::Truncated);
  if ((*first >> 4) != 6) return Stop(state, FrameKind::Malformed);
  ByteCursor header(bytes);
  header.Skip(4);
  const std::uint16_t payloadLength = header.U16();
  const std::uint8_t nextHeader = header.U8();
  header.Skip(1);
  const auto source = header.Bytes(16);
  const auto destination = header.Bytes(16);
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  SetAddresses(state, 6, source, destination);
  state.ipPayloadBytes = payloadLength;
  // A payload length of 0 announces a jumbogram (or an offloaded packet):
  // the captured bytes bound it.
  const std::size_t available = bytes.Remaining() - kIpv6HeaderBytes;
  const std::size_t payloadBytes = payloadLength == 0 ? available : std::min<std::size_t>(payloadLength, available);
  ByteReader rest = header.Reader();
  return Ipv6Payload(state, nextHeader, bytes, rest.SubUpTo(payloadBytes), payloadLength > available);
}

// --- Tunnels -------------------------------------------------------------------

// GRE (RFC 2784, with the key and sequence number of RFC 2890): the
// checksum, key and sequence number each present by their flag.
Layer ReadGre(ByteReader& bytes, ParseState& state) {
  constexpr std::uint16_t kChecksumPresent = 0x8000;
  constexpr std::uint16_t kRoutingPresent = 0x4000;
  constexpr std::uint16_t kKeyPresent = 0x2000;
  constexpr std::uint16_t kSequencePresent = 0x1000;
  constexpr std::uint16_t kVersion = 0x0007;
  ByteCursor header(bytes);
  const std::uint16_t flags = header.U16();
  const std::uint16_t protocolType = header.U16();
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  // Version 1 is PPTP's, carrying PPP; source routing went with RFC 1701.
  if ((flags & kVersion) != 0 || (flags & kRoutingPresent) != 0) return Stop(state, FrameKind::NotUdp);
  const bool sequenced = (flags & kSequencePresent) != 0;
  constexpr std::size_t kFieldBytes = 4;
  for (const bool present : {(flags & kChecksumPresent) != 0, (flags & kKeyPresent) != 0, sequenced}) {
    if (present) header.Skip(kFieldBytes);
  }
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);

  if (protocolType == kGreErspan && !sequenced) {
    if (!EnterTunnel(state, Encapsulation::ErspanTypeI)) return Layer::Stop;
    return Next(bytes, Layer::Ethernet, header.Reader());
  }
  for (const GreRow& row : kGreTypes) {
    if (row.protocolType != protocolType) continue;
    if (!EnterTunnel(state, row.tunnel)) return Layer::Stop;
    return Next(bytes, row.layer, header.Reader());
  }
  const Layer inner = AfterEtherType(state, protocolType, bytes, header.Reader());
  if (inner == Layer::Stop || !EnterTunnel(state, Encapsulation::Gre)) return Layer::Stop;
  return inner;
}

// ERSPAN type II: version, VLAN, class of service, session and index in
// eight bytes, then the mirrored Ethernet frame.
Layer ReadErspanTypeII(ByteReader& bytes, ParseState& state) {
  if (!bytes.Skip(8)) return Stop(state, FrameKind::Truncated);
  return Layer::Ethernet;
}

// ERSPAN type III: twelve bytes, eight more of platform-specific subheader
// when its O flag is set; the frame type says Ethernet (0) or IP (2).
Layer ReadErspanTypeIII(ByteReader& bytes, ParseState& state) {
  constexpr unsigned kFrameTypeEthernet = 0;
  constexpr unsigned kFrameTypeIp = 2;
  ByteCursor header(bytes);
  header.Skip(10);
  const std::uint16_t flags = header.U16();
  if ((flags & 0x0001) != 0) header.Skip(8);
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  const unsigned frameType = (flags >> 10) & 0x1F;
  if (frameType == kFrameTypeEthernet) return Next(bytes, Layer::Ethernet, header.Reader());
  if (frameType == kFrameTypeIp) return Next(bytes, ByVersionNibble(state, header.Reader()), header.Reader());
  return Stop(state, FrameKind::NotUdp);
}

// An MPLS label stack down to its bottom entry, then IP as its version
// nibble says. Each entry is four bytes, so the loop advances.
Layer ReadMpls(ByteReader& bytes, ParseState& state) {
  constexpr std::uint32_t kBottomOfStack = 0x100;
  if (!EnterTunnel(state, Encapsulation::Mpls)) return Layer::Stop;
  for (;;) {
    const auto entry = bytes.U32();
    if (!entry) return Stop(state, FrameKind::Truncated);
    if ((*entry & kBottomOfStack) != 0) break;
  }
  return ByVersionNibble(state, bytes);
}

// A PPPoE session frame (RFC 2516): version and type, code 0, session, the
// length of the PPP frame, then PPP's protocol field.
Layer ReadPppoeSession(ByteReader& bytes, ParseState& state) {
  constexpr std::uint8_t kVersionAndType = 0x11;
  constexpr std::uint16_t kPppIpv4 = 0x0021;
  constexpr std::uint16_t kPppIpv6 = 0x0057;
  ByteCursor header(bytes);
  const std::uint8_t versionAndType = header.U8();
  const std::uint8_t code = header.U8();
  header.Skip(2);
  const std::uint16_t length = header.U16();
  const std::uint16_t protocol = header.U16();
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  if (versionAndType != kVersionAndType || code != 0 || length < 2) return Stop(state, FrameKind::NotUdp);
  if (!EnterTunnel(state, Encapsulation::Pppoe)) return Layer::Stop;
  ByteReader rest = header.Reader();
  const ByteReader frame = rest.SubUpTo(length - 2u);
  if (protocol == kPppIpv4) return Next(bytes, Layer::Ipv4, frame);
  if (protocol == kPppIpv6) return Next(bytes, Layer::Ipv6, frame);
  return Stop(state, FrameKind::NotUdp);
}

// The UDP header; VXLAN's port leads on to its header, any other ends the
// parse with the datagram.
Layer ReadUdp(ByteReader& bytes, ParseState& state) {
  ByteCursor header(bytes);
  const std::uint16_t sourcePort = header.U16();
  const std::uint16_t destinationPort = header.U16();
  const std::uint16_t length = header.U16();
  header.Skip(2);
  if (!header.Ok()) return Stop(state, FrameKind::Truncated);
  ByteReader rest = header.Reader();
  // A UDP length below its own header (0 marks an IPv6 jumbogram) says
  // nothing useful: the IP layer's length bounds the payload instead.
  const std::size_t claimed = length >= kUdpHeaderBytes ? length - kUdpHeaderBytes : rest.Remaining();
  const ByteReader payload = rest.SubUpTo(claimed);
  if (sourcePort == kVxlanPort || destinationPort == kVxlanPort) return Next(bytes, Layer::Vxlan, payload);

  Datagram& datagram = state.parsed.datagram;
  datagram.sourcePort = sourcePort;
  datagram.destinationPort = destinationPort;
  datagram.pluginSourcePort = sourcePort;
  datagram.pluginDestinationPort = destinationPort;
  datagram.payload = payload.RemainingBytes();
  datagram.truncated = payload.Remaining() < claimed;
  const std::size_t ipGives = state.ipPayloadBytes;
  datagram.wireBytes = length >= kUdpHeaderBytes ? claimed
                       : ipGives >= kUdpHeaderBytes ? ipGives - kUdpHeaderBytes
                                                    : payload.Remaining();
  if (ipGives >= kUdpHeaderBytes && length != ipGives) {
    datagram.lengthMismatch = Datagram::LengthMismatch{length, static_cast<std::uint32_t>(ipGives)};
  }
  return Stop(state, FrameKind::Datagram);
}

// VXLAN (RFC 7348): flags, reserved bytes and the network identifier in
// eight bytes, then an Ethernet frame.
Layer ReadVxlan(ByteReader& bytes, ParseState& state) {
  if (!EnterTunnel(state, Encapsulation::Vxlan)) return Layer::Stop;
  if (!bytes.Skip(8)) return Stop(state, FrameKind::Truncated);
  return Layer::Ethernet;
}

using Reader = Layer (*)(ByteReader& bytes, ParseState& state);

// In the order of Layer.
constexpr Reader kReaders[] = {
    ReadEthernet, ReadVlanTag,  ReadLinuxCooked,  ReadLinuxCookedVersion2, ReadRawIp,
    ReadBsdLoopbackHostOrder,   ReadBsdLoopbackNetworkOrder, ReadIpv4,     ReadIpv6,
    ReadGre,      ReadErspanTypeII, ReadErspanTypeIII, ReadMpls,          ReadPppoeSession,
    ReadUdp,      ReadVxlan,
};
static_assert(std::size(kReaders) == static_cast<std::size_t>(Layer::Stop));

// A datagram as Datagram{} makes it, but for the tunnels past the count,
// which no one reads: the parse writes into the reader's own ParsedFrame
// frame after frame, and clearing its eight tunnels every time (and
// copying them out) was most of what parsing an untunnelled frame cost.
void Clear(Datagram& datagram) noexcept {
  datagram.source = {};
  datagram.destination = {};
  datagram.sourcePort = 0;
  datagram.destinationPort = 0;
  datagram.pluginSourcePort = 0;
  datagram.pluginDestinationPort = 0;
  datagram.payload = {};
  datagram.wireBytes = 0;
  datagram.truncated = false;
  datagram.lengthMismatch.reset();
  datagram.path.count = 0;
  datagram.reassembledFrom = 0;
}

void Walk(ParseState& state, Layer layer, ByteReader bytes) noexcept {
  while (layer != Layer::Stop) layer = kReaders[static_cast<std::size_t>(layer)](bytes, state);
  if (state.parsed.kind != FrameKind::Datagram && state.parsed.kind != FrameKind::Fragment) {
    Clear(state.parsed.datagram);
  }
}

}  // namespace

std::string IpAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(version == 6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) return "?";
  return text;
}

const char* EncapsulationName(Encapsulation encapsulation) noexcept {
  return kEncapsulationNames[static_cast<std::size_t>(encapsulation)];
}

bool IsSupportedLinkType(int dataLinkType) noexcept {
  return std::any_of(std::begin(kLinks), std::end(kLinks),
                     [&](const LinkRow& row) { return row.dataLinkType == dataLinkType; });
}

void ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame, ParsedFrame& parsed) noexcept {
  parsed.kind = FrameKind::NotUdp;
  Clear(parsed.datagram);
  ParseState state{parsed};
  const auto link = std::find_if(std::begin(kLinks), std::end(kLinks),
                                 [&](const LinkRow& row) { return row.dataLinkType == dataLinkType; });
  Walk(state, link != std::end(kLinks) ? link->layer : Stop(state, FrameKind::NotUdp), ByteReader(frame));
}

ParsedFrame ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame) noexcept {
  ParsedFrame parsed;
  ParseFrame(dataLinkType, frame, parsed);
  return parsed;
}

ParsedFrame ParseReassembled(const ParsedFrame& lastFragment, std::span<const std::uint8_t> payload) noexcept {
  ParsedFrame parsed;
  parsed.datagram = lastFragment.datagram;
  ParseState state{parsed};
  state.reassembled = true;
  const IpFragment& fragment = lastFragment.fragment;
  ByteReader bytes(payload);
  if (fragment.version == 6) {
    const Layer next = Ipv6Payload(state, fragment.protocol, bytes, bytes, false);
    Walk(state, next, bytes);
  } else if (const IpProtocolRow* row = FollowedProtocol(fragment.protocol)) {
    const Layer next = EnterIpPayload(state, *row, 4, bytes, bytes);
    Walk(state, next, bytes);
  } else {
    Walk(state, Stop(state, FrameKind::NotUdp), bytes);
  }
  return parsed;
}

}  // namespace qvanalyze
