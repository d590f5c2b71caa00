// The airlink accounting attributes the module knows, and the decoder of one
// attribute value.
//
// A 3GPP2 airlink attribute is a sub-attribute of the RADIUS vendor-specific
// attribute 26, named by its vendor type; the standard attributes 31 and 46
// are named by their own type, with vendor type 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/FrameOutput.h"
#include "host/AttributeIds.h"
#include "platform/ByteReader.h"
#include "platform/ConstantTable.h"

// One catalogue row. A 3GPP2 airlink attribute is keyed by its vendor type,
// a standard attribute by its own type. The catalogue is built for each kind
// of frame output, as the decoders are.
template <bool kText>
struct AirlinkAttributeRow {
  std::uint8_t key;
  const char* name;
  // Shows the value in the row's format and reports it under `id`.
  void (*decode)(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow& row);
  const std::int32_t* id;  // nullptr: the value is only shown
};

// The value decoders the rows name, one per value format: an unsigned
// integer, the BSID's breakdown, a text, an IPv4 address.
template <bool kText>
void DecodeIntegerValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row);
template <bool kText>
void DecodeBsidValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row);
template <bool kText>
void DecodeTextValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row);
template <bool kText>
void DecodeAddressValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row);

// The RADIUS vendor-specific attribute, which carries the 3GPP2 airlink
// attributes.
inline constexpr std::uint8_t kVendorSpecificAttribute = 26;

// The catalogue, here so that the accounting walk finds a row without a
// call. The 3GPP2 airlink attributes, sub-attributes of the RADIUS attribute
// 26, by vendor type:
template <bool kText>
inline constexpr auto kAirlinkSubAttributes = MakeConstantTable<AirlinkAttributeRow<kText>>({
    {9, "Serving PCF", DecodeAddressValue<kText>, nullptr},
    {10, "BSID", DecodeBsidValue<kText>, &ATTR_ID_CDMA_BSID},
    {11, "User Zone", DecodeIntegerValue<kText>, &ATTR_ID_CDMA_USERZONE},
    {12, "Forward Mux Option", DecodeIntegerValue<kText>, nullptr},
    {13, "Reverse Mux Option", DecodeIntegerValue<kText>, nullptr},
    {14, "Forward Fundamental Rate", DecodeIntegerValue<kText>, nullptr},
    {15, "Reverse Fundamental Rate", DecodeIntegerValue<kText>, nullptr},
    {16, "Service Option", DecodeIntegerValue<kText>, &ATTR_ID_A11_CDMA_SERVICE_OPTION},
    {17, "Forward Traffic Type", DecodeIntegerValue<kText>, nullptr},
    {18, "Reverse Traffic Type", DecodeIntegerValue<kText>, nullptr},
    {19, "Fundamental Frame Size", DecodeIntegerValue<kText>, nullptr},
    {20, "Forward Fundamental RC", DecodeIntegerValue<kText>, &ATTR_ID_A11_CDMA_FOR_RC_FCH},
    {21, "Reverse Fundamental RC", DecodeIntegerValue<kText>, &ATTR_ID_A11_CDMA_REV_RC_FCH},
    {31, "SDB Octet Count", DecodeIntegerValue<kText>, nullptr},
    {32, "SDB Octet Count", DecodeIntegerValue<kText>, nullptr},
    {39, "Airlink QOS", DecodeIntegerValue<kText>, &ATTR_ID_CDMA_QOS},
    {40, "Airlink Record Type", DecodeIntegerValue<kText>, &ATTR_ID_CDMA_A11_RECTYPE},
    {41, "PCF Session ID", DecodeIntegerValue<kText>, nullptr},
    {42, "Sequence Number", DecodeIntegerValue<kText>, &ATTR_ID_CDMA_A11_SEQNUM},
    {45, "Mobile Orig/Term Indicator", DecodeIntegerValue<kText>, nullptr},
});

// The standard RADIUS attributes, by type.
template <bool kText>
inline constexpr auto kStandardAttributes = MakeConstantTable<AirlinkAttributeRow<kText>>({
    {31, "MSID", DecodeTextValue<kText>, nullptr},
    {46, "Active Connection Time (sec)", DecodeIntegerValue<kText>, &ATTR_ID_CONN_DURATION},
});

// The catalogue row of (type, vendorType), or nullptr.
template <bool kText>
const AirlinkAttributeRow<kText>* FindAirlinkAttribute(std::uint8_t type, std::uint8_t vendorType) noexcept {
  if (type == kVendorSpecificAttribute) return kAirlinkSubAttributes<kText>.Find(vendorType);
  return vendorType == 0 ? kStandardAttributes<kText>.Find(type) : nullptr;
}

// The longest value shown: a value was once copied into a 255-byte buffer
// whose last byte stayed zero, and a value is still cut where it was.
inline constexpr std::size_t kLongestShownAirlinkValue = 254;

inline constexpr std::uint16_t kAirlinkAttributeHeaderBytes = 2;  // type, length

// The value of the attribute `row` names, whose `length` (at least 2) counts
// its two header bytes and its value, as DecodeAirlinkAttribute decodes it.
// Inline, so that a caller that knows the row when it is compiled calls its
// value decoder directly.
template <bool kText>
[[gnu::always_inline]] inline void DecodeAirlinkValue(ByteReader& value, FrameOutput<kText>& out,
                                                      const AirlinkAttributeRow<kText>& row, std::uint16_t length) {
  // A value longer than that can only come from a caller's 16-bit length;
  // its bytes past it are stepped over unseen.
  const std::span<const BYTE> bytes = value.BytesUpTo(length - kAirlinkAttributeHeaderBytes);
  row.decode(bytes.first(bytes.size() < kLongestShownAirlinkValue ? bytes.size() : kLongestShownAirlinkValue), out,
             row);
}

// Decodes the value of an attribute whose `length` counts its two header bytes
// and its value, starting at `value`'s current offset: names it in the text,
// shows the value in the row's format and reports the values the module
// keeps. The value is cut to the bytes `value` holds, and `value` steps past
// it. False for an attribute missing from the catalogue, or with a length
// below 2: `value` then stays where it is, and nothing is produced. Inline,
// so that the accounting walk calls the row's decoder directly.
template <bool kText>
bool DecodeAirlinkAttribute(ByteReader& value, FrameOutput<kText>& out, std::uint8_t type, std::uint8_t vendorType,
                            std::uint16_t length) {
  const AirlinkAttributeRow<kText>* row = FindAirlinkAttribute<kText>(type, vendorType);
  if (row == nullptr || length < kAirlinkAttributeHeaderBytes) return false;
  DecodeAirlinkValue(value, out, *row, length);
  return true;
}

// Fixed-width hexadecimal text, as the BSID carries it. Only the first `count`
// characters are read: leading white space and one sign are stepped over
// inside them, and every character left is a digit position, where a
// character that is not a hexadecimal digit (the zero character among them)
// counts 0. The arithmetic wraps at the width of the result.
std::int32_t ParseHex32(const char* text, std::size_t count) noexcept;
std::int64_t ParseHex64(const char* text, std::size_t count) noexcept;
