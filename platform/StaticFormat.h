// printf formats read when the caller is compiled.
//
// AppendFormatted<"Lifetime: %u \n">(out, lifetime) appends to `out` what
// out.AppendFormat("Lifetime: %u \n", lifetime) appends, byte for byte, but
// the compiler parses the format into literal copies and typed conversions:
// nothing of it is read at run time, the room for the whole line is made
// once, and each argument's type is checked against its conversion. A format
// or an argument outside what is supported does not compile. Supported:
//   - literal text and %%;
//   - %d, %i, %u, %x and %X, with no length modifier (int), l (long),
//     ll or I64 (long long);
//   - %s;
//   - the flags '-' and '0' (not '0' with %s) and a decimal width of at most
//     format_digits::kMaxWidth.
// An integer conversion takes an integer (not bool, nor plain char, whose
// sign differs between platforms) whose promoted type is the conversion's
// type or its counterpart of the other signedness, the types printf reads
// the conversion as; its value is converted as printf converts it. %s takes
// a const char* to zero-terminated text; a null one writes "(null)", as the
// GNU C library does.
//
// AppendEachByte<" %x ">(out, bytes) appends each byte of a dump formatted by
// a format of one integer conversion, as one AppendFormatted call per byte
// would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/CString.h"
#include "platform/CStringStorage.h"
#include "platform/FormatDigits.h"
#include "platform/Types.h"

namespace static_format {

// A format as a template argument, as in AppendFormatted<"%u">.
template <std::size_t Size>
struct FormatString {
  consteval FormatString(const char (&literal)[Size]) noexcept {  // NOLINT(google-explicit-constructor)
    for (std::size_t index = 0; index < Size; ++index) text[index] = literal[index];
  }
  constexpr std::string_view View() const noexcept { return std::string_view(text, Size - 1); }

  char text[Size];
};

enum class Conversion : unsigned char { kLiteral, kSigned, kUnsigned, kLowerHex, kUpperHex, kText };
enum class IntegerSize : unsigned char { kInt, kLong, kLongLong };

// A literal run of the format, or one conversion.
struct Piece {
  Conversion conversion = Conversion::kLiteral;
  IntegerSize size = IntegerSize::kInt;
  bool leftAlign = false;
  bool zeroPad = false;
  std::size_t width = 0;
  std::size_t begin = 0;   // of a literal, in the format
  std::size_t length = 0;  // of a literal
};

// Not constexpr: reached while a format is parsed for a call, it stops the
// compilation at the line that names what the format holds that is not
// supported.
inline void FormatNotSupported(const char* /*what*/) noexcept {}

template <std::size_t MaxPieces>
struct Parse {
  std::array<Piece, MaxPieces> pieces{};
  std::size_t count = 0;
  const char* refusal = nullptr;  // what is not supported, when something is

