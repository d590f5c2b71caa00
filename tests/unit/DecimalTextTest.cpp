// Numbers as the analyzer writes them without the C library: zero-padded
// and fixed-point, at their extremes.
#include "analyzer/base/DecimalText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(DecimalTextTest, ZeroPaddedAndFixedPointNumbers) {
  struct Case {
    std::uint64_t value;
    // A minimum, not a limit: 48915347 at width 6 keeps its eight digits, and 7 at width 0 gets
    // neither padding nor a decimal point.
    int width;  // or fraction digits
    const char* padded;
    // Null where only the padding is checked.
    const char* fixed;
  };
  const Case cases[] = {
      {0, 1, "0", "0.0"},
      {0, 3, "000", "0.000"},
      {7, 0, "7", "7"},
      {1010000000001, 15, "001010000000001", "0.001010000000001"},
      {48915347, 6, "48915347", "48.915347"},
      {2583, 3, "2583", "2.583"},
      {999, 3, "999", "0.999"},
      {UINT64_MAX, 3, "18446744073709551615", "18446744073709551.615"},
      {UINT64_MAX, 19, "18446744073709551615", "1.8446744073709551615"},
      {UINT64_MAX, 20, "18446744073709551615", nullptr},
  };
  for (const Case& test : cases) {
    char text[qvanalyze::kLongestFixedPoint];
    // The returned count sizes the string, so no terminating zero is needed.
    EXPECT_EQ(std::string(text, qvanalyze::WriteZeroPadded(text, test.value, test.width)), test.padded) << test.value;
    if (test.fixed == nullptr) continue;
    // The leading x shows that the number is appended: 2583 with three fraction digits gives
    // x2.583.
    std::string fixed = "x";
    qvanalyze::AppendFixedPoint(fixed, test.value, test.width);
    EXPECT_EQ(fixed, std::string("x") + test.fixed) << test.value << " " << test.width;
  }
}

}  // namespace
