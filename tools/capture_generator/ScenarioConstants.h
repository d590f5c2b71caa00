// The secrets, security parameter indexes and numbers that the scenarios'
// messages share.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvgen {

// Secrets shared by the pairs that authenticate each other.
inline constexpr std::string_view kPcfPdsnKey = "pcf-pdsn shared secret";
inline constexpr std::string_view kMobileHomeKey = "mn-ha shared secret";
inline constexpr std::string_view kForeignHomeKey = "fa-ha shared secret";
inline constexpr std::string_view kMobileAaaKey = "mn-aaa shared secret";

// A11 uses SPI 256 with keyed MD5; Mobile IP the SPIs configured per pair,
// and CHAP_SPI (2) for MN-AAA.
inline constexpr std::uint32_t kA11Spi = 0x100;
inline constexpr std::uint32_t kMobileHomeSpi = 0x1000;
inline constexpr std::uint32_t kForeignHomeSpi = 0x1001;
inline constexpr std::uint32_t kChapSpi = 2;

inline constexpr std::uint8_t kExtensionMobileHome = 32;
inline constexpr std::uint8_t kExtensionForeignHome = 34;
inline constexpr std::uint8_t kExtensionRegistrationUpdate = 40;

// 3GPP2 airlink attributes (vendor types of vendor 5535) every accounting
// record carries, and the record types.
inline constexpr std::uint8_t kAirlinkRecordType = 40;
inline constexpr std::uint8_t kPcfSessionIdAttribute = 41;
inline constexpr std::uint8_t kSequenceNumber = 42;
inline constexpr std::uint32_t kRecordConnectionSetup = 1;
inline constexpr std::uint32_t kRecordActiveStart = 2;
inline constexpr std::uint32_t kRecordActiveStop = 3;

}  // namespace qvgen
