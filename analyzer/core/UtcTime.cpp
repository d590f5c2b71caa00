#include "analyzer/core/UtcTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvanalyze {

namespace {

constexpr int kMostFractionDigits = 9;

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

// `value`, 0 or more, as exactly `width` decimal digits.
char* WriteDigits(char* write, std::int64_t value, int width) noexcept {
  for (int position = width - 1; position >= 0; --position) {
    write[position] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return write + width;
}

}  // namespace

void AppendUtcTimestamp(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  if (fractionDigits < 0) fractionDigits = 0;
  if (fractionDigits > kMostFractionDigits) fractionDigits = kMostFractionDigits;
  std::int64_t unit = 1;
  for (int digit = 0; digit < fractionDigits; ++digit) unit *= 10;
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

void UtcTimestampWriter::Append(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  char text[kLongestUtcTimestamp];
  out.append(text, static_cast<std::size_t>(Write(text, seconds, fraction, fractionDigits) - text));
}

char* UtcTimestampWriter::Write(char* write, std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
  fractionDigits = std::clamp(fractionDigits, 0, kMostFractionDigits);
  std::int64_t fractionsPerSecond = 1;
  for (int digit = 0; digit < fractionDigits; ++digit) fractionsPerSecond *= 10;
  if (fraction < 0 || fraction >= fractionsPerSecond) {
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
  write += secondLength_;
  auto value = static_cast<std::uint64_t>(fraction);
  for (std::size_t position = fractionAndZone - 1; position-- > 0;) {
    write[position] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  write[fractionAndZone - 1] = 'Z';
  return write + fractionAndZone;
}

}  // namespace qvanalyze
