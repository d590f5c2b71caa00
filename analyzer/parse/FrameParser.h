// From a captured frame to its UDP datagram: the link layer, then layer by
// layer through tunnels (GRE with Ethernet bridging and ERSPAN, IP in IP,
// MPLS, VXLAN, PPPoE, VLAN tags) and IPv4 or IPv6 (extension headers
// skipped) to the UDP header.
//
// The parse is a function of the link type and the bytes alone, so that it
// can run anywhere; an IP fragment ends it with the fragment described, for
// the reassembly that runs in capture order (Reassembly.h), which resumes
// the parse on the whole datagram with ParseReassembled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvanalyze {

struct IpAddress {
  std::uint8_t version = 4;  // 4 or 6
  std::array<std::uint8_t, 16> bytes{};

  std::string ToString() const;
  bool operator==(const IpAddress&) const = default;
};

// The tunnels a frame may come through, one row each in EncapsulationName.
enum class Encapsulation : std::uint8_t {
  Gre,
  GreBridgedEthernet,
  ErspanTypeI,
  ErspanTypeII,
  ErspanTypeIII,
  Ipv4InIpv4,
  Ipv6InIpv4,
  Ipv4InIpv6,
  Ipv6InIpv6,
  Mpls,
  Vxlan,
  Pppoe,
};
inline constexpr std::size_t kEncapsulationCount = 12;

// "GRE", "ERSPAN type II", "IPv6 in IPv4", ...
const char* EncapsulationName(Encapsulation encapsulation) noexcept;

struct Tunnel {
  Encapsulation kind = Encapsulation::Gre;
  // The addresses of the IP packet that carries the tunnel, for the
  // tunnels that IP carries (not MPLS or PPPoE on a link of their own).
  bool hasOuterAddresses = false;
  IpAddress outerSource;
  IpAddress outerDestination;
};

// Frames nested deeper than this are skipped.
inline constexpr std::size_t kMostTunnels = 8;

struct TunnelPath {
  std::array<Tunnel, kMostTunnels> tunnels{};
  std::uint8_t count = 0;

  std::span<const Tunnel> View() const noexcept { return std::span(tunnels).first(count); }
};

struct Datagram {
  IpAddress source;
  IpAddress destination;
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  // The ports the plug-in is told: the real ones, or the protocol's port
  // for a port decoded as that protocol.
  std::uint16_t pluginSourcePort = 0;
  std::uint16_t pluginDestinationPort = 0;
  // The captured bytes of the UDP payload.
  std::span<const std::uint8_t> payload;
  // The payload's length on the wire: as the UDP length gives it, else as
  // the IP header does, else what was captured.
  std::size_t wireBytes = 0;
  // Fewer payload bytes were captured than the datagram carries: the frame
  // was cut by the snapshot length.
  bool truncated = false;
  // The UDP length and the length the IP header leaves for UDP, when the
  // two disagree (never for a fragment, nor when IP gives no length).
  struct LengthMismatch {
    std::uint32_t udpLength;
    std::uint32_t ipLength;
  };
  std::optional<LengthMismatch> lengthMismatch;
  // The tunnels it came through, outermost first.
  TunnelPath path;
  // The number of IP fragments it was reassembled from; 0 when it came whole.
  std::uint16_t reassembledFrom = 0;
};

// One IP fragment, as the reassembly needs it.
struct IpFragment {
  std::uint8_t version = 4;
  IpAddress source;
  IpAddress destination;
  std::uint32_t identification = 0;
  // The protocol (IPv4) or next header (IPv6) of the fragmentable part.
  std::uint8_t protocol = 0;
  // Where the bytes go in the reassembled payload.
  std::uint32_t offset = 0;
  bool moreFragments = false;
  // The fragment's bytes as captured; `cut` when the capture holds fewer
  // than the IP header announces.
  std::span<const std::uint8_t> bytes;
  bool cut = false;
};

enum class FrameKind {
  Datagram,   // a UDP datagram; `datagram` is filled in
  NotUdp,     // not IP, or IP carrying another protocol
  Fragment,   // an IP fragment of a protocol followed; `fragment` is filled in
  Truncated,  // cut short before the end of the UDP header
  Malformed,  // a header whose fields contradict each other
  TooDeep,    // nested in more than kMostTunnels tunnels
};

struct ParsedFrame {
  FrameKind kind = FrameKind::NotUdp;
  // For a fragment: the tunnels and addresses up to it.
  Datagram datagram;
  IpFragment fragment;
};

// The link types ParseFrame understands, as libpcap's DLT_ numbers.
bool IsSupportedLinkType(int dataLinkType) noexcept;

ParsedFrame ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame) noexcept;
// The same into `parsed`, whose storage a reading loop reuses frame after
// frame: neither copied nor cleared whole (the tunnels past the count and,
// unless the frame is a fragment, the fragment keep what they held).
void ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame, ParsedFrame& parsed) noexcept;

// Goes on from `lastFragment` (as ParseFrame returned it) over `payload`,
// the whole reassembled payload of its IP packet.
ParsedFrame ParseReassembled(const ParsedFrame& lastFragment, std::span<const std::uint8_t> payload) noexcept;

}  // namespace qvanalyze
