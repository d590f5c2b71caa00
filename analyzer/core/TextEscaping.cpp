#include "analyzer/core/TextEscaping.h"

#include <array>
#include <cstdio>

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

}  // namespace

void AppendTerminalSafeText(std::string& out, std::string_view bytes) {
  // Runs of bytes that pass unchanged are copied whole.
  std::size_t runStart = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (kPassesInText[byte]) continue;
    out.append(bytes.data() + runStart, index - runStart);
    runStart = index + 1;
    if (byte == '\\') {
      out += "\\\\";
    } else {
      AppendHexEscape(out, byte);
    }
  }
  out.append(bytes.data() + runStart, bytes.size() - runStart);
}

void AppendQuotedValue(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += character;
    } else if (IsPrintableAscii(byte)) {
      out += character;
    } else {
      AppendHexEscape(out, byte);
    }
  }
  out += '"';
}

void AppendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  std::size_t runStart = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte < 0x80) continue;
    out.append(bytes.data() + runStart, index - runStart);
    runStart = index + 1;
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  }
  out.append(bytes.data() + runStart, bytes.size() - runStart);
}

std::string FormatUtcTimestamp(long long seconds, int microseconds) {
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
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06dZ", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, microseconds);
  return text;
}

}  // namespace qvanalyze