  constexpr Parse& Refuse(const char* what, bool diagnose) {
    if (diagnose) FormatNotSupported(what);
    refusal = what;
    return *this;
  }
  constexpr void AddLiteral(std::size_t begin, std::size_t end) {
    if (end > begin) pieces[count++] = Piece{.begin = begin, .length = end - begin};
  }
};

constexpr bool IsDecimalDigit(char character) noexcept { return character >= '0' && character <= '9'; }

// The format's pieces, at most one per character. With `diagnose`, a format
// that is not supported stops the compilation.
template <std::size_t MaxPieces>
consteval Parse<MaxPieces> ParseFormat(std::string_view format, bool diagnose) {
  Parse<MaxPieces> parse;
  std::size_t literalBegin = 0;
  std::size_t at = 0;
  while (at < format.size()) {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    if (format.substr(at, 2) == "%%") {
      parse.AddLiteral(literalBegin, at + 1);  // up to the first '%'
      at += 2;
      literalBegin = at;
      continue;
    }
    parse.AddLiteral(literalBegin, at);
    Piece piece;
    for (++at; at < format.size() && (format[at] == '-' || format[at] == '0'); ++at) {
      (format[at] == '-' ? piece.leftAlign : piece.zeroPad) = true;
    }
    for (; at < format.size() && IsDecimalDigit(format[at]); ++at) {
      piece.width = piece.width * 10 + static_cast<std::size_t>(format[at] - '0');
      if (piece.width > format_digits::kMaxWidth) {
        return parse.Refuse("a width over format_digits::kMaxWidth", diagnose);
      }
    }
    if (format.substr(at, 3) == "I64" || format.substr(at, 2) == "ll") {
      piece.size = IntegerSize::kLongLong;
      at += format[at] == 'I' ? std::size_t{3} : std::size_t{2};
    } else if (format.substr(at, 1) == "l") {
      piece.size = IntegerSize::kLong;
      at += 1;
    }
    const char conversion = at < format.size() ? format[at] : '\0';
    switch (conversion) {
      case 'd':
      case 'i':
        piece.conversion = Conversion::kSigned;
        break;
      case 'u':
        piece.conversion = Conversion::kUnsigned;
        break;
      case 'x':
        piece.conversion = Conversion::kLowerHex;
        break;
      case 'X':
        piece.conversion = Conversion::kUpperHex;
        break;
      case 's':
        if (piece.size != IntegerSize::kInt) return parse.Refuse("a length modifier with %s", diagnose);
        if (piece.zeroPad) return parse.Refuse("the flag 0 with %s", diagnose);
        piece.conversion = Conversion::kText;
        break;
      case '\0':
        return parse.Refuse("a '%' without a conversion", diagnose);
      default:
        return parse.Refuse("a flag, precision, length modifier or conversion other than the supported ones", diagnose);
    }
    ++at;
    parse.pieces[parse.count++] = piece;
    literalBegin = at;
  }
  parse.AddLiteral(literalBegin, format.size());
  return parse;
}

template <FormatString Format>
inline constexpr auto kParse = ParseFormat<sizeof(Format.text)>(Format.View(), false);

// Parses the format again, this time stopping the compilation at what is
// not supported.
template <FormatString Format>
consteval bool Supported() {
  return ParseFormat<sizeof(Format.text)>(Format.View(), true).refusal == nullptr;
}

template <FormatString Format>
consteval auto ExactPieces() {
  std::array<Piece, kParse<Format>.count> pieces{};
  for (std::size_t index = 0; index < pieces.size(); ++index) pieces[index] = kParse<Format>.pieces[index];
  return pieces;
}

template <FormatString Format>
inline constexpr auto kPieces = ExactPieces<Format>();

// Where each conversion stands among the pieces.
template <FormatString Format>
consteval auto ConversionPieces() {
  constexpr auto& pieces = kPieces<Format>;
  constexpr std::size_t count = [] {
    std::size_t conversions = 0;
    for (const Piece& piece : kPieces<Format>) conversions += piece.conversion != Conversion::kLiteral ? 1 : 0;
    return conversions;
  }();
  std::array<std::size_t, count> positions{};
  std::size_t next = 0;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (pieces[index].conversion != Conversion::kLiteral) positions[next++] = index;
  }
  return positions;
}

template <FormatString Format>
inline constexpr auto kConversionPieces = ConversionPieces<Format>();

// The types a conversion of `Size` reads its argument as.
template <IntegerSize Size>
using SignedType = std::conditional_t<Size == IntegerSize::kInt, int,
                                      std::conditional_t<Size == IntegerSize::kLong, long, long long>>;

template <typename Argument>
using Promoted = decltype(+std::declval<Argument>());

template <typename Argument>
inline constexpr bool kIsFormattedInteger =
    std::is_integral_v<Argument> && !std::is_same_v<Argument, bool> && !std::is_same_v<Argument, char> &&
    !std::is_same_v<Argument, wchar_t> && !std::is_same_v<Argument, char8_t> &&
    !std::is_same_v<Argument, char16_t> && !std::is_same_v<Argument, char32_t>;

// Whether an argument of type `Argument` (as passed, before decay) fits the
// conversion `piece`.
template <Piece piece, typename Argument>
consteval bool ArgumentFits() {
  using Passed = std::decay_t<Argument>;
  if constexpr (piece.conversion == Conversion::kText) {
    return std::is_same_v<Passed, const char*> || std::is_same_v<Passed, char*>;
  } else if constexpr (kIsFormattedInteger<Passed>) {
    using Signed = SignedType<piece.size>;
    return std::is_same_v<Promoted<Passed>, Signed> || std::is_same_v<Promoted<Passed>, std::make_unsigned_t<Signed>>;
  } else {
    return false;
  }
}

