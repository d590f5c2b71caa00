#include "analyzer/base/UtcTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/FormatDigits.h"

namespace qvanalyze {

namespace {

constexpr int kMostFractionDigits = 9;
constexpr int kMicrosDigits = 6;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// Days since 1970-01-01 to a civil date, for every day of the proleptic
// Gregorian calendar (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Fractions a second has of each number of digits.
constexpr std::array<std::int64_t, kMostFractionDigits + 1> kFractionsPerSecond = [] {
  std::array<std::int64_t, kMostFractionDigits + 1> units{};
  std::int64_t unit = 1;
  for (std::int64_t& entry : units) {
    entry = unit;
    unit *= 10;
  }
  return units;
}();

// `value`, 0 or more, as exactly `width` decimal digits (at most 9), two
// at a time.
char* WriteDigits(char* write, std::int64_t value, int width) noexcept {
  auto rest = static_cast<std::uint32_t>(value);
  char* const end = write + width;
  char* position = end;
  for (int left = width; left >= 2; left -= 2, rest /= 100) {
    const std::size_t pair = static_cast<std::size_t>(rest % 100) * 2;
    *--position = format_digits::kDecimalPairs[pair + 1];
    *--position = format_digits::kDecimalPairs[pair];
  }
  if (position != write) *--position = static_cast<char>('0' + rest % 10);
  return end;
}

}  // namespace

std::int64_t CaptureMicroseconds(std::int64_t seconds, std::int64_t fraction, int fractionDigits) noexcept {
  constexpr int kMicrosecondDigits = 6;
  constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
  for (int digit = fractionDigits; digit > kMicrosecondDigits; --digit) fraction /= 10;
  for (int digit = fractionDigits; digit < kMicrosecondDigits; ++digit) fraction *= 10;
  std::int64_t microseconds = 0;
  if (__builtin_mul_overflow(seconds, kMicrosecondsPerSecond, &microseconds) ||
      __builtin_add_overflow(microseconds, fraction, &microseconds)) {
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return microseconds;
}

void AppendUtcTimestamp(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  if (fractionDigits < 0) fractionDigits = 0;
  if (fractionDigits > kMostFractionDigits) fractionDigits = kMostFractionDigits;
  const std::int64_t unit = kFractionsPerSecond[static_cast<std::size_t>(fractionDigits)];
  seconds += fraction / unit;
  fraction %= unit;
  if (fraction < 0) {
    fraction += unit;
    --seconds;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[64];
  char* write = text;
  if (year >= 0 && year <= 9999) {
    // Years of four digits, every capture's, written without the C library.
    write = WriteDigits(write, year, 4);
  } else {
    write += std::snprintf(text, 32, "%04lld", static_cast<long long>(year));
  }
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
  if (fractionDigits > 0) {
    *write++ = '.';
    write = WriteDigits(write, fraction, fractionDigits);
  }
  *write++ = 'Z';
  out.append(text, static_cast<std::size_t>(write - text));
}

void AppendUtcMicros(std::string& out, std::int64_t micros) { AppendUtcTimestamp(out, 0, micros, kMicrosDigits); }

void UtcTimestampWriter::Append(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  char text[kLongestUtcTimestamp];
  out.append(text, static_cast<std::size_t>(Write(text, seconds, fraction, fractionDigits) - text));
}

char* UtcTimestampWriter::Write(char* write, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  fractionDigits = std::clamp(fractionDigits, 0, kMostFractionDigits);
  if (fraction < 0 || fraction >= kFractionsPerSecond[static_cast<std::size_t>(fractionDigits)]) {
    std::string text;
    AppendUtcTimestamp(text, seconds, fraction, fractionDigits);
    return std::copy(text.begin(), text.end(), write);
  }
  const auto fractionAndZone = static_cast<std::size_t>(fractionDigits) + 1;
  if (seconds != second_ || fractionDigits != fractionDigits_ || secondLength_ == 0) {
    const std::int64_t secondOfDay = (seconds % 86400 + 86400) % 86400;
    const std::int64_t day = (seconds - secondOfDay) / 86400;
    if (day == day_ && secondLength_ != 0 && fractionDigits == fractionDigits_) {
      // The same day: only the time of day changes, "hh:mm:ss" before the fraction.
      char* const time = secondText_.data() + secondLength_ - (fractionDigits > 0 ? 9 : 8);
      WriteDigits(time, secondOfDay / 3600, 2);
      WriteDigits(time + 3, secondOfDay / 60 % 60, 2);
      WriteDigits(time + 6, secondOfDay % 60, 2);
    } else {
      std::string text;
      AppendUtcTimestamp(text, seconds, 0, fractionDigits);
      secondLength_ = text.size() - fractionAndZone;
      std::copy_n(text.begin(), secondLength_, secondText_.begin());
      day_ = day;
    }
    second_ = seconds;
    fractionDigits_ = fractionDigits;
  }
  // Copied whole, a fixed size, and written over from its end.
  std::memcpy(write, secondText_.data(), secondText_.size());
  write = WriteDigits(write + secondLength_, fraction, fractionDigits);
  *write = 'Z';
  return write + 1;
}

char* UtcTimestampWriter::WriteMicros(char* write, std::int64_t micros) {
  // The second it falls in, before 1970 too, and the microseconds since.
  std::int64_t seconds = micros / kMicrosPerSecond;
  if (micros % kMicrosPerSecond < 0) --seconds;
  return Write(write, seconds, micros - seconds * kMicrosPerSecond, kMicrosDigits);
}

}  // namespace qvanalyze
