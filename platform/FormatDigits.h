// Writing integers as printf writes them, for the two formatters: the one
// that reads its format at run time (platform/FastFormat.cpp) and the one
// that reads it when the caller is compiled (platform/StaticFormat.h).
#pragma once

#include <bit>
#include <cstddef>

namespace format_digits {

// The widest width either formatter takes.
inline constexpr std::size_t kMaxWidth = 64;

inline constexpr char kDecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr char kLowerCaseDigits[] = "0123456789abcdef";
inline constexpr char kUpperCaseDigits[] = "0123456789ABCDEF";

// 10 to the power of each index, but 0 for index 0, so that 0 counts one
// digit below.
inline constexpr unsigned long long kPowersOfTen[] = {0,
                                                       10ULL,
                                                       100ULL,
                                                       1000ULL,
                                                       10000ULL,
                                                       100000ULL,
                                                       1000000ULL,
                                                       10000000ULL,
                                                       100000000ULL,
                                                       1000000000ULL,
                                                       10000000000ULL,
                                                       100000000000ULL,
                                                       1000000000000ULL,
                                                       10000000000000ULL,
                                                       100000000000000ULL,
                                                       1000000000000000ULL,
                                                       10000000000000000ULL,
                                                       100000000000000000ULL,
                                                       1000000000000000000ULL,
                                                       10000000000000000000ULL};

// From the value's bit width, without dividing: 1233 / 4096 is just above
// log10(2), so `estimate` is the digit count or one less.
template <typename Unsigned>
constexpr std::size_t DecimalDigitCount(Unsigned value) noexcept {
  const auto estimate = static_cast<std::size_t>(std::bit_width(value)) * 1233 >> 12;
  return estimate + (value >= kPowersOfTen[estimate] ? 1 : 0);
}

template <typename Unsigned>
constexpr std::size_t HexadecimalDigitCount(Unsigned value) noexcept {
  return value == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 3) / 4;
}

// Writes `value` in decimal so that it ends just before `end`.
template <typename Unsigned>
inline void WriteDecimalBefore(char* end, Unsigned value) noexcept {
  for (; value >= 100; value /= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    *--end = kDecimalPairs[pair + 1];
    *--end = kDecimalPairs[pair];
  }
  if (value >= 10) {
    const std::size_t pair = static_cast<std::size_t>(value) * 2;
    *--end = kDecimalPairs[pair + 1];
    *--end = kDecimalPairs[pair];
  } else {
    *--end = static_cast<char>('0' + value);
  }
}

// Writes `value` in hexadecimal with `digits` so that it ends just before `end`.
template <typename Unsigned>
inline void WriteHexadecimalBefore(char* end, Unsigned value, const char* digits) noexcept {
  do {
    *--end = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
}

template <typename Unsigned>
inline char* WriteDecimalDigits(char* write, Unsigned value) noexcept {
  write += DecimalDigitCount(value);
  WriteDecimalBefore(write, value);
  return write;
}

template <typename Unsigned>
inline char* WriteHexadecimalDigits(char* write, Unsigned value, const char* digits) noexcept {
  write += HexadecimalDigitCount(value);
  WriteHexadecimalBefore(write, value, digits);
  return write;
}

// A value up to 0xFF in hexadecimal: two digits, or one below 0x10 unless
// `twoDigits`, as %02x and %x write it.
inline char* WriteHexadecimalByte(char* write, unsigned value, const char* digits, bool twoDigits) noexcept {
  if (twoDigits || value >= 0x10) *write++ = digits[value >> 4];
  *write++ = digits[value & 0xF];
  return write;
}

inline char* Fill(char* write, char character, std::size_t count) noexcept {
  for (char* const end = write + count; write != end; ++write) *write = character;
  return write;
}

}  // namespace format_digits
