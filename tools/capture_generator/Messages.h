// Mobile IP (RFC 3344) and 3GPP2 A11 registration messages and their
// extensions, built field by field in wire order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tools/capture_generator/ByteWriter.h"

namespace qvgen {

constexpr std::uint32_t Ipv4Address(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Registration flag bits (RFC 3344): S B D M G r T x.
inline constexpr std::uint8_t kFlagSimultaneousBindings = 0x80;
inline constexpr std::uint8_t kFlagBroadcast = 0x40;
inline constexpr std::uint8_t kFlagDecapsulationByMobileNode = 0x20;
inline constexpr std::uint8_t kFlagMinimalEncapsulation = 0x10;
inline constexpr std::uint8_t kFlagGreEncapsulation = 0x08;
inline constexpr std::uint8_t kFlagReverseTunnelling = 0x02;

// An Identification in the timestamp form of RFC 3344: NTP seconds in the
// high half, the fraction of a second in the low half.
std::uint64_t TimestampIdentification(std::int64_t unixSeconds, std::int32_t microseconds);

struct RequestFields {
  std::uint8_t flags = 0;
  std::uint16_t lifetime = 0;
  std::uint32_t homeAddress = 0;
  std::uint32_t homeAgent = 0;
  std::uint32_t careOfAddress = 0;
  std::uint64_t identification = 0;
};
void RegistrationRequest(ByteWriter& out, const RequestFields& fields);
void RegistrationReply(ByteWriter& out, std::uint8_t code, std::uint16_t lifetime, std::uint32_t homeAddress,
                       std::uint32_t homeAgent, std::uint64_t identification);
// A11 Registration Update (type 20) and Registration Acknowledge (type 21).
void RegistrationUpdate(ByteWriter& out, std::uint32_t homeAddress, std::uint32_t homeAgent,
                        std::uint64_t identification);
void RegistrationAcknowledge(ByteWriter& out, std::uint8_t status, std::uint32_t homeAddress,
                             std::uint32_t careOfAddress, std::uint64_t identification);

// An extension of the short form: type, a one-byte length, then `data`.
void ShortExtension(ByteWriter& out, std::uint8_t type, std::span<const std::uint8_t> data);

// Mobile Node NAI (RFC 2794) and MN-FA Challenge (RFC 3012).
void NaiExtension(ByteWriter& out, std::string_view nai);
void ChallengeExtension(ByteWriter& out, std::span<const std::uint8_t> challenge);

// An authentication extension of type 32, 33, 34 or 40 over everything
// written so far: HMAC-MD5 (the RFC 3344 default) or keyed MD5 in
// prefix+suffix mode, as A11 uses it.
enum class Authenticator { HmacMd5, PrefixSuffixMd5 };
void AuthenticationExtension(ByteWriter& out, std::uint8_t type, std::uint32_t spi, Authenticator algorithm,
                             std::string_view key);
// The same with the authenticator given.
void AuthenticationExtension(ByteWriter& out, std::uint8_t type, std::uint32_t spi,
                             std::span<const std::uint8_t> authenticator);

// The Generalized Mobile IP Authentication Extension (type 36) of any
// subtype, with the authenticator given.
void GeneralizedAuthenticationExtension(ByteWriter& out, std::uint8_t subtype, std::uint32_t spi,
                                        std::span<const std::uint8_t> authenticator);

// The MN-AAA Authentication subtype of the Generalized Mobile IP
// Authentication Extension (RFC 3012), with its CHAP-style authenticator.
void MnAaaExtension(ByteWriter& out, std::uint32_t spi, std::string_view key, std::span<const std::uint8_t> challenge);

// A11 Session Specific Extension (type 39): the session's protocol, the PCF
// session identifier and the IMSI in BCD.
void SessionSpecificExtension(ByteWriter& out, std::uint16_t protocolType, std::uint32_t key,
                              std::uint16_t sessionReference, std::string_view imsiDigits);
// IMSI digits in the Session Specific Extension's coding: the first digit
// in the high nibble of the first byte with the odd/even indicator and the
// identity type beside it, then two digits a byte, the earlier in the low
// nibble, filler 0xF when the count is even.
Bytes BcdIdentity(std::string_view digits);
// The same with the MSID's bytes as they are, coded or not.
void SessionSpecificExtension(ByteWriter& out, std::uint16_t protocolType, std::uint32_t key,
                              std::uint16_t sessionReference, std::span<const std::uint8_t> msid);
inline constexpr std::uint16_t kProtocolUnstructuredByteStream = 0x8881;
inline constexpr std::uint16_t kProtocolPpp = 0x880B;

// RADIUS attributes for A11 accounting data: 3GPP2 airlink attributes as
// vendor-specific attributes of vendor 5535, and standard ones.
void AirlinkInteger(ByteWriter& out, std::uint8_t vendorType, std::uint32_t value);
void AirlinkText(ByteWriter& out, std::uint8_t vendorType, std::string_view text);
void AirlinkAddress(ByteWriter& out, std::uint8_t vendorType, std::uint32_t address);
void RadiusInteger(ByteWriter& out, std::uint8_t type, std::uint32_t value);
void RadiusText(ByteWriter& out, std::uint8_t type, std::string_view text);

// The Critical Vendor/Organization Specific Extension (type 38) of vendor
// 3GPP2: an application type and sub type, then their data.
void VendorSpecificExtension(ByteWriter& out, std::uint8_t applicationType, std::uint8_t applicationSubtype,
                             std::span<const std::uint8_t> data);
// The same carrying 3GPP2 accounting data: the RADIUS attributes in `records`.
void AccountingExtension(ByteWriter& out, std::span<const std::uint8_t> records);
// The Normal Vendor/Organization Specific Extension (type 134) of vendor
// 3GPP2: a one-byte length, two reserved bytes, then as type 38.
void NormalVendorSpecificExtension(ByteWriter& out, std::uint8_t applicationType, std::uint8_t applicationSubtype,
                                   std::span<const std::uint8_t> data);

}  // namespace qvgen
