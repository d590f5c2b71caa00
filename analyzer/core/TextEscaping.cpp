#include "analyzer/core/TextEscaping.h"

#include <array>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvanalyze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsPrintableAscii(unsigned char byte) noexcept { return byte >= 0x20 && byte <= 0x7E; }

// The bytes the plug-in's text keeps as they are: printable ASCII but the
// backslash, line feed and tab.
constexpr auto kPassesInText = [] {
  std::array<bool, 256> passes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    passes[byte] = (IsPrintableAscii(static_cast<unsigned char>(byte)) && byte != '\\') || byte == '\n' || byte == '\t';
  }
  return passes;
}();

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

// The bytes a JSON string keeps as they are: printable ASCII but the quote
// and the backslash.
constexpr auto kPassesInJson = [] {
  std::array<bool, 256> passes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    passes[byte] = IsPrintableAscii(static_cast<unsigned char>(byte)) && byte != '"' && byte != '\\';
  }
  return passes;
}();

// What each byte becomes in a JSON string: 0 for itself, else the letter
// of its escape after the backslash ('u' for \u00XX).
constexpr auto kJsonEscapes = [] {
  std::array<char, 256> escapes{};
  for (unsigned byte = 0; byte < 256; ++byte) escapes[byte] = kPassesInJson[byte] ? '\0' : 'u';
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

// Which bytes a form keeps: a table, and the same test on a block of bytes
// at once where the processor has one.
struct PassingBytes {
  const std::array<bool, 256>& table;
  bool lineFeedAndTab;  // pass besides printable ASCII
};

constexpr PassingBytes kTextBytes{kPassesInText, true};
constexpr PassingBytes kJsonBytes{kPassesInJson, false};

// The longest escape of one byte: \u00XX.
constexpr std::size_t kLongestEscape = 6;

#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 16;

// A bit for each of the 16 bytes at `bytes` that does not pass: printable
// ASCII (as signed bytes, above 0x1F and below 0x7F) passes, line feed and
// tab where they pass; never a backslash, nor a quote where it does not pass.
template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i passes = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
  passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')), passes);
  if constexpr (passing.lineFeedAndTab) {
    passes = _mm_or_si128(passes, _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
    passes = _mm_or_si128(passes, _mm_cmpeq_epi8(block, _mm_set1_epi8('\t')));
  } else {
    passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), passes);
  }
  return ~static_cast<unsigned>(_mm_movemask_epi8(passes)) & 0xFFFFu;
}
#else
constexpr std::size_t kBlockBytes = 1;

template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  return passing.table[static_cast<unsigned char>(*bytes)] ? 0u : 1u;
}
#endif

// Copies `bytes` to `out`, each byte that does not pass written by
// `escape(byte, write)`, which returns where its escape ends. The copy is
// made a block at a time into a buffer on the stack, each block whole
// before its first failing byte, and the buffer appended to `out` when
// full: one append per few kilobytes, not one per run and escape.
template <const PassingBytes& passing, typename Escape>
void AppendEscaped(std::string& out, std::string_view bytes, Escape escape) {
  constexpr std::size_t kStageBytes = 4096;
  char stage[kStageBytes];
  char* write = stage;
  const char* read = bytes.data();
  const char* const end = read + bytes.size();
  while (read != end) {
    if (static_cast<std::size_t>(stage + kStageBytes - write) < kBlockBytes + kLongestEscape) {
      out.append(stage, static_cast<std::size_t>(write - stage));
      write = stage;
    }
    if (static_cast<std::size_t>(end - read) >= kBlockBytes) {
      const unsigned failing = FailingBytes<passing>(read);
      std::memcpy(write, read, kBlockBytes);
      if (failing == 0) {
        read += kBlockBytes;
        write += kBlockBytes;
        continue;
      }
      const auto passingRun = static_cast<std::size_t>(__builtin_ctz(failing));
      read += passingRun;
      write += passingRun;
    } else if (passing.table[static_cast<unsigned char>(*read)]) {
      *write++ = *read++;
      continue;
    }
    write = escape(static_cast<unsigned char>(*read++), write);
  }
  out.append(stage, static_cast<std::size_t>(write - stage));
}

}  // namespace

void AppendTerminalSafeText(std::string& out, std::string_view bytes) {
  AppendEscaped<kTextBytes>(out, bytes, [](unsigned char byte, char* write) {
    if (byte != '\\') return WriteHexEscape(write, byte);
    *write++ = '\\';
    *write++ = '\\';
    return write;
  });
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kJsonBytes>(out, bytes, [](unsigned char byte, char* write) {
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
  // The same bytes pass as in JSON: printable ASCII but the quote and the backslash.
  AppendEscaped<kJsonBytes>(out, bytes, [](unsigned char byte, char* write) {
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
