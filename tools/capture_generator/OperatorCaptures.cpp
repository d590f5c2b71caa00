/*
 * Derives test captures from one source, the IPv4 packets of the "sessions" capture.
 * SessionPackets makes that capture afresh and strips the Ethernet headers; a generator then
 * rewrites or wraps the bare packets, and At puts the original time on the resulting frame. The
 * wrapping helpers take and return whole byte strings, so a tunnel is written as nested calls,
 * with the innermost call building the innermost header. UnfinishedFragments is the exception: it
 * makes its own datagrams. Packets are read at fixed offsets throughout, which assumes a 20-byte
 * IPv4 header without options, followed by UDP.
 */
#include "tools/capture_generator/OperatorCaptures.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tools/capture_generator/Endpoints.h"
#include "tools/capture_generator/Packets.h"

namespace qvgen {

namespace {

constexpr std::size_t kEthernetHeaderBytes = 14;
constexpr std::size_t kIpv4HeaderBytes = 20;
constexpr std::size_t kUdpHeaderBytes = 8;
constexpr int kRotatedParts = 3;

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;
constexpr std::uint16_t kEtherTypeMpls = 0x8847;
constexpr std::uint16_t kEtherTypePppoeSession = 0x8864;
constexpr std::uint16_t kGreBridgedEthernet = 0x6558;
constexpr std::uint16_t kGreErspan = 0x88BE;
constexpr std::uint16_t kGreErspanTypeIII = 0x22EB;
constexpr std::uint8_t kProtocolIpv4 = 4;
constexpr std::uint8_t kProtocolIpv6 = 41;
constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint8_t kProtocolGre = 47;
constexpr std::uint16_t kVxlanPort = 4789;

// The tunnel end points: a router pair on each network.
const Node kTunnelEntry{Ipv4Address(203, 0, 113, 10), DocumentationIpv6(9, 0x10), 0x40};
const Node kTunnelExit{Ipv4Address(203, 0, 113, 20), DocumentationIpv6(9, 0x20), 0x41};

// The sessions capture's frames, with their IP packets unframed.
struct TimedPacket {
  std::int64_t seconds;
  std::int32_t microseconds;
  Bytes packet;
};

// Asks for Pcap whatever format the caller wants, because only the packets and times are used.
// Cutting a fixed 14 bytes relies on the sessions capture being untagged Ethernet; a VLAN tag
// there would leave its bytes in front of the IP header. A missing capture is a programming error,
// hence logic_error.
std::vector<TimedPacket> SessionPackets() {
  const NamedCapture* sessions = FindCapture("sessions");
  if (sessions == nullptr) throw std::logic_error("no sessions capture");
  std::vector<TimedPacket> packets;
  for (const CaptureFrame& frame : sessions->make(FileFormat::Pcap).frames) {
    packets.push_back({frame.seconds, frame.microseconds,
                       Bytes(frame.bytes.begin() + kEthernetHeaderBytes, frame.bytes.end())});
  }
  return packets;
}

// Takes only the time from `timed`; its packet is ignored and may be empty. The wire length equals
// the stored length, so frames count as captured whole.
CaptureFrame At(const TimedPacket& timed, Bytes bytes) {
  CaptureFrame frame;
  frame.seconds = timed.seconds;
  frame.microseconds = timed.microseconds;
  // Read the size before the move below, which empties `bytes`.
  frame.wireLength = static_cast<std::uint32_t>(bytes.size());
  frame.bytes = std::move(bytes);
  return frame;
}

// Indexed by part number less one in RotatedPart and by pcapng interface number in
// MixedLinksCapture, so a change of order alters both.
constexpr Link kRotatedLinks[kRotatedParts] = {Link::Ethernet, Link::RawIp, Link::LinuxCooked};

// The ones' complement sum of big-endian 16-bit words used by IPv4 and GRE; an odd last byte
// counts as the high half of a word. Carries are folded back in before the complement: 0xFFFF +
// 0x0002 = 0x10001 folds to 0x0002 and gives 0xFFFD. The checksum field inside `bytes` must be
// zero when this runs, or its old value is summed too.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t index = 0; index < bytes.size(); index += 2) {
    sum += static_cast<std::uint32_t>(bytes[index]) << 8 | (index + 1 < bytes.size() ? bytes[index + 1] : 0u);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Wraps `payload` in a 20-byte header from tunnel entry to exit: 0x45 is version 4 with five
// 32-bit words, 0x4000 is Don't Fragment. The identification is the same in each packet, which
// does no harm while none of them is fragmented. The total length is 16 bits, so the payload can
// be at most 65,515 bytes.
Bytes Ipv4Carrying(std::uint8_t protocol, const Bytes& payload) {
  ByteWriter packet;
  packet.U8(0x45).U8(0).U16(static_cast<unsigned>(kIpv4HeaderBytes + payload.size())).U16(0x7100).U16(0x4000);
  packet.U8(64).U8(protocol).U16(0).U32(kTunnelEntry.ipv4).U32(kTunnelExit.ipv4);
  // The IPv4 checksum covers the header alone, so it is patched in before the payload is appended.
  packet.PatchU16(10, InternetChecksum(packet.View()));
  packet.Append(payload);
  return packet.Take();
}

Bytes Ipv6Carrying(std::uint8_t nextHeader, const Bytes& payload) {
  ByteWriter packet;
  // Unlike the IPv4 total length, the IPv6 payload length leaves out the 40-byte fixed header, and
  // there is no header checksum to fill in.
  packet.U32(0x60000000).U16(static_cast<unsigned>(payload.size())).U8(nextHeader).U8(64);
  packet.Append(kTunnelEntry.ipv6).Append(kTunnelExit.ipv6).Append(payload);
  return packet.Take();
}

// The same datagram over IPv6 between the same hosts' IPv6 addresses.
Bytes AsIpv6(const Bytes& ipv4Packet) {
  // Ports are the first four bytes after the 20-byte IPv4 header. Only they and the UDP payload
  // are kept; the UDP header is built anew, because its checksum also covers the IP addresses and
  // these change.
  const auto sourcePort = static_cast<std::uint16_t>(ipv4Packet[20] << 8 | ipv4Packet[21]);
  const auto destinationPort = static_cast<std::uint16_t>(ipv4Packet[22] << 8 | ipv4Packet[23]);
  const Bytes payload(ipv4Packet.begin() + kIpv4HeaderBytes + kUdpHeaderBytes, ipv4Packet.end());
  return UdpOverIpv6(kPcf, kFirstPdsn, sourcePort, destinationPort, payload, {});
}

// The destination address comes first on the wire, so the tunnel exit precedes the entry:
// 02:00:5E:00:00:41, then 02:00:5E:00:00:40. The leading 02 marks the addresses as locally
// administered.
Bytes Ethernet(std::uint16_t etherType, const Bytes& payload) {
  ByteWriter frame;
  frame.U16(0x0200).U32(0x5E000000u | kTunnelExit.macSuffix).U16(0x0200).U32(0x5E000000u | kTunnelEntry.macSuffix);
  frame.U16(etherType).Append(payload);
  return frame.Take();
}

// Picks the EtherType from the version nibble, so callers can pass either IP version: a first byte
// of 0x60 gives 6, 0x45 gives 4. An empty packet makes at() throw.
Bytes EthernetOfIp(const Bytes& packet) {
  return Ethernet((packet.at(0) >> 4) == 6 ? kEtherTypeIpv6 : kEtherTypeIpv4, packet);
}

// An unset optional leaves out both the flag and the field, so a key or sequence number of 0 is
// still sent. Callers initialise by position: checksum, key, sequence.
struct GreOptions {
  bool checksum = false;
  std::optional<std::uint32_t> key;
  std::optional<std::uint32_t> sequence;
};

// GRE (RFC 2784 and 2890) with the options asked for, the checksum over
// the whole GRE packet.
Bytes Gre(std::uint16_t protocolType, const Bytes& payload, const GreOptions& options = {}) {
  ByteWriter gre;
  // The flag bits tell the receiver which optional fields follow, so they must agree with the
  // writes below; all three together give 0xB000.
  const unsigned flags = (options.checksum ? 0x8000u : 0u) | (options.key ? 0x2000u : 0u) |
                         (options.sequence ? 0x1000u : 0u);
  gre.U16(flags).U16(protocolType);
  // The field order checksum, key, sequence is fixed by the standard. The checksum takes 16 bits
  // and is followed by 16 reserved bits, so it occupies four bytes.
  if (options.checksum) gre.U16(0).U16(0);
  if (options.key) gre.U32(*options.key);
  if (options.sequence) gre.U32(*options.sequence);
  gre.Append(payload);
  // Patched last because the sum includes the payload; offset 4 is just past the flags and
  // protocol type, and still holds zero here.
  if (options.checksum) gre.PatchU16(4, InternetChecksum(gre.View()));
  return gre.Take();
}

// ERSPAN type II: version 1, VLAN 0, class of service 0, session 5.
Bytes ErspanTypeII(const Bytes& mirrored) {
  ByteWriter header;
  // The version sits in the top four bits of the first word. The header is eight bytes, after
  // which the mirrored Ethernet frame starts.
  header.U16(0x1000).U16(0x0005).U32(0x00000007).Append(mirrored);
  return header.Take();
}

// ERSPAN type III: version 2, session 6, a timestamp, frame type Ethernet,
// and the platform-specific subheader its O flag announces.
Bytes ErspanTypeIII(const Bytes& mirrored) {
  ByteWriter header;
  // Twelve bytes of header, whose last bit is the O flag, then the eight-byte subheader on the
  // next line. Flag and subheader belong together: with only one of them a reader would look for
  // the mirrored frame eight bytes off.
  header.U16(0x2000).U16(0x0006).U32(0x12345678).U16(0).U16(0x0001);
  header.U32(0x08000000).U32(0x00000000).Append(mirrored);
  return header.Take();
}

Bytes MplsStack(const Bytes& packet) {
  ByteWriter stack;
  // An entry is a 20-bit label, three class bits, the bottom-of-stack bit 0x100 and an 8-bit TTL.
  // Label 1000 becomes 0x003E8040, and label 2000, the last, 0x007D0140. No field names the
  // payload type, so a reader has to tell it from the first nibble of the packet.
  stack.U32(1000u << 12 | 64).U32(2000u << 12 | 0x100 | 64).Append(packet);
  return stack.Take();
}

// Returns a UDP datagram without an IP header; the caller adds one with kProtocolUdp. The UDP
// length counts both eight-byte headers, UDP and VXLAN, and the zero checksum means none was
// computed, which IPv4 permits.
Bytes VxlanInUdp(const Bytes& innerFrame) {
  ByteWriter udp;
  udp.U16(49999).U16(kVxlanPort).U16(static_cast<unsigned>(kUdpHeaderBytes + 8 + innerFrame.size())).U16(0);
  // Flag 0x08 says the network identifier is valid. The identifier fills the upper 24 bits of the
  // last word, so 42 is written as 0x00002A00.
  udp.U8(0x08).U8(0).U16(0).U32(42u << 8).Append(innerFrame);
  return udp.Take();
}

Bytes PppoeSession(const Bytes& packet) {
  ByteWriter pppoe;
  // The length counts the two-byte PPP protocol field as well as the packet, hence the 2. Protocol
  // 0x0021 is IPv4, so an IPv6 packet must not be passed here.
  pppoe.U8(0x11).U8(0).U16(0x2a2a).U16(static_cast<unsigned>(2 + packet.size())).U16(0x0021).Append(packet);
  return pppoe.Take();
}

// Linux cooked capture holding an 802.1Q tag before the IP packet.
Bytes LinuxCookedWithVlanTag(const Bytes& packet) {
  ByteWriter frame;
  // The cooked header is 16 bytes: packet type, hardware type, address length, the six-byte
  // address padded to eight, and the protocol. That protocol is the VLAN EtherType, so the tag's
  // remaining four bytes, VLAN 100 and the IPv4 EtherType, come next.
  frame.U16(0).U16(1).U16(6).U16(0x0200).U32(0x5E000000u | kTunnelEntry.macSuffix).U16(0).U16(kEtherTypeVlan);
  frame.U16(100).U16(kEtherTypeIpv4).Append(packet);
  return frame.Take();
}

// The link type goes into the file's settings and must match the outermost header that `frame`
// writes. Rows without a sequence field ignore `sequence`. Plain function pointers suffice because
// the lambdas capture nothing.
struct TunnelFraming {
  int dataLinkType;
  Bytes (*frame)(const Bytes& ipv4Packet, std::uint32_t sequence);
};

// One row per tunnel, in the order of TunnelCase.
const TunnelFraming kTunnelFramings[] = {
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) {
       return EthernetOfIp(Ipv4Carrying(kProtocolGre, Gre(kEtherTypeIpv4, packet)));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t sequence) {
       return EthernetOfIp(Ipv4Carrying(kProtocolGre, Gre(kEtherTypeIpv4, packet, {true, 0xA4C1, sequence})));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) {
       // Key 7 with the empty braces leaving the sequence number unset. Bridged GRE carries a
       // whole Ethernet frame, so the packet is framed before it is wrapped.
       return EthernetOfIp(Ipv4Carrying(kProtocolGre, Gre(kGreBridgedEthernet, EthernetOfIp(packet), {false, 7, {}})));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) {
       return EthernetOfIp(Ipv4Carrying(kProtocolGre, Gre(kGreErspan, EthernetOfIp(packet))));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t sequence) {
       return EthernetOfIp(
           Ipv4Carrying(kProtocolGre, Gre(kGreErspan, ErspanTypeII(EthernetOfIp(packet)), {false, {}, sequence})));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t sequence) {
       return EthernetOfIp(Ipv4Carrying(
           kProtocolGre, Gre(kGreErspanTypeIII, ErspanTypeIII(EthernetOfIp(packet)), {false, {}, sequence})));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) { return EthernetOfIp(Ipv4Carrying(kProtocolIpv4, packet)); }},
    {DLT_EN10MB,
     [](const Bytes& packet, std::uint32_t) { return EthernetOfIp(Ipv4Carrying(kProtocolIpv6, AsIpv6(packet))); }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) { return EthernetOfIp(Ipv6Carrying(kProtocolIpv4, packet)); }},
    {DLT_EN10MB,
     [](const Bytes& packet, std::uint32_t) { return EthernetOfIp(Ipv6Carrying(kProtocolIpv6, AsIpv6(packet))); }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) { return Ethernet(kEtherTypeMpls, MplsStack(packet)); }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) {
       return EthernetOfIp(Ipv4Carrying(kProtocolUdp, VxlanInUdp(EthernetOfIp(packet))));
     }},
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) { return Ethernet(kEtherTypePppoeSession, PppoeSession(packet)); }},
    {DLT_LINUX_SLL, [](const Bytes& packet, std::uint32_t) { return LinuxCookedWithVlanTag(packet); }},
    // VXLAN inside MPLS inside GRE: three tunnels deep.
    {DLT_EN10MB, [](const Bytes& packet, std::uint32_t) {
       // Adds 96 bytes from the outside in: Ethernet 14, IPv4 20, GRE 4, MPLS 8, IPv4 20, UDP and
       // VXLAN 16, Ethernet 14. A 100-byte packet becomes a 196-byte frame.
       return EthernetOfIp(Ipv4Carrying(
           kProtocolGre, Gre(kEtherTypeMpls, MplsStack(Ipv4Carrying(kProtocolUdp, VxlanInUdp(EthernetOfIp(packet)))))));
     }},
};
// Catches a tunnel added to the enum without a row, provided Nested stays the last enumerator. Two
// swapped rows would still pass.
static_assert(std::size(kTunnelFramings) == static_cast<std::size_t>(TunnelCase::Nested) + 1);

