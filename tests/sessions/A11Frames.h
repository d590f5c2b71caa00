// A11 frames made up field by field, as the session tracker reads them:
// the tracker's tests and those of its thread build their captures so.
#pragma once

#include <cstdint>

#include "analyzer/sessions/SessionFrame.h"

namespace qvsessions {

inline constexpr std::int64_t kStart = 1700000000LL * 1000000;
inline constexpr std::int64_t kMillis = 1000;
inline constexpr std::uint64_t kImsi = 1019876543210;

inline IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

inline std::uint32_t Bits(const IpAddress& address) {
  return std::uint32_t{address.bytes[0]} << 24 | std::uint32_t{address.bytes[1]} << 16 |
         std::uint32_t{address.bytes[2]} << 8 | address.bytes[3];
}

inline const IpAddress kPcf = V4(192, 0, 2, 10);
inline const IpAddress kOtherPcf = V4(192, 0, 2, 20);
inline const IpAddress kPdsn = V4(198, 51, 100, 1);
inline const IpAddress kOtherPdsn = V4(198, 51, 100, 2);

// A11 frames between a PCF and a PDSN, numbered in the order made.
class A11Frames {
 public:
  SessionFrame Request(std::int64_t at, std::uint64_t id, std::uint16_t lifetime, const IpAddress& pcf = kPcf,
                       const IpAddress& pdsn = kPdsn, std::uint32_t psi = 7) {
    SessionFrame frame = Base(at, pcf, pdsn, MessageKind::Request, 1, id, psi);
    frame.hasLifetime = true;
    frame.lifetime = lifetime;
    frame.hasHomeAgent = true;
    frame.homeAgent = Bits(pdsn);
    return frame;
  }
  SessionFrame Reply(std::int64_t at, std::uint64_t id, std::uint8_t code, std::uint16_t lifetime,
                     const IpAddress& pcf = kPcf, const IpAddress& pdsn = kPdsn, std::uint32_t psi = 7) {
    SessionFrame frame = Base(at, pdsn, pcf, MessageKind::Reply, 3, id, psi);
    frame.hasCode = true;
    frame.code = code;
    frame.hasLifetime = true;
    frame.lifetime = lifetime;
    return frame;
  }
  SessionFrame Update(std::int64_t at, std::uint64_t id) { return Base(at, kPdsn, kPcf, MessageKind::Update, 20, id, 7); }
  SessionFrame Acknowledge(std::int64_t at, std::uint64_t id, std::uint8_t status) {
    SessionFrame frame = Base(at, kPcf, kPdsn, MessageKind::Acknowledge, 21, id, 7);
    frame.hasCode = true;
    frame.code = status;
    return frame;
  }

 private:
  SessionFrame Base(std::int64_t at, const IpAddress& from, const IpAddress& to, MessageKind kind, std::uint8_t type,
                    std::uint64_t id, std::uint32_t psi) {
    SessionFrame frame;
    frame.frameNumber = ++number_;
    frame.micros = kStart + at;
    frame.source = from;
    frame.destination = to;
    frame.sourcePort = frame.destinationPort = 699;
    frame.protocol = Protocol::A11;
    frame.kind = kind;
    frame.messageType = type;
    frame.hasPsi = true;
    frame.psi = psi;
    frame.hasImsi = true;
    frame.imsi = kImsi;
    frame.hasIdentification = true;
    frame.identification = id;
    return frame;
  }
  std::uint64_t number_ = 0;
};

}  // namespace qvsessions
