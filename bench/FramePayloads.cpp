#include "bench/FramePayloads.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace bench {
namespace {

constexpr std::uint32_t k3gpp2VendorId = 5535;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

BYTE U8(std::size_t value) { return static_cast<BYTE>(value); }

Bytes U16(std::uint32_t value) { return {U8(value >> 8 & 0xFF), U8(value & 0xFF)}; }

Bytes U32(std::uint32_t value) { return Join({U16(value >> 16), U16(value & 0xFFFF)}); }

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes Address(BYTE a, BYTE b, BYTE c, BYTE d) { return {a, b, c, d}; }

// An NTP-style timestamp, as registrations use for their Identification.
Bytes Identification() { return Join({U32(0xE8A1B2C3), U32(0x0F1E2D3C)}); }

// A keyed-MD5 sized authenticator.
Bytes Authenticator() {
  return {0x5C, 0x1A, 0xE3, 0x07, 0x9B, 0x42, 0xD8, 0x6F, 0x11, 0xA0, 0x3E, 0xC5, 0x72, 0x08, 0xF4, 0x9D};
}

// Type, one-byte Length of what follows, then the body.
Bytes ShortExtension(BYTE type, const Bytes& body) { return Join({{type, U8(body.size())}, body}); }

Bytes Authentication(BYTE type, std::uint32_t spi) { return ShortExtension(type, Join({U32(spi), Authenticator()})); }

// Type 36: type, subtype, two-byte Length, SPI, authenticator.
Bytes GeneralizedAuthentication(BYTE subtype, std::uint32_t spi) {
  const Bytes authenticator = Authenticator();
  return Join({{36, subtype}, U16(static_cast<std::uint32_t>(4 + authenticator.size())), U32(spi), authenticator});
}

// Type 39 with protocol PPP, the PCF session key and an IMSI of 15 digits.
Bytes SessionSpecificExtension() {
  const Bytes imsi = {0x3E, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};
  const Bytes body = Join({U16(0x880B), U32(0x00012345), U16(0), U16(1), U16(6), {U8(imsi.size())}, imsi});
  return ShortExtension(39, body);
}

// A RADIUS attribute: type, length counting the two header bytes, value.
Bytes RadiusAttribute(BYTE type, const Bytes& value) { return Join({{type, U8(value.size() + 2)}, value}); }

// A 3GPP2 airlink attribute, carried in a RADIUS vendor-specific attribute.
Bytes AirlinkAttribute(BYTE vendorType, const Bytes& value) {
  return RadiusAttribute(26, Join({U32(k3gpp2VendorId), RadiusAttribute(vendorType, value)}));
}

// Type 38 with application type 1 (accounting), sub type 1 (RADIUS):
// an Active Stop airlink record.
Bytes VendorSpecificAccountingExtension() {
  const Bytes records = Join({
      AirlinkAttribute(40, U32(3)),               // Airlink Record Type: Active Stop
      AirlinkAttribute(10, Text("0123456789AB")),  // BSID: SID, NID, cell and sector
      AirlinkAttribute(16, U32(33)),              // Service Option
      RadiusAttribute(46, U32(120)),              // Active Connection Time, seconds
  });
  const Bytes afterLength = Join({U32(k3gpp2VendorId), {1, 1}, records});
  return Join({{38, 0}, U16(static_cast<std::uint32_t>(afterLength.size())), afterLength});
}

const Bytes kPdsn = Address(10, 20, 0, 1);
const Bytes kPcf = Address(10, 30, 0, 7);

}  // namespace

Bytes A11RegistrationRequest() {
  return Join({{1, 0x0A}, U16(1800), Address(0, 0, 0, 0), kPdsn, kPcf, Identification(),
               SessionSpecificExtension(), VendorSpecificAccountingExtension(), Authentication(32, 256)});
}

Bytes A11RegistrationReply() {
  return Join({{3, 0}, U16(1800), Address(0, 0, 0, 0), kPdsn, Identification(), SessionSpecificExtension(),
               Authentication(32, 256)});
}

Bytes A11RegistrationUpdate() {
  return Join({{20, 0, 0, 0}, Address(0, 0, 0, 0), kPdsn, Identification(), SessionSpecificExtension(),
               Authentication(40, 256)});
}

Bytes A11RegistrationAck() {
  return Join({{21, 0, 0, 0}, Address(0, 0, 0, 0), kPcf, Identification(), SessionSpecificExtension(),
               Authentication(40, 256)});
}

Bytes MobileIpRegistrationRequest() {
  return Join({{1, 0x02}, U16(600), Address(0, 0, 0, 0), Address(198, 51, 100, 1), Address(203, 0, 113, 9),
               Identification(), ShortExtension(131, Text("subscriber42@mobile.example.net")),
               ShortExtension(132, Text("f3Kx9QmT2vLp8RwZ")), GeneralizedAuthentication(1, 3)});
}

}  // namespace bench