// Must be a multiple of 8, since fragment offsets count eight-byte units.
constexpr std::size_t kFragmentBytes = 48;
constexpr std::uint8_t kNextFragment = 44;

// A half-open byte range [begin, end) of the IP payload, not counting the IP header. `begin` must
// be a multiple of 8, and so must `end` while `more` is set.
struct FragmentPiece {
  std::size_t begin;
  std::size_t end;
  bool more;
};

// IPv4 fragments of `packet`: each piece of its payload behind a copy of
// its header with the offset, flag, length and checksum of the piece.
Bytes Ipv4Fragment(const Bytes& packet, const FragmentPiece& piece) {
  ByteWriter fragment;
  // The copied header keeps its identification, which is what lets a receiver group the fragments
  // of one datagram.
  fragment.Append(std::span(packet).first(kIpv4HeaderBytes));
  fragment.PatchU16(2, static_cast<unsigned>(kIpv4HeaderBytes + piece.end - piece.begin));
  // Writes the whole flags and offset word, so a Don't Fragment bit in the original is dropped.
  // The piece from 48 to 96 with more to come gives 0x2000 | 6 = 0x2006.
  fragment.PatchU16(6, static_cast<unsigned>((piece.more ? 0x2000u : 0u) | piece.begin / 8));
  // The copied checksum has to be cleared first, or it would be summed into the new one. The
  // payload is appended only afterwards, as the sum covers the header alone.
  fragment.PatchU16(10, 0);
  fragment.PatchU16(10, InternetChecksum(fragment.View()));
  fragment.Append(std::span(packet).subspan(kIpv4HeaderBytes + piece.begin, piece.end - piece.begin));
  return fragment.Take();
}

