#include "tools/capture_generator/Messages.h"

#include <algorithm>

#include "tools/capture_generator/Md5.h"

namespace qvgen {

namespace {

constexpr std::uint8_t kTypeRequest = 1;
constexpr std::uint8_t kTypeReply = 3;
constexpr std::uint8_t kTypeUpdate = 20;
constexpr std::uint8_t kTypeAcknowledge = 21;
constexpr std::uint8_t kExtensionGeneralizedAuthentication = 36;
constexpr std::uint8_t kSubtypeMnAaa = 1;
constexpr std::uint8_t kExtensionVendorSpecific = 38;
constexpr std::uint8_t kExtensionSessionSpecific = 39;
constexpr std::uint8_t kExtensionNormalVendorSpecific = 134;
constexpr std::uint8_t kExtensionNai = 131;
constexpr std::uint8_t kExtensionChallenge = 132;

constexpr std::uint32_t kVendor3gpp2 = 5535;
constexpr std::uint8_t kApplicationAccounting = 1;
constexpr std::uint8_t kSubtypeRadius = 1;
constexpr std::uint8_t kRadiusVendorSpecific = 26;
constexpr std::uint16_t kMobileIdentityImsi = 6;
constexpr std::int64_t kNtpEpochOffset = 2208988800;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Bytes BcdIdentity(std::string_view digits) {
  Bytes bytes;
  const bool odd = digits.size() % 2 == 1;
  const auto digit = [&](std::size_t index) -> unsigned {
    return index < digits.size() ? static_cast<unsigned>(digits[index] - '0') : 0xF;
  };
  bytes.push_back(static_cast<std::uint8_t>(digit(0) << 4 | (odd ? 0x08 : 0x00) | kMobileIdentityImsi));
  for (std::size_t index = 1; index < digits.size(); index += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(index + 1) << 4 | digit(index)));
  }
  return bytes;
}

std::uint64_t TimestampIdentification(std::int64_t unixSeconds, std::int32_t microseconds) {
  const auto seconds = static_cast<std::uint64_t>(unixSeconds + kNtpEpochOffset);
  const std::uint64_t fraction = (static_cast<std::uint64_t>(microseconds) << 32) / 1000000;
  return seconds << 32 | fraction;
}

void RegistrationRequest(ByteWriter& out, const RequestFields& fields) {
  out.U8(kTypeRequest).U8(fields.flags).U16(fields.lifetime);
  out.U32(fields.homeAddress).U32(fields.homeAgent).U32(fields.careOfAddress).U64(fields.identification);
}

void RegistrationReply(ByteWriter& out, std::uint8_t code, std::uint16_t lifetime, std::uint32_t homeAddress,
                       std::uint32_t homeAgent, std::uint64_t identification) {
  out.U8(kTypeReply).U8(code).U16(lifetime).U32(homeAddress).U32(homeAgent).U64(identification);
}

void RegistrationUpdate(ByteWriter& out, std::uint32_t homeAddress, std::uint32_t homeAgent,
                        std::uint64_t identification) {
  out.U8(kTypeUpdate).Zeros(3).U32(homeAddress).U32(homeAgent).U64(identification);
}

void RegistrationAcknowledge(ByteWriter& out, std::uint8_t status, std::uint32_t homeAddress,
                             std::uint32_t careOfAddress, std::uint64_t identification) {
  out.U8(kTypeAcknowledge).Zeros(2).U8(status).U32(homeAddress).U32(careOfAddress).U64(identification);
}

void ShortExtension(ByteWriter& out, std::uint8_t type, std::span<const std::uint8_t> data) {
  out.U8(type).U8(static_cast<unsigned>(data.size())).Append(data);
}

void NaiExtension(ByteWriter& out, std::string_view nai) { ShortExtension(out, kExtensionNai, AsBytes(nai)); }

void ChallengeExtension(ByteWriter& out, std::span<const std::uint8_t> challenge) {
  ShortExtension(out, kExtensionChallenge, challenge);
}

void AuthenticationExtension(ByteWriter& out, std::uint8_t type, std::uint32_t spi, Authenticator algorithm,
                             std::string_view key) {
  constexpr unsigned kDigestBytes = 16;
  out.U8(type).U8(4 + kDigestBytes).U32(spi);
  // Both algorithms cover the message and every extension before this
  // one, up to and including the SPI.
  const Digest digest = algorithm == Authenticator::HmacMd5
                            ? HmacMd5(AsBytes(key), out.View())
                            : Md5(Concat({AsBytes(key), out.View(), AsBytes(key)}));
  out.Append(digest);
}

