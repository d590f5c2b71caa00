// Integers and IPv4 addresses in decimal, without the C library's
// formatter: the writers of frames, display values and fields share it.
// The Write forms write into a buffer the caller sized by the longest
// text, for lines put together whole before one append.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>

namespace qvanalyze {

// Any 64-bit integer: 20 digits, or a sign and 19.
inline constexpr std::size_t kLongestDecimal = 20;
// 255.255.255.255
inline constexpr std::size_t kLongestIpv4Address = 15;

template <std::integral Integer>
inline char* WriteDecimal(char* write, Integer value) noexcept {
  return std::to_chars(write, write + kLongestDecimal, value).ptr;
}

template <std::integral Integer>
inline void AppendDecimal(std::string& out, Integer value) {
  char digits[kLongestDecimal];
  out.append(digits, static_cast<std::size_t>(WriteDecimal(digits, value) - digits));
}

// At least `width` digits (at most kLongestDecimal), zeros in front: an
// IMSI's 15.
inline char* WriteZeroPadded(char* write, std::uint64_t value, int width) noexcept {
  char digits[kLongestDecimal];
  const auto length = static_cast<int>(WriteDecimal(digits, value) - digits);
  for (int padded = length; padded < width; ++padded) *write++ = '0';
  std::memcpy(write, digits, static_cast<std::size_t>(length));
  return write + length;
}

// The longest fixed-point text: the whole part, the point and 19 decimals.
inline constexpr std::size_t kLongestFixedPoint = 2 * kLongestDecimal;

// `value` counted in units of 10^-fractionDigits (0 to 19) as a decimal
// with exactly that many fraction digits: 48915347 with 6 is "48.915347".
inline char* WriteFixedPoint(char* write, std::uint64_t value, int fractionDigits) noexcept {
  std::uint64_t unit = 1;
  for (int digit = 0; digit < fractionDigits; ++digit) unit *= 10;
  write = WriteDecimal(write, value / unit);
  if (fractionDigits <= 0) return write;
  *write++ = '.';
  return WriteZeroPadded(write, value % unit, fractionDigits);
}

inline void AppendFixedPoint(std::string& out, std::uint64_t value, int fractionDigits) {
  char text[kLongestFixedPoint];
  out.append(text, static_cast<std::size_t>(WriteFixedPoint(text, value, fractionDigits) - text));
}

namespace decimal_text_detail {

// The digits of every byte value and a dot after them, stored whole (four
// bytes) and advanced over by the length.
struct OctetText {
  char text[4];
  std::uint8_t length;
};

inline constexpr auto kOctets = [] {
  std::array<OctetText, 256> octets{};
  for (unsigned value = 0; value < 256; ++value) {
    OctetText& octet = octets[value];
    if (value >= 100) octet.text[octet.length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) octet.text[octet.length++] = static_cast<char>('0' + value / 10 % 10);
    octet.text[octet.length++] = static_cast<char>('0' + value % 10);
    octet.text[octet.length++] = '.';
  }
  return octets;
}();

}  // namespace decimal_text_detail

// Dotted decimal, as inet_ntop writes it; `write` has room for
// kLongestIpv4Address + 1 bytes (the last dot is written and left out).
inline char* WriteIpv4Address(char* write, std::uint32_t address) noexcept {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const decimal_text_detail::OctetText& octet = decimal_text_detail::kOctets[(address >> shift) & 0xFF];
    std::memcpy(write, octet.text, sizeof octet.text);
    write += octet.length;
  }
  return write - 1;
}

inline void AppendIpv4Address(std::string& out, std::uint32_t address) {
  char text[kLongestIpv4Address + 1];
  out.append(text, static_cast<std::size_t>(WriteIpv4Address(text, address) - text));
}

}  // namespace qvanalyze