// The same for an IPv6 packet without extension headers: a Fragment header
// between the fixed header and the piece.
Bytes Ipv6Fragment(const Bytes& packet, const FragmentPiece& piece, std::uint32_t identification) {
  constexpr std::size_t kHeaderBytes = 40;
  ByteWriter fragment;
  fragment.Append(std::span(packet).first(kHeaderBytes));
  // The eight bytes are the Fragment header, which counts as payload in IPv6.
  fragment.PatchU16(4, static_cast<unsigned>(8 + piece.end - piece.begin));
  fragment.PatchU8(6, kNextFragment);
  // The next header value is read from `packet`, because the copy in `fragment` has just been
  // overwritten with 44. The offset needs no division here: it occupies the upper 13 bits of the
  // field, so a byte offset that is a multiple of 8 is already in place. Offset 48 with more to
  // come is 0x31.
  fragment.U8(packet[6]).U8(0).U16(static_cast<unsigned>(piece.begin | (piece.more ? 1u : 0u))).U32(identification);
  fragment.Append(std::span(packet).subspan(kHeaderBytes + piece.begin, piece.end - piece.begin));
  return fragment.Take();
}

// Cuts the payload into 48-byte pieces, the last possibly shorter and without the more flag: 100
// bytes give 0-48, 48-96 and 96-100. An empty payload gives no pieces, which Arranged cannot take
// in its overlapping and missing cases.
std::vector<FragmentPiece> Pieces(std::size_t payloadBytes) {
  std::vector<FragmentPiece> pieces;
  for (std::size_t begin = 0; begin < payloadBytes; begin += kFragmentBytes) {
    const std::size_t end = std::min(payloadBytes, begin + kFragmentBytes);
    pieces.push_back({begin, end, end < payloadBytes});
  }
  return pieces;
}

