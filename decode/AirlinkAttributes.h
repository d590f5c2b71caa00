// The airlink accounting attributes the module knows, and the decoder of one
// attribute value.
//
// A 3GPP2 airlink attribute is a sub-attribute of the RADIUS vendor-specific
// attribute 26, named by its vendor type; the standard attributes 31 and 46
// are named by their own type, with vendor type 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ByteReader.h"
#include "decode/FrameOutput.h"

enum class AirlinkValueFormat : std::uint8_t { Integer = 0, Text = 1, IPv4Address = 2 };

struct AirlinkAttributeInfo {
  const char* name;
  std::uint8_t type;        // RADIUS attribute type
  std::uint8_t vendorType;  // 3GPP2 vendor type under attribute 26; 0 for a standard attribute
  std::int32_t length;      // nominal value length; decoding never consults it
  AirlinkValueFormat format;
};

// The RADIUS type in the low byte, the vendor type in the high byte.
constexpr std::uint16_t AirlinkAttributeKey(std::uint8_t type, std::uint8_t vendorType) noexcept {
  return static_cast<std::uint16_t>(type | (vendorType << 8));
}

inline constexpr std::size_t kAirlinkAttributeCount = 22;

// The catalogue rows in table order, with two index tables built at compile
// time so that it is complete before any code of the library runs, whatever
// order the library's static objects are built in. Every row is an airlink
// attribute (type 26 and a vendor type) or a standard attribute (vendor type
// 0), so a lookup is one read of the index table of the row's kind.
class AirlinkAttributeCatalogue {
 public:
  using Rows = std::array<AirlinkAttributeInfo, kAirlinkAttributeCount>;
  static constexpr std::uint8_t kVendorSpecificType = 26;

  consteval explicit AirlinkAttributeCatalogue(const Rows& tableOrder) : rows_(tableOrder) {
    airlinkRows_.fill(kNoRow);
    standardRows_.fill(kNoRow);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
      const AirlinkAttributeInfo& row = rows_[index];
      const bool airlink = row.type == kVendorSpecificType;
      if (!airlink && row.vendorType != 0) throw "a row is neither an airlink nor a standard attribute";
      std::array<std::uint8_t, 256>& rows = airlink ? airlinkRows_ : standardRows_;
      const std::size_t key = airlink ? row.vendorType : row.type;
      if (rows[key] != kNoRow) throw "two rows share a key";
      rows[key] = static_cast<std::uint8_t>(index);
    }
  }

  // The row's position in table order, or nullopt.
  constexpr std::optional<std::size_t> FindIndex(std::uint8_t type, std::uint8_t vendorType) const noexcept {
    const std::uint8_t index = type == kVendorSpecificType ? airlinkRows_[vendorType]
                               : vendorType == 0           ? standardRows_[type]
                                                           : kNoRow;
    if (index == kNoRow) return std::nullopt;
    return index;
  }

  constexpr const AirlinkAttributeInfo& Row(std::size_t index) const noexcept { return rows_[index]; }
  constexpr const Rows& TableOrder() const noexcept { return rows_; }

 private:
  static constexpr std::uint8_t kNoRow = 0xFF;
  static_assert(kAirlinkAttributeCount < kNoRow);

  Rows rows_;
  std::array<std::uint8_t, 256> airlinkRows_{};   // by vendor type, for type 26
  std::array<std::uint8_t, 256> standardRows_{};  // by type, for vendor type 0
};

// The catalogue row of (type, vendorType), or nullptr.
const AirlinkAttributeInfo* FindAirlinkAttribute(std::uint8_t type, std::uint8_t vendorType) noexcept;

// Decodes the value of an attribute whose `length` counts its two header bytes
// and its value, starting at `value`'s current offset: names it in the text,
// shows the value in the row's format and reports the values the module
// keeps. The value is cut to the bytes `value` holds, and `value` steps past
// it. False for an attribute missing from the catalogue, or with a length
// below 2: `value` then stays where it is, and nothing is produced.
bool DecodeAirlinkAttribute(ByteReader& value, FrameOutput& out, std::uint8_t type, std::uint8_t vendorType,
                            std::uint16_t length);

// Fixed-width hexadecimal text, as the BSID carries it. Only the first `count`
// characters are read: leading white space and one sign are stepped over
// inside them, and every character left is a digit position, where a
// character that is not a hexadecimal digit (the zero character among them)
// counts 0. The arithmetic wraps at the width of the result.
std::int32_t ParseHex32(const char* text, std::size_t count) noexcept;
std::int64_t ParseHex64(const char* text, std::size_t count) noexcept;
