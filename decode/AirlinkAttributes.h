// The airlink accounting attributes the module knows, and the decoder of one
// attribute value.
//
// A 3GPP2 airlink attribute is a sub-attribute of the RADIUS vendor-specific
// attribute 26, named by its vendor type; the standard attributes 31 and 46
// are named by their own type, with vendor type 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/ByteReader.h"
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

// The catalogue rows ordered by key, built at compile time so that it is
// complete before any code of the library runs, whatever order the library's
// static objects are built in. A lookup is one binary search.
class AirlinkAttributeCatalogue {
 public:
  using Rows = std::array<AirlinkAttributeInfo, kAirlinkAttributeCount>;

  consteval explicit AirlinkAttributeCatalogue(const Rows& tableOrder) : rows_(tableOrder) {
    std::ranges::sort(rows_, {}, KeyOf);
  }

  constexpr const AirlinkAttributeInfo* Find(std::uint16_t key) const noexcept {
    const auto row = std::ranges::lower_bound(rows_, key, {}, KeyOf);
    return row != rows_.end() && KeyOf(*row) == key ? &*row : nullptr;
  }

  constexpr bool HasDistinctKeys() const noexcept {
    return std::ranges::adjacent_find(rows_, {}, KeyOf) == rows_.end();
  }

 private:
  static constexpr std::uint16_t KeyOf(const AirlinkAttributeInfo& row) noexcept {
    return AirlinkAttributeKey(row.type, row.vendorType);
  }

  Rows rows_;
};

// The catalogue row of (type, vendorType), or nullptr.
const AirlinkAttributeInfo* FindAirlinkAttribute(std::uint8_t type, std::uint8_t vendorType) noexcept;

// Decodes the value of an attribute whose `length` counts its two header bytes
// and its value, starting at `value`'s current offset: names it in the text,
// shows the value in the row's format and reports the values the module
// keeps. The value is cut to the bytes `value` holds, and `value` steps past
// it. An attribute missing from the catalogue, or with a length below 2,
// leaves `value` where it is, produces nothing and sets `known` to false.
void DecodeAirlinkAttribute(ByteReader& value, std::uint8_t type, std::uint8_t vendorType, std::uint16_t length,
                            FrameOutput& out, bool& known);

// Fixed-width hexadecimal text, as the BSID carries it. Only the first `count`
// characters are read: leading white space and one sign are stepped over
// inside them, and every character left is a digit position, where a
// character that is not a hexadecimal digit (the zero character among them)
// counts 0. The arithmetic wraps at the width of the result.
std::int32_t ParseHex32(const char* text, std::size_t count) noexcept;
std::int64_t ParseHex64(const char* text, std::size_t count) noexcept;