// The pieces as `kCase` sends them, for the `index`th datagram.
std::vector<FragmentPiece> Arranged(FragmentCase kase, std::vector<FragmentPiece> pieces, std::size_t index) {
  switch (kase) {
    case FragmentCase::Ipv4Reversed:
    case FragmentCase::Ipv6Reversed: std::reverse(pieces.begin(), pieces.end()); break;
    case FragmentCase::Ipv4Overlapping: {
      // Each piece but the last once more, stretched 8 bytes into the next
      // with the same bytes where the next is longer, and the first piece
      // twice.
      std::vector<FragmentPiece> overlapping = {pieces.front()};
      // For pieces 0-48, 48-96 and 96-100 the result is 0-48, 0-48, 0-56, 48-96, 96-100. The
      // second piece is not stretched because the last has only four bytes. The test is strictly
      // above 8 so that a stretched piece, which has the more flag set, never reaches the end of
      // the payload.
      for (std::size_t piece = 0; piece + 1 < pieces.size(); ++piece) {
        overlapping.push_back(pieces[piece]);
        if (pieces[piece + 1].end - pieces[piece + 1].begin > 8) {
          overlapping.push_back({pieces[piece].begin, pieces[piece].end + 8, true});
        }
      }
      overlapping.push_back(pieces.back());
      return overlapping;
    }
    case FragmentCase::Ipv4Missing:
      // Datagrams 0, 2, 4 and so on lose their second piece and can't be reassembled. Needs at
      // least two pieces, so a payload above 48 bytes.
      if (index % 2 == 0) pieces.erase(pieces.begin() + 1);
      break;
    case FragmentCase::Ipv6Overlapping:
      // Puts 40-56 between 0-48 and 48-96, overlapping both with the same bytes. The payload must
      // be at least 56 bytes long for the piece to exist. IPv6 receivers are required to discard a
      // datagram with overlapping fragments.
      if (index % 2 == 0) pieces.insert(pieces.begin() + 1, {pieces[0].end - 8, pieces[0].end + 8, true});
      break;
    default: break;
  }
  return pieces;
}

