// From a captured frame to its UDP datagram: the link layer, IPv4 or IPv6
// (extension headers skipped) and the UDP header.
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
};

struct Datagram {
  IpAddress source;
  IpAddress destination;
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  // The captured bytes of the UDP payload.
  std::span<const std::uint8_t> payload;
  // The payload's length on the wire: as the UDP length gives it, else as
  // the IP header does, else what was captured.
  std::size_t wireBytes = 0;
  // Fewer payload bytes were captured than the datagram carries: the frame
  // was cut by the snapshot length, or it is the first of several fragments.
  bool truncated = false;
  // The UDP length and the length the IP header leaves for UDP, when the
  // two disagree (never for a fragment, nor when IP gives no length).
  struct LengthMismatch {
    std::uint32_t udpLength;
    std::uint32_t ipLength;
  };
  std::optional<LengthMismatch> lengthMismatch;
};

enum class FrameKind {
  Datagram,       // a UDP datagram; `datagram` is filled in
  NotUdp,         // not IP, or IP carrying another protocol
  LaterFragment,  // an IP fragment other than the first
  Truncated,      // cut short before the end of the UDP header
  Malformed,      // a header whose fields contradict each other
};

struct ParsedFrame {
  FrameKind kind = FrameKind::NotUdp;
  Datagram datagram;
};

// The link types ParseFrame understands, as libpcap's DLT_ numbers.
bool IsSupportedLinkType(int dataLinkType) noexcept;

ParsedFrame ParseFrame(int dataLinkType, std::span<const std::uint8_t> frame) noexcept;

}  // namespace qvanalyze
