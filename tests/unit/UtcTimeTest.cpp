#include "analyzer/base/UtcTime.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcTimeTest, TimestampsInUtcWithTheFractionsDigits) {
  struct Case {
    std::int64_t seconds;
    std::int64_t fraction;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 6, "1970-01-01T00:00:00.000000Z"},
      {1700000000, 123456, 6, "2023-11-14T22:13:20.123456Z"},
      {1700000000, 123456789, 9, "2023-11-14T22:13:20.123456789Z"},
      {1700000000, 5, 9, "2023-11-14T22:13:20.000000005Z"},
      {1700000000, 7, 0, "2023-11-14T22:13:27Z"},
      {1700000000, 42, 3, "2023-11-14T22:13:20.042Z"},
      {1700000000, 7, 1, "2023-11-14T22:13:20.7Z"},
      {951782400, 999999, 6, "2000-02-29T00:00:00.999999Z"},
      {4107542400, 1, 6, "2100-03-01T00:00:00.000001Z"},
      {2147483648, 0, 6, "2038-01-19T03:14:08.000000Z"},
      {4294967295, 0, 6, "2106-02-07T06:28:15.000000Z"},
      {-1, 0, 6, "1969-12-31T23:59:59.000000Z"},
      {59, 1000000, 6, "1970-01-01T00:01:00.000000Z"},
      {0, -1, 9, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& test : cases) {
    std::string text;
    qvanalyze::AppendUtcTimestamp(text, test.seconds, test.fraction, test.digits);
    EXPECT_EQ(text, test.text) << test.seconds;
  }
}

// The writer keeps the last second's and day's text; whatever comes in
// whatever order, it writes what the formatter writes.
TEST(UtcTimeTest, TheWriterWritesWhatTheFormatterWritesInAnyOrder) {
  struct Time {
    std::int64_t seconds;
    std::int64_t fraction;
    int digits;
  };
  const Time times[] = {
      {1700000000, 0, 6},      {1700000000, 999999, 6}, {1700000059, 1, 6},     {1700003600, 2, 6},
      {1700006399, 3, 6},      {1700006400, 4, 6},      {1700000000, 5, 6},     {1700000000, 5, 9},
      {1700000001, 6, 0},      {1700000002, 7, 9},      {1700000002, 1000000, 6}, {1700000002, -1, 6},
      {-1, 0, 6},              {-86400, 0, 6},          {-86401, 999, 6},       {0, 0, 6},
      {253402300799, 0, 6},    {253402300800, 0, 6},    {253402300801, 0, 6},   {1700000000, 0, 0},
  };
  qvanalyze::UtcTimestampWriter writer;
  for (const Time& time : times) {
    std::string expected;
    qvanalyze::AppendUtcTimestamp(expected, time.seconds, time.fraction, time.digits);
    std::string text = "x";
    writer.Append(text, time.seconds, time.fraction, time.digits);
    EXPECT_EQ(text, "x" + expected) << time.seconds << " " << time.fraction << " " << time.digits;
  }
}

// Microseconds since 1970 come out as the seconds and their fraction do,
// written by either, before 1970 and after 9999 too.
TEST(UtcTimeTest, MicrosecondsAreTheSecondsAndTheirFraction) {
  const std::int64_t times[] = {0, 1, -1, 999999, -999999, -1000000, -1000001, 1700000000123456, 1700000000999999,
                                1700000001000000, 1700000000000001, 253402300799999999, 253402300800000000, INT64_MAX,
                                -62135596800000001};
  qvanalyze::UtcTimestampWriter writer;
  for (const std::int64_t micros : times) {
    std::int64_t seconds = micros / 1000000;
    if (micros % 1000000 < 0) --seconds;
    std::string expected;
    qvanalyze::AppendUtcTimestamp(expected, seconds, micros - seconds * 1000000, 6);
    std::string text;
    qvanalyze::AppendUtcMicros(text, micros);
    EXPECT_EQ(text, expected) << micros;
    char written[qvanalyze::kLongestUtcTimestamp];
    EXPECT_EQ(std::string(written, writer.WriteMicros(written, micros)), expected) << micros;
  }
  std::string text;
  qvanalyze::AppendUtcMicros(text, -1);
  EXPECT_EQ(text, "1969-12-31T23:59:59.999999Z");
}

}  // namespace
