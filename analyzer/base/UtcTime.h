// The analyzer's one time formatter: a time since 1970-01-01 as UTC in the
// ISO 8601 form every output shows, 2023-11-14T22:13:20.000000Z.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qvanalyze {

// `seconds` since 1970-01-01T00:00:00Z and a fraction of a second of
// `fractionDigits` decimal digits (0 to 9; 6 for microseconds, 9 for
// nanoseconds), shown with exactly that many digits; a fraction of a
// whole second or more carries into the seconds.
void AppendUtcTimestamp(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits);

// A capture time, `seconds` and a fraction of `fractionDigits` digits, in
// microseconds since 1970; one beyond what 64 bits of microseconds hold
// (some 292,000 years) stands at the end of the range.
std::int64_t CaptureMicroseconds(std::int64_t seconds, std::int64_t fraction, int fractionDigits) noexcept;

// `micros` since 1970-01-01T00:00:00Z, to the microsecond.
void AppendUtcMicros(std::string& out, std::int64_t micros);

// The longest of these texts: a year of 64 bits, and nine fraction digits.
inline constexpr std::size_t kLongestUtcTimestamp = 48;

// The same text, for times that mostly fall in the second or the day
// written last (frames in capture order, sessions' first or last times):
// the text of that second is kept and only the fraction is formatted
// again; in the same day, only the time of day too.
class UtcTimestampWriter {
 public:
  void Append(std::string& out, std::int64_t seconds, std::int64_t fraction, int fractionDigits);
  // Into a buffer of kLongestUtcTimestamp bytes; returns the end.
  char* Write(char* write, std::int64_t seconds, std::int64_t fraction, int fractionDigits);
  // `micros` since 1970-01-01T00:00:00Z, to the microsecond, as Write.
  char* WriteMicros(char* write, std::int64_t micros);

 private:
  int fractionDigits_ = 0;
  std::int64_t second_ = 0;
  std::int64_t day_ = 0;  // of second_, in days since 1970-01-01
  // The text of second_ up to its fraction.
  std::array<char, kLongestUtcTimestamp> secondText_{};
  std::size_t secondLength_ = 0;
};

}  // namespace qvanalyze
