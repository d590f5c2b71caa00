// The pcapng numbers the analyzer reads itself (draft-ietf-opsawg-pcapng):
// blocks of type, total length, body, total length again, in the byte
// order of their section's header.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pcap/dlt.h>

namespace qvanalyze::pcapng {

inline constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
inline constexpr std::uint32_t kObsoletePacketBlock = 2;
inline constexpr std::uint32_t kSimplePacketBlock = 3;
inline constexpr std::uint32_t kEnhancedPacketBlock = 6;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
// Type, length and the trailing length.
inline constexpr std::size_t kBlockFrameBytes = 12;
// Link type, reserved, snapshot length.
inline constexpr std::size_t kInterfaceFieldsBytes = 8;
inline constexpr std::uint16_t kEndOfOptions = 0;
inline constexpr std::uint16_t kInterfaceTimestampResolution = 9;  // if_tsresol
inline constexpr std::uint16_t kInterfaceTimestampOffset = 14;     // if_tsoffset
// In if_tsresol: the exponent is of 2, not 10.
inline constexpr std::uint8_t kBinaryResolution = 0x80;

// Files, pcap and pcapng alike, give LINKTYPE_ numbers, which differ from
// libpcap's DLT_ ones only for raw IP among the link types read.
inline constexpr std::uint16_t kLinkTypeRaw = 101;

inline constexpr int DataLinkTypeOfLinkType(std::uint16_t linkType) noexcept {
  return linkType == kLinkTypeRaw ? DLT_RAW : linkType;
}

inline constexpr std::uint16_t LinkTypeOfDataLinkType(int dataLinkType) noexcept {
  return dataLinkType == DLT_RAW ? kLinkTypeRaw : static_cast<std::uint16_t>(dataLinkType);
}

}  // namespace qvanalyze::pcapng