template <FormatString Format, typename... Arguments>
consteval bool ArgumentsFit() {
  if constexpr (kParse<Format>.refusal != nullptr) {
    return false;
  } else {
    if constexpr (kConversionPieces<Format>.size() != sizeof...(Arguments)) {
      return false;
    } else {
      return []<std::size_t... Index>(std::index_sequence<Index...>) {
        return (ArgumentFits<kPieces<Format>[kConversionPieces<Format>[Index]], Arguments>() && ...);
      }(std::index_sequence_for<Arguments...>{});
    }
  }
}

// A supported format with arguments that fit it.
template <FormatString Format, typename... Arguments>
concept Formattable = ArgumentsFit<Format, Arguments...>();

// One argument checked with a message; the instantiation names its
// position and type.
template <Piece piece, std::size_t Position, typename Argument>
consteval bool CheckArgument() {
  static_assert(ArgumentFits<piece, Argument>(),
                "an argument's type does not fit its conversion: an integer of the conversion's size "
                "(after promotion) for %d %i %u %x %X, a const char* for %s");
  return true;
}

template <FormatString Format, typename... Arguments>
consteval bool CheckCall() {
  static_assert(Supported<Format>());
  if constexpr (kParse<Format>.refusal == nullptr) {
    constexpr std::size_t conversions = kConversionPieces<Format>.size();
    static_assert(conversions == sizeof...(Arguments), "the format's conversions and the arguments differ in number");
    if constexpr (conversions == sizeof...(Arguments)) {
      return []<std::size_t... Index>(std::index_sequence<Index...>) {
        return (CheckArgument<kPieces<Format>[kConversionPieces<Format>[Index]], Index, Arguments>() && ...);
      }(std::index_sequence_for<Arguments...>{});
    }
  }
  return true;
}

// The values an integer argument of type `Argument` can give the conversion
// `piece`: its largest magnitude and whether it can be negative, known from
// the argument's type, so that a byte is written as a byte.
struct IntegerRange {
  unsigned long long largestMagnitude;
  bool canBeNegative;
};

template <Piece piece, typename Argument>
consteval IntegerRange RangeOf() {
  using Signed = SignedType<piece.size>;
  using Unsigned = std::make_unsigned_t<Signed>;
  constexpr bool narrower = sizeof(Argument) < sizeof(Signed);
  constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<Argument>::max());
  if constexpr (piece.conversion == Conversion::kSigned) {
    if constexpr (std::is_signed_v<Argument>) return {largest + 1, true};
    if constexpr (narrower) return {largest, false};
    return {static_cast<unsigned long long>(std::numeric_limits<Signed>::max()) + 1, true};
  } else {
    if constexpr (std::is_unsigned_v<Argument>) return {largest, false};
    return {std::numeric_limits<Unsigned>::max(), false};
  }
}

// The most characters an argument of type `Prepared` writes through `piece`,
// beside the length of a %s text.
template <Piece piece, typename Prepared>
consteval std::size_t MostCharacters() {
  if constexpr (piece.conversion == Conversion::kText) {
    return piece.width;
  } else {
    constexpr IntegerRange range = RangeOf<piece, Prepared>();
    constexpr bool hexadecimal = piece.conversion == Conversion::kLowerHex || piece.conversion == Conversion::kUpperHex;
    constexpr std::size_t digits = hexadecimal ? format_digits::HexadecimalDigitCount(range.largestMagnitude)
                                               : format_digits::DecimalDigitCount(range.largestMagnitude);
    constexpr std::size_t number = digits + (range.canBeNegative ? 1 : 0);
    return number > piece.width ? number : piece.width;
  }
}

template <FormatString Format, typename... Prepared>
consteval std::size_t FixedCharacters() {
  std::size_t total = 0;
  for (const Piece& piece : kPieces<Format>) total += piece.length;
  return total + []<std::size_t... Index>(std::index_sequence<Index...>) {
    return (std::size_t{0} + ... + MostCharacters<kPieces<Format>[kConversionPieces<Format>[Index]], Prepared>());
  }(std::index_sequence_for<Prepared...>{});
}

// A %s argument with its length measured once; integers as they are.
inline std::string_view Prepare(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view("(null)");
}
template <typename Integer>
  requires std::is_integral_v<Integer>
constexpr Integer Prepare(Integer value) noexcept {
  return value;
}

constexpr std::size_t TextLength(std::string_view text) noexcept { return text.size(); }
template <typename Integer>
constexpr std::size_t TextLength(Integer /*value*/) noexcept {
  return 0;
}