void AuthenticationExtension(ByteWriter& out, std::uint8_t type, std::uint32_t spi,
                             std::span<const std::uint8_t> authenticator) {
  out.U8(type).U8(static_cast<unsigned>(4 + authenticator.size())).U32(spi).Append(authenticator);
}

void GeneralizedAuthenticationExtension(ByteWriter& out, std::uint8_t subtype, std::uint32_t spi,
                                        std::span<const std::uint8_t> authenticator) {
  out.U8(kExtensionGeneralizedAuthentication).U8(subtype).U16(static_cast<unsigned>(4 + authenticator.size()));
  out.U32(spi).Append(authenticator);
}

void MnAaaExtension(ByteWriter& out, std::uint32_t spi, std::string_view key, std::span<const std::uint8_t> challenge) {
  constexpr unsigned kDigestBytes = 16;
  out.U8(kExtensionGeneralizedAuthentication).U8(kSubtypeMnAaa).U16(4 + kDigestBytes).U32(spi);
  // MD5 of the challenge's first byte, the key, the digest of the preceding
  // data and the rest of the challenge (at most 237 bytes of it).
  const Digest preceding = Md5(out.View());
  const std::size_t rest = std::min<std::size_t>(challenge.size() - 1, 237);
  const Bytes input = Concat({challenge.first(1), AsBytes(key), preceding, challenge.subspan(1, rest)});
  out.Append(Md5(input));
}

void SessionSpecificExtension(ByteWriter& out, std::uint16_t protocolType, std::uint32_t key,
                              std::uint16_t sessionReference, std::string_view imsiDigits) {
  SessionSpecificExtension(out, protocolType, key, sessionReference, BcdIdentity(imsiDigits));
}

void SessionSpecificExtension(ByteWriter& out, std::uint16_t protocolType, std::uint32_t key,
                              std::uint16_t sessionReference, std::span<const std::uint8_t> msid) {
  out.U8(kExtensionSessionSpecific).U8(static_cast<unsigned>(13 + msid.size()));
  out.U16(protocolType).U32(key);
  out.U16(0);  // reserved, session identifier version 0
  out.U16(sessionReference).U16(kMobileIdentityImsi);
  out.U8(static_cast<unsigned>(msid.size())).Append(msid);
}

void AirlinkInteger(ByteWriter& out, std::uint8_t vendorType, std::uint32_t value) {
  out.U8(kRadiusVendorSpecific).U8(12).U32(kVendor3gpp2).U8(vendorType).U8(6).U32(value);
}

void AirlinkText(ByteWriter& out, std::uint8_t vendorType, std::string_view text) {
  const auto valueLength = static_cast<unsigned>(text.size());
  out.U8(kRadiusVendorSpecific).U8(8 + valueLength).U32(kVendor3gpp2).U8(vendorType).U8(2 + valueLength).Text(text);
}

void AirlinkAddress(ByteWriter& out, std::uint8_t vendorType, std::uint32_t address) {
  AirlinkInteger(out, vendorType, address);
}

void RadiusInteger(ByteWriter& out, std::uint8_t type, std::uint32_t value) { out.U8(type).U8(6).U32(value); }

void RadiusText(ByteWriter& out, std::uint8_t type, std::string_view text) {
  out.U8(type).U8(static_cast<unsigned>(2 + text.size())).Text(text);
}

void VendorSpecificExtension(ByteWriter& out, std::uint8_t applicationType, std::uint8_t applicationSubtype,
                             std::span<const std::uint8_t> data) {
  out.U8(kExtensionVendorSpecific).U8(0).U16(static_cast<unsigned>(4 + 2 + data.size()));
  out.U32(kVendor3gpp2).U8(applicationType).U8(applicationSubtype).Append(data);
}

void AccountingExtension(ByteWriter& out, std::span<const std::uint8_t> records) {
  VendorSpecificExtension(out, kApplicationAccounting, kSubtypeRadius, records);
}

void NormalVendorSpecificExtension(ByteWriter& out, std::uint8_t applicationType, std::uint8_t applicationSubtype,
                                   std::span<const std::uint8_t> data) {
  out.U8(kExtensionNormalVendorSpecific).U8(static_cast<unsigned>(2 + 4 + 2 + data.size())).U16(0);
  out.U32(kVendor3gpp2).U8(applicationType).U8(applicationSubtype).Append(data);
}

}  // namespace qvgen