// FragmentCapture uses this to choose the conversion, the header length and the fragment function,
// so a new IPv6 case must be added here or it is cut up as IPv4.
bool IsIpv6(FragmentCase kase) {
  return kase == FragmentCase::Ipv6InOrder || kase == FragmentCase::Ipv6Reversed ||
         kase == FragmentCase::Ipv6Overlapping;
}

// A stream of first fragments that are never followed: what a capture of a
// lossy link or a flood of fragments leaves to hold.
Capture UnfinishedFragments(FileFormat format) {
  constexpr std::size_t kDatagrams = 2000;
  constexpr std::size_t kFirstPieceBytes = 1400;
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DLT_EN10MB;
  // With the UDP header the IP payload is 1,508 bytes, so 108 bytes of each datagram are never
  // sent. The first piece's 1,400 is a multiple of 8, as the more flag requires.
  const Bytes payload(kFirstPieceBytes + 100, 0x5A);
  for (std::size_t index = 0; index < kDatagrams; ++index) {
    // The index serves as IP identification, so a receiver has to hold 2,000 separate datagrams
    // instead of merging them.
    const Bytes packet = UdpOverIpv4(kPcf, kFirstPdsn, kA11Port, kA11Port, payload, static_cast<std::uint16_t>(index));
    // Spaced 100 microseconds apart, the last at 199,900. The count can grow to 10,000 before the
    // microseconds pass a full second.
    const TimedPacket timed{kCaptureStart, static_cast<std::int32_t>(index * 100), {}};
    capture.frames.push_back(At(timed, EthernetOfIp(Ipv4Fragment(packet, {0, kFirstPieceBytes, true}))));
  }
  return capture;
}

}  // namespace

