// The fast formatting path of CString::AppendFormatV.
#include "platform/FastFormat.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/CStringStorage.h"
#include "platform/FormatDigits.h"

namespace {

using namespace format_digits;

using Span = CStringAppendBuffer::Span;

enum class LengthModifier : unsigned char { None, Long, LongLong };

struct Directive {
  bool leftAlign = false;
  bool zeroPad = false;
  LengthModifier length = LengthModifier::None;
  char conversion = '\0';
  int width = 0;
};

// Reads the directive after a '%'. Returns the character after it, or nullptr
// when the directive is not one this formatter handles.
const char* ParseDirective(const char* read, Directive& directive) {
  for (;; ++read) {
    if (*read == '-') {
      directive.leftAlign = true;
    } else if (*read == '0') {
      directive.zeroPad = true;
    } else {
      break;
    }
  }
  while (*read >= '0' && *read <= '9') {
    directive.width = directive.width * 10 + (*read++ - '0');
    if (directive.width > static_cast<int>(kMaxWidth)) return nullptr;
  }
  if (read[0] == 'l' && read[1] == 'l') {
    directive.length = LengthModifier::LongLong;
    read += 2;
  } else if (read[0] == 'l') {
    directive.length = LengthModifier::Long;
    read += 1;
  } else if (read[0] == 'I' && read[1] == '6' && read[2] == '4') {
    directive.length = LengthModifier::LongLong;
    read += 3;
  }
  directive.conversion = *read;
  switch (directive.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      return read + 1;
    case 's':
      return directive.length == LengthModifier::None && !directive.zeroPad ? read + 1 : nullptr;
    default:
      return nullptr;
  }
}

// The most one integer directive writes: its width, or a sign and the 20
// digits of the widest value.
constexpr std::size_t kLongestDirective = kMaxWidth > 21 ? kMaxWidth : 21;

// The span with room for `count` more characters.
Span Room(CString& out, Span span, std::size_t count) {
  if (static_cast<std::size_t>(span.end - span.write) >= count) return span;
  return CStringAppendBuffer::Grow(out, span.write, count);
}

// How many characters of a piece are copied one by one, as they are found,
// before the rest is searched for and copied as one block. Most pieces of
// these texts are shorter, and for them one loop costs less than a search
// and a block copy.
constexpr int kShortPiece = 4;

// The first '\0' or `stop` from `read`, by the C library's vectorised
// searches: GNU's strchrnul looks for both in one pass and costs far less
// than strcspn, which every other C library has.
const char* FindPieceEnd(const char* read, char stop) {
  if (stop == '\0') return read + std::strlen(read);
#if defined(__GLIBC__)
  return strchrnul(read, stop);
#else
  const char stops[2] = {stop, '\0'};
  return read + std::strcspn(read, stops);
#endif
}

// Copies the characters from `read` up to the first '\0' or `stop`, and
// returns where the copy stopped, leaving room for `roomAfter` characters
// more. Always inlined, so that the span stays in registers while characters
// are stored through it.
[[gnu::always_inline]] inline const char* CopyPiece(CString& out, Span& span, const char* read, char stop,
                                                    std::size_t roomAfter) {
  span = Room(out, span, kShortPiece + roomAfter);
  char* write = span.write;
  // Unrolled: the loop's own counting would cost as much as the copying.
#pragma GCC unroll 4
  for (const char* const shortEnd = read + kShortPiece; read != shortEnd; ++read) {
    const char character = *read;
    if (character == '\0' || character == stop) {
      span.write = write;
      return read;
    }
    *write++ = character;
  }
  const char* const end = FindPieceEnd(read, stop);
  const auto length = static_cast<std::size_t>(end - read);
  span.write = write;
  span = Room(out, span, length + roomAfter);
  std::memcpy(span.write, read, length);
  span.write += length;
  return end;
}

// The blanks or zeros that bring `length` characters to the directive's width.
std::size_t PaddingFor(const Directive& directive, std::size_t length) noexcept {
  const auto width = static_cast<std::size_t>(directive.width);
  return length < width ? width - length : 0;
}

template <typename Signed>
char* WriteSignedDecimal(char* write, Signed value) {
  using Unsigned = std::make_unsigned_t<Signed>;
  if (value < 0) *write++ = '-';
  // Negating in the unsigned type keeps the most negative value exact.
  const auto magnitude = static_cast<Unsigned>(value);
  return WriteDecimalDigits(write, value < 0 ? static_cast<Unsigned>(Unsigned{0} - magnitude) : magnitude);
}

// Writes a number as printf pads it: blanks on the right when left-aligned,
// zeros between the sign and the digits when zero-padded, else blanks on the
// left. The room for kLongestDirective characters is there.
template <typename Unsigned>
char* WriteNumber(char* write, const Directive& directive, bool negative, Unsigned magnitude) {
  const bool decimal = directive.conversion != 'x' && directive.conversion != 'X';
  const std::size_t digits = decimal ? DecimalDigitCount(magnitude) : HexadecimalDigitCount(magnitude);
  const std::size_t padding = PaddingFor(directive, digits + (negative ? 1 : 0));
  if (!directive.leftAlign && !directive.zeroPad) write = Fill(write, ' ', padding);
  if (negative) *write++ = '-';
  if (!directive.leftAlign && directive.zeroPad) write = Fill(write, '0', padding);
  write = decimal ? WriteDecimalDigits(write, magnitude)
                  : WriteHexadecimalDigits(write, magnitude,
                                           directive.conversion == 'x' ? kLowerCaseDigits : kUpperCaseDigits);
  return directive.leftAlign ? Fill(write, ' ', padding) : write;
}

template <typename Signed, typename Unsigned>
char* WriteInteger(char* write, const Directive& directive, va_list& args) {
  if (directive.conversion == 'd' || directive.conversion == 'i') {
    const Signed value = va_arg(args, Signed);
    // Negating in the unsigned type keeps the most negative value exact.
    const auto magnitude = value < 0 ? static_cast<Unsigned>(Unsigned{0} - static_cast<Unsigned>(value))
                                     : static_cast<Unsigned>(value);
    return WriteNumber(write, directive, value < 0, magnitude);
  }
  return WriteNumber(write, directive, false, va_arg(args, Unsigned));
}

// A bare conversion of a long or a long long at `conversion`: written
// straight away, or nullptr when it is not %d, %i or %u.
template <typename Signed>
char* WriteBareLong(char* write, char conversion, va_list& args) {
  switch (conversion) {
    case 'd':
    case 'i':
      return WriteSignedDecimal(write, va_arg(args, Signed));
    case 'u':
      return WriteDecimalDigits(write, va_arg(args, std::make_unsigned_t<Signed>));
    default:
      return nullptr;
  }
}

// A %s with a width: blanks before or after the text.
Span WritePaddedText(CString& out, Span span, const Directive& directive, const char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t padding = PaddingFor(directive, length);
  span = Room(out, span, length + padding);
  if (!directive.leftAlign) span.write = Fill(span.write, ' ', padding);
  std::memcpy(span.write, text, length);
  span.write += length;
  if (directive.leftAlign) span.write = Fill(span.write, ' ', padding);
  return span;
}

struct Outcome {
  bool handled;
  char* written;  // the end of what was written
};

// A directive with flags, a width or a length modifier, and any %X: parsed in
// full. Returns where the directive ends, or nullptr when it is declined.
const char* AppendFullDirective(CString& out, Span& span, const char* read, va_list& args) {
  Directive directive;
  read = ParseDirective(read, directive);
  if (read == nullptr) return nullptr;
  if (directive.conversion == 's') {
    const char* text = va_arg(args, const char*);
    if (text == nullptr) return nullptr;
    span = WritePaddedText(out, span, directive, text);
    return read;
  }
  switch (directive.length) {
    case LengthModifier::None:
      span.write = WriteInteger<int, unsigned>(span.write, directive, args);
      break;
    case LengthModifier::Long:
      span.write = WriteInteger<long, unsigned long>(span.write, directive, args);
      break;
    case LengthModifier::LongLong:
      span.write = WriteInteger<long long, unsigned long long>(span.write, directive, args);
      break;
  }
  return read;
}

// Formats into `out`, reading the arguments from `args`. Stops at the first
// directive it declines. The directives of these texts are mostly bare %d,
// %u, %x and %s, their l and I64 forms, and the %02x of byte dumps; those are
// written straight away, the rest parsed in full.
Outcome AppendDirectives(CString& out, Span span, const char* format, va_list& args) {
  const char* read = format;
  for (;;) {
    read = CopyPiece(out, span, read, '%', kLongestDirective);
    if (*read == '\0') return Outcome{true, span.write};
    switch (read[1]) {
      case '%':
        *span.write++ = '%';
        read += 2;
        continue;
      case 'd':
      case 'i':
        span.write = WriteSignedDecimal(span.write, va_arg(args, int));
        read += 2;
        continue;
      case 'u':
        span.write = WriteDecimalDigits(span.write, va_arg(args, unsigned));
        read += 2;
        continue;
      case 'x':
        span.write = WriteHexadecimalDigits(span.write, va_arg(args, unsigned), kLowerCaseDigits);
        read += 2;
        continue;
      case 's':
        if (const char* text = va_arg(args, const char*)) {
          CopyPiece(out, span, text, '\0', 0);
          read += 2;
          continue;
        }
        return Outcome{false, span.write};
      case 'l':
      case 'I': {
        const bool longLong = read[1] == 'I';
        if (longLong && (read[2] != '6' || read[3] != '4')) break;
        const char* const conversion = read + (longLong ? 4 : 2);
        char* const written = longLong ? WriteBareLong<long long>(span.write, *conversion, args)
                                       : WriteBareLong<long>(span.write, *conversion, args);
        if (written == nullptr) break;
        span.write = written;
        read = conversion + 1;
        continue;
      }
      case '0':
        if (read[2] == '2' && read[3] == 'x') {
          const unsigned value = va_arg(args, unsigned);
          span.write = value <= 0xFF ? WriteHexadecimalByte(span.write, value, kLowerCaseDigits, true)
                                     : WriteHexadecimalDigits(span.write, value, kLowerCaseDigits);
          read += 4;
          continue;
        }
        break;
      default:
        break;
    }
    read = AppendFullDirective(out, span, read + 1, args);
    if (read == nullptr) return Outcome{false, span.write};
  }
}

// Appends `format` with the arguments in `args` when the fast path takes it;
// otherwise leaves `out` as it was, with `args` read from.
bool TryAppendFormat(CString& out, const char* format, va_list& args) {
  const Span start = CStringAppendBuffer::Open(out);
  const auto originalLength = static_cast<int>(start.write - out.GetString());
  const Outcome outcome = AppendDirectives(out, start, format, args);
  CStringAppendBuffer::Close(out, outcome.written);
  if (!outcome.handled) out.Truncate(originalLength);
  return outcome.handled;
}

}  // namespace

bool AppendFormatFast(CString& out, const char* format, va_list args) {
  va_list arguments;
  va_copy(arguments, args);
  const bool handled = TryAppendFormat(out, format, arguments);
  va_end(arguments);
  return handled;
}
