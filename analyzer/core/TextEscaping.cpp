#include "analyzer/core/TextEscaping.h"

#include <array>
#include <bit>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvanalyze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsPrintableAscii(unsigned char byte) noexcept { return byte >= 0x20 && byte <= 0x7E; }

void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Days since 1970-01-01 to a civil date, for every day of the proleptic
// Gregorian calendar (H. Hinnant's algorithm).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day) noexcept {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Which bytes a form copies as they are: printable ASCII but the backslash,
// and but the double quote where the form quotes. Every other byte goes to
// the form's escape.
struct PassingBytes {
  bool quoteEscaped;
  std::array<bool, 256> table;
};

constexpr PassingBytes MakePassingBytes(bool quoteEscaped) {
  PassingBytes passing{quoteEscaped, {}};
  for (unsigned byte = 0; byte < 256; ++byte) {
    passing.table[byte] = IsPrintableAscii(static_cast<unsigned char>(byte)) && byte != '\\' &&
                          !(quoteEscaped && byte == '"');
  }
  return passing;
}

constexpr PassingBytes kUnquotedBytes = MakePassingBytes(false);
constexpr PassingBytes kQuotedBytes = MakePassingBytes(true);

// What each byte becomes in a JSON string: 0 for itself, else the letter
// of its escape after the backslash ('u' for \u00XX).
constexpr auto kJsonEscapes = [] {
  std::array<char, 256> escapes{};
  for (unsigned byte = 0; byte < 256; ++byte) escapes[byte] = kQuotedBytes.table[byte] ? '\0' : 'u';
  escapes['\b'] = 'b';
  escapes['\f'] = 'f';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  return escapes;
}();

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 16;

// One bit for each of the 16 bytes at `bytes` that does not pass: not
// printable ASCII (as signed bytes, above 0x1F and below 0x7F), a
// backslash, or a quote where it is escaped.
template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i passes = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
  passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')), passes);
  if constexpr (passing.quoteEscaped) passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), passes);
  return static_cast<unsigned>(_mm_movemask_epi8(passes)) ^ 0xFFFFu;
}
#else
constexpr std::size_t kBlockBytes = 1;

template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  return passing.table[static_cast<unsigned char>(*bytes)] ? 0u : 1u;
}
#endif

// Copies `bytes` to `out`: runs of passing bytes whole, found a block of
// bytes at a time, and each byte that does not pass written by
// `escape(index)`.
template <const PassingBytes& passing, typename Escape>
void AppendEscaped(std::string& out, std::string_view bytes, Escape escape) {
  std::size_t runStart = 0;
  std::size_t index = 0;
  while (index < bytes.size()) {
    if (bytes.size() - index >= kBlockBytes) {
      const unsigned failing = FailingBytes<passing>(bytes.data() + index);
      if (failing == 0) {
        index += kBlockBytes;
        continue;
      }
      index += static_cast<std::size_t>(std::countr_zero(failing));
    } else if (passing.table[static_cast<unsigned char>(bytes[index])]) {
      ++index;
      continue;
    }
    out.append(bytes.data() + runStart, index - runStart);
    escape(index);
    runStart = ++index;
  }
  out.append(bytes.data() + runStart, bytes.size() - runStart);
}

}  // namespace

void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent) {
  if (bytes.empty()) return;
  out += indent;
  AppendEscaped<kUnquotedBytes>(out, bytes, [&](std::size_t index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool lineStart = index == 0 || bytes[index - 1] == '\n';
    if (byte == '\n') {
      out += '\n';
      if (index + 1 < bytes.size()) out += indent;
    } else if (byte == '\t' && lineStart) {
      out += '\t';
    } else if (byte == '\\') {
      out += "\\\\";
    } else {
      AppendHexEscape(out, byte);
    }
  });
  if (bytes.back() != '\n') out += '\n';
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, [&](std::size_t index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const char escape = kJsonEscapes[byte];
    out += '\\';
    out += escape;
    if (escape == 'u') {
      out += "00";
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0x0F];
    }
  });
  out += '"';
}

void AppendQuotedValue(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, [&](std::size_t index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      AppendHexEscape(out, byte);
    }
  });
  out += '"';
}

namespace {

// `value`, 0 or more, as exactly `width` decimal digits.
char* WriteDigits(char* write, long long value, int width) noexcept {
  for (int position = width - 1; position >= 0; --position) {
    write[position] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return write + width;
}

}  // namespace

void AppendUtcTimestamp(std::string& out, long long seconds, int microseconds) {
  // Normalise a microsecond count outside 0..999999 into the seconds.
  seconds += microseconds / 1000000;
  microseconds %= 1000000;
  if (microseconds < 0) {
    microseconds += 1000000;
    --seconds;
  }
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[64];
  if (year < 0 || year > 9999) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06dZ", year, month, day,
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, microseconds);
    out += text;
    return;
  }
  // Years of four digits, every capture's, written without the C library.
  char* write = WriteDigits(text, year, 4);
  *write++ = '-';
  write = WriteDigits(write, month, 2);
  *write++ = '-';
  write = WriteDigits(write, day, 2);
  *write++ = 'T';
  write = WriteDigits(write, secondOfDay / 3600, 2);
  *write++ = ':';
  write = WriteDigits(write, secondOfDay / 60 % 60, 2);
  *write++ = ':';
  write = WriteDigits(write, secondOfDay % 60, 2);
  *write++ = '.';
  write = WriteDigits(write, microseconds, 6);
  *write++ = 'Z';
  out.append(text, static_cast<std::size_t>(write - text));
}

std::string FormatUtcTimestamp(long long seconds, int microseconds) {
  std::string text;
  AppendUtcTimestamp(text, seconds, microseconds);
  return text;
}

}  // namespace qvanalyze