// The digits of `magnitude`, at most `Largest`, without padding.
template <unsigned long long Largest, bool Hexadecimal, typename Unsigned>
[[gnu::always_inline]] inline char* WriteDigits(char* write, Unsigned magnitude, const char* digits) noexcept {
  if constexpr (Hexadecimal) {
    if constexpr (Largest <= 0xFF) {
      return format_digits::WriteHexadecimalByte(write, static_cast<unsigned>(magnitude), digits, false);
    } else {
      return format_digits::WriteHexadecimalDigits(write, magnitude, digits);
    }
  } else if constexpr (Largest <= 999) {
    const auto value = static_cast<unsigned>(magnitude);
    if (value >= 100) {
      const unsigned hundreds = value / 100;
      *write++ = static_cast<char>('0' + hundreds);
      const std::size_t pair = static_cast<std::size_t>(value - hundreds * 100) * 2;
      *write++ = format_digits::kDecimalPairs[pair];
      *write++ = format_digits::kDecimalPairs[pair + 1];
    } else if (value >= 10) {
      *write++ = format_digits::kDecimalPairs[value * 2];
      *write++ = format_digits::kDecimalPairs[value * 2 + 1];
    } else {
      *write++ = static_cast<char>('0' + value);
    }
    return write;
  } else {
    return format_digits::WriteDecimalDigits(write, magnitude);
  }
}

template <Piece piece, typename Argument>
[[gnu::always_inline]] inline char* WriteInteger(char* write, Argument argument) noexcept {
  using Signed = SignedType<piece.size>;
  using Unsigned = std::make_unsigned_t<Signed>;
  constexpr IntegerRange range = RangeOf<piece, Argument>();
  // 32-bit arithmetic where the value allows it: cheaper division.
  using Magnitude = std::conditional_t<range.largestMagnitude <= 0xFFFFFFFFu, std::uint32_t, Unsigned>;
  constexpr bool hexadecimal = piece.conversion == Conversion::kLowerHex || piece.conversion == Conversion::kUpperHex;
  const char* const digits =
      piece.conversion == Conversion::kUpperHex ? format_digits::kUpperCaseDigits : format_digits::kLowerCaseDigits;

  bool negative = false;
  Magnitude magnitude;
  if constexpr (piece.conversion == Conversion::kSigned) {
    const auto value = static_cast<Signed>(argument);
    if constexpr (range.canBeNegative) negative = value < 0;
    // Negating in the unsigned type keeps the most negative value exact.
    magnitude =
        static_cast<Magnitude>(negative ? Unsigned{0} - static_cast<Unsigned>(value) : static_cast<Unsigned>(value));
  } else {
    magnitude = static_cast<Magnitude>(static_cast<Unsigned>(argument));
  }

  if constexpr (piece.width <= 1) {
    if (negative) *write++ = '-';
    return WriteDigits<range.largestMagnitude, hexadecimal>(write, magnitude, digits);
  } else if constexpr (hexadecimal && piece.width == 2 && piece.zeroPad && !piece.leftAlign &&
                       range.largestMagnitude <= 0xFF) {
    return format_digits::WriteHexadecimalByte(write, magnitude, digits, true);
  } else {
    // Padded as printf pads: blanks on the right when left-aligned, zeros
    // between the sign and the digits when zero-padded, else blanks on the left.
    const std::size_t count = hexadecimal ? format_digits::HexadecimalDigitCount(magnitude)
                                          : format_digits::DecimalDigitCount(magnitude);
    const std::size_t length = count + (negative ? 1 : 0);
    const std::size_t padding = length < piece.width ? piece.width - length : 0;
    if constexpr (!piece.leftAlign && !piece.zeroPad) write = format_digits::Fill(write, ' ', padding);
    if (negative) *write++ = '-';
    if constexpr (!piece.leftAlign && piece.zeroPad) write = format_digits::Fill(write, '0', padding);
    write = WriteDigits<range.largestMagnitude, hexadecimal>(write, magnitude, digits);
    if constexpr (piece.leftAlign) write = format_digits::Fill(write, ' ', padding);
    return write;
  }
}