// Sends each session packet as fragments: convert to IPv6 if the case asks for it, cut with
// Pieces, reorder with Arranged, then build and frame each piece. Unfinished branches off at
// compile time because it doesn't use the session packets.
template <FragmentCase kCase>
Capture FragmentCapture(FileFormat format) {
  if constexpr (kCase == FragmentCase::Unfinished) {
    return UnfinishedFragments(format);
  } else {
    Capture capture;
    capture.settings.format = format;
    capture.settings.dataLinkType = DLT_EN10MB;
    std::size_t index = 0;
    for (const TimedPacket& timed : SessionPackets()) {
      const Bytes packet = IsIpv6(kCase) ? AsIpv6(timed.packet) : timed.packet;
      const std::size_t headerBytes = IsIpv6(kCase) ? 40 : kIpv4HeaderBytes;
      // Used for IPv6 only, where the fixed header has no identification; IPv4 fragments keep the
      // one in the packet's header.
      const auto identification = static_cast<std::uint32_t>(0x5100 + index);
      TimedPacket at = timed;
      for (const FragmentPiece& piece : Arranged(kCase, Pieces(packet.size() - headerBytes), index)) {
        const Bytes fragment = IsIpv6(kCase) ? Ipv6Fragment(packet, piece, identification) : Ipv4Fragment(packet, piece);
        capture.frames.push_back(At(at, EthernetOfIp(fragment)));
        // Steps the time by one microsecond per fragment, so the arranged order is also the order
        // of the timestamps.
        ++at.microseconds;
      }
      ++index;
    }
    return capture;
  }
}

// The header only declares the template, so a case can be linked from elsewhere only if it is
// instantiated here. A new FragmentCase needs a line of its own; the same goes for the RotatedPart
// and TunnelCapture lists below.
template Capture FragmentCapture<FragmentCase::Ipv4InOrder>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv4Reversed>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv4Overlapping>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv4Missing>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv6InOrder>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv6Reversed>(FileFormat);
template Capture FragmentCapture<FragmentCase::Ipv6Overlapping>(FileFormat);
template Capture FragmentCapture<FragmentCase::Unfinished>(FileFormat);

template <int kPart>
Capture RotatedPart(FileFormat format) {
  static_assert(kPart >= 1 && kPart <= kRotatedParts);
  const std::vector<TimedPacket> packets = SessionPackets();
  // Multiplying before dividing makes one part end where the next begins, with no packet lost or
  // repeated: ten packets split into 0-3, 3-6 and 6-10.
  const std::size_t begin = packets.size() * (kPart - 1) / kRotatedParts;
  const std::size_t end = packets.size() * kPart / kRotatedParts;
  const Link link = kRotatedLinks[kPart - 1];
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DataLinkType(link);
  for (std::size_t index = begin; index < end; ++index) {
    capture.frames.push_back(At(packets[index], Frame(link, kPcf, kFirstPdsn, packets[index].packet)));
  }
  return capture;
}

