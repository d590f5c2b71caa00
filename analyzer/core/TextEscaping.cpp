#include "analyzer/core/TextEscaping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvanalyze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsPrintableAscii(unsigned char byte) noexcept { return byte >= 0x20 && byte <= 0x7E; }

char* WriteHexEscape(char* write, unsigned char byte) noexcept {
  *write++ = '\\';
  *write++ = 'x';
  *write++ = kHexDigits[byte >> 4];
  *write++ = kHexDigits[byte & 0x0F];
  return write;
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

// Copies `bytes` to `out`, each byte that does not pass written by
// `escape(index, write)`, which writes at most `longestEscape` bytes and
// returns where they end. The copy is made a block at a time into a buffer
// on the stack, each block whole before its first failing byte, and the
// buffer appended to `out` when full: one append per few kilobytes, not one
// per run and escape.
template <const PassingBytes& passing, typename Escape>
void AppendEscaped(std::string& out, std::string_view bytes, std::size_t longestEscape, Escape escape) {
  constexpr std::size_t kStageBytes = 4096;
  char stage[kStageBytes];
  char* write = stage;
  const std::size_t room = kBlockBytes + longestEscape;
  std::size_t index = 0;
  while (index < bytes.size()) {
    if (static_cast<std::size_t>(stage + kStageBytes - write) < room) {
      out.append(stage, static_cast<std::size_t>(write - stage));
      write = stage;
    }
    if (bytes.size() - index >= kBlockBytes) {
      const unsigned failing = FailingBytes<passing>(bytes.data() + index);
      std::memcpy(write, bytes.data() + index, kBlockBytes);
      if (failing == 0) {
        index += kBlockBytes;
        write += kBlockBytes;
        continue;
      }
      const auto passingRun = static_cast<std::size_t>(std::countr_zero(failing));
      index += passingRun;
      write += passingRun;
    } else if (passing.table[static_cast<unsigned char>(bytes[index])]) {
      *write++ = bytes[index++];
      continue;
    }
    write = escape(index++, write);
  }
  out.append(stage, static_cast<std::size_t>(write - stage));
}

// The longest escape of one byte in a quoted form: \u00XX.
constexpr std::size_t kLongestQuotedEscape = 6;
// Longer indents are cut to this: the host's own are a few blanks.
constexpr std::size_t kLongestIndent = 256;

}  // namespace

void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent) {
  if (bytes.empty()) return;
  indent = indent.substr(0, kLongestIndent);
  out += indent;
  const std::size_t longestEscape = std::max<std::size_t>(1 + indent.size(), 4);
  AppendEscaped<kUnquotedBytes>(out, bytes, longestEscape, [&](std::size_t index, char* write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool lineStart = index == 0 || bytes[index - 1] == '\n';
    if (byte == '\n') {
      *write++ = '\n';
      if (index + 1 < bytes.size()) write = std::copy(indent.begin(), indent.end(), write);
    } else if (byte == '\t' && lineStart) {
      *write++ = '\t';
    } else if (byte == '\\') {
      *write++ = '\\';
      *write++ = '\\';
    } else {
      write = WriteHexEscape(write, byte);
    }
    return write;
  });
  if (bytes.back() != '\n') out += '\n';
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, kLongestQuotedEscape, [&](std::size_t index, char* write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const char escape = kJsonEscapes[byte];
    *write++ = '\\';
    *write++ = escape;
    if (escape == 'u') {
      *write++ = '0';
      *write++ = '0';
      *write++ = kUpperHexDigits[byte >> 4];
      *write++ = kUpperHexDigits[byte & 0x0F];
    }
    return write;
  });
  out += '"';
}

void AppendQuotedValue(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, kLongestQuotedEscape, [&](std::size_t index, char* write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte != '\\' && byte != '"') return WriteHexEscape(write, byte);
    *write++ = '\\';
    *write++ = static_cast<char>(byte);
    return write;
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