template <Piece piece>
[[gnu::always_inline]] inline char* WriteText(char* write, std::string_view text) noexcept {
  const std::size_t padding = text.size() < piece.width ? piece.width - text.size() : 0;
  if constexpr (piece.width > 0 && !piece.leftAlign) write = format_digits::Fill(write, ' ', padding);
  std::memcpy(write, text.data(), text.size());
  write += text.size();
  if constexpr (piece.width > 0 && piece.leftAlign) write = format_digits::Fill(write, ' ', padding);
  return write;
}

template <FormatString Format, std::size_t Index>
[[gnu::always_inline]] inline char* WriteLiteral(char* write) noexcept {
  constexpr Piece piece = kPieces<Format>[Index];
  std::memcpy(write, Format.text + piece.begin, piece.length);
  return write + piece.length;
}

// Writes the pieces from `Index` on, with the arguments of their conversions.
template <FormatString Format, std::size_t Index>
[[gnu::always_inline]] inline char* WritePieces(char* write) noexcept {
  if constexpr (Index == kPieces<Format>.size()) {
    return write;
  } else {
    return WritePieces<Format, Index + 1>(WriteLiteral<Format, Index>(write));
  }
}

template <FormatString Format, std::size_t Index, typename First, typename... Rest>
[[gnu::always_inline]] inline char* WritePieces(char* write, const First& first, const Rest&... rest) noexcept {
  constexpr Piece piece = kPieces<Format>[Index];
  if constexpr (piece.conversion == Conversion::kLiteral) {
    return WritePieces<Format, Index + 1>(WriteLiteral<Format, Index>(write), first, rest...);
  } else if constexpr (piece.conversion == Conversion::kText) {
    return WritePieces<Format, Index + 1>(WriteText<piece>(write, first), rest...);
  } else {
    return WritePieces<Format, Index + 1>(WriteInteger<piece>(write, first), rest...);
  }
}

// Free storage of at least `count` characters at the end of `out`.
inline CStringAppendBuffer::Span Room(CString& out, std::size_t count) {
  const CStringAppendBuffer::Span span = CStringAppendBuffer::Open(out);
  if (static_cast<std::size_t>(span.end - span.write) >= count) return span;
  return CStringAppendBuffer::Grow(out, span.write, count);
}

template <FormatString Format, typename... Prepared>
void AppendPrepared(CString& out, const Prepared&... arguments) {
  constexpr std::size_t fixed = FixedCharacters<Format, Prepared...>();
  const CStringAppendBuffer::Span span = Room(out, (fixed + ... + TextLength(arguments)));
  CStringAppendBuffer::Close(out, WritePieces<Format, 0>(span.write, arguments...));
}

}  // namespace static_format

// Appends `text` as it stands, as out.Append(text.data(), text.size()) does,
// without leaving the caller's code unless the storage must grow.
inline void AppendText(CString& out, std::string_view text) {
  const CStringAppendBuffer::Span span = static_format::Room(out, text.size());
  std::memcpy(span.write, text.data(), text.size());
  CStringAppendBuffer::Close(out, span.write + text.size());
}

// Appends `Format` with `arguments` to `out`, as out.AppendFormat(Format,
// arguments...) would.
template <static_format::FormatString Format, typename... Arguments>
inline void AppendFormatted(CString& out, const Arguments&... arguments) {
  static_assert(static_format::CheckCall<Format, Arguments...>());
  if constexpr (static_format::Formattable<Format, Arguments...>) {
    static_format::AppendPrepared<Format>(out, static_format::Prepare(arguments)...);
  }
}

// Appends each of `bytes` formatted by `ByteFormat`, a format of one integer
// conversion (" %x ", "%02x "), as one AppendFormatted call per byte would.
template <static_format::FormatString ByteFormat>
inline void AppendEachByte(CString& out, std::span<const BYTE> bytes) {
  static_assert(static_format::CheckCall<ByteFormat, BYTE>());
  static_assert(static_format::kPieces<ByteFormat>[static_format::kConversionPieces<ByteFormat>[0]].conversion !=
                    static_format::Conversion::kText,
                "a byte dump's conversion is an integer one");
  constexpr std::size_t perByte = static_format::FixedCharacters<ByteFormat, BYTE>();
  const CStringAppendBuffer::Span span = static_format::Room(out, perByte * bytes.size());
  char* write = span.write;
  for (const BYTE byte : bytes) write = static_format::WritePieces<ByteFormat, 0>(write, byte);
  CStringAppendBuffer::Close(out, write);
}