// Ignores the requested format, because a classic pcap file has a single link type and only pcapng
// can describe several interfaces.
Capture MixedLinksCapture(FileFormat) {
  Capture capture;
  capture.settings.format = FileFormat::Pcapng;
  capture.settings.dataLinkType = DataLinkType(kRotatedLinks[0]);
  capture.settings.nanosecondTimestamps = true;
  // Starts at 1 because interface 0 is already described by dataLinkType. The interfaces must be
  // listed in the order of kRotatedLinks, as the frames below use one number for both.
  for (std::size_t link = 1; link < kRotatedParts; ++link) {
    capture.settings.moreInterfaces.push_back(DataLinkType(kRotatedLinks[link]));
  }
  std::uint32_t interface = 0;
  for (const TimedPacket& timed : SessionPackets()) {
    CaptureFrame frame = At(timed, Frame(kRotatedLinks[interface], kPcf, kFirstPdsn, timed.packet));
    frame.interface = interface;
    capture.frames.push_back(std::move(frame));
    interface = (interface + 1) % kRotatedParts;
  }
  return capture;
}

Capture OtherPortsCapture(FileFormat format) {
  constexpr std::pair<std::uint16_t, std::uint16_t> kMoved[] = {{kA11Port, 6990}, {kMobileIpPort, 4340}};
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DLT_EN10MB;
  for (TimedPacket timed : SessionPackets()) {
    ByteWriter packet;
    packet.Append(timed.packet);
    // Offsets 20 and 22, the UDP source and destination ports. Both are checked, so requests and
    // replies move alike.
    for (const std::size_t field : {kIpv4HeaderBytes, kIpv4HeaderBytes + 2}) {
      // Read from the untouched packet, not the patched copy, so a port that has been moved is
      // never matched again.
      const auto port = static_cast<std::uint16_t>(timed.packet[field] << 8 | timed.packet[field + 1]);
      for (const auto& [from, to] : kMoved) {
        if (port == from) packet.PatchU16(field, to);
      }
    }
    // The old checksum covered the ports and would no longer match. The IPv4 header checksum
    // doesn't cover them and stays as it is.
    packet.PatchU16(kIpv4HeaderBytes + 6, 0);  // no UDP checksum, which IPv4 allows
    capture.frames.push_back(At(timed, EthernetOfIp(packet.Take())));
  }
  return capture;
}

template Capture RotatedPart<1>(FileFormat);
template Capture RotatedPart<2>(FileFormat);
template Capture RotatedPart<3>(FileFormat);

template <TunnelCase kCase>
Capture TunnelCapture(FileFormat format) {
  // The enumerator's value is the row number, which is why the table must follow the order of the
  // enum.
  const TunnelFraming& framing = kTunnelFramings[static_cast<std::size_t>(kCase)];
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = framing.dataLinkType;
  std::uint32_t sequence = 0;
  // The sequence number rises by one per packet from 0, in the rows that send it.
  for (const TimedPacket& timed : SessionPackets()) capture.frames.push_back(At(timed, framing.frame(timed.packet, sequence++)));
  return capture;
}

template Capture TunnelCapture<TunnelCase::Gre>(FileFormat);
template Capture TunnelCapture<TunnelCase::GreWithChecksumKeyAndSequence>(FileFormat);
template Capture TunnelCapture<TunnelCase::GreBridgedEthernet>(FileFormat);
template Capture TunnelCapture<TunnelCase::ErspanTypeI>(FileFormat);
template Capture TunnelCapture<TunnelCase::ErspanTypeII>(FileFormat);
template Capture TunnelCapture<TunnelCase::ErspanTypeIII>(FileFormat);
template Capture TunnelCapture<TunnelCase::Ipv4InIpv4>(FileFormat);
template Capture TunnelCapture<TunnelCase::Ipv6InIpv4>(FileFormat);
template Capture TunnelCapture<TunnelCase::Ipv4InIpv6>(FileFormat);
template Capture TunnelCapture<TunnelCase::Ipv6InIpv6>(FileFormat);
template Capture TunnelCapture<TunnelCase::Mpls>(FileFormat);
template Capture TunnelCapture<TunnelCase::Vxlan>(FileFormat);
template Capture TunnelCapture<TunnelCase::Pppoe>(FileFormat);
template Capture TunnelCapture<TunnelCase::VlanInLinuxCooked>(FileFormat);
template Capture TunnelCapture<TunnelCase::Nested>(FileFormat);

}  // namespace qvgen
