// Percentiles exact for a few thousand response times, and within the
// buckets' 1/64 beyond; time series that widen their stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {
namespace {

TEST(SessionSummaryTest, PercentilesAreExactForFewSamplesAndCloseForMany) {
  ResponseTimes few;
  EXPECT_EQ(few.Percentile(50), -1);
  for (const std::int64_t micros : {12000, 4000, 11000, 11000, 12000}) few.Add(micros);
  EXPECT_EQ(few.Percentile(50), 11000);
  EXPECT_EQ(few.Percentile(90), 12000);
  EXPECT_EQ(few.Percentile(0), 4000);
  EXPECT_EQ(few.Max(), 12000);
  constexpr std::int64_t kEdges[] = {5000, 11000};
  EXPECT_EQ(few.Histogram(kEdges), (std::vector<std::uint64_t>{1, 0, 4}));

  ResponseTimes many;
  std::vector<std::int64_t> values;
  std::uint64_t state = 12345;
  for (int index = 0; index < 100000; ++index) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // A few milliseconds, with a tail.
    const std::int64_t micros = 2000 + static_cast<std::int64_t>((state >> 33) % 8000) +
                                ((state >> 20) % 100 == 0 ? static_cast<std::int64_t>((state >> 40) % 2000000) : 0);
    values.push_back(micros);
    many.Add(micros);
  }
  std::sort(values.begin(), values.end());
  for (const double percent : {50.0, 90.0, 99.0, 99.9}) {
    const auto exact = static_cast<double>(values[static_cast<std::size_t>(std::ceil(percent / 100 * 100000)) - 1]);
    EXPECT_NEAR(static_cast<double>(many.Percentile(percent)), exact, exact / 64) << percent;
  }
  EXPECT_EQ(many.Max(), values.back());
  // Buckets 1/64 wide, each counted where its middle falls.
  const std::vector<std::uint64_t> histogram = many.Histogram(kEdges);
  const auto below = static_cast<double>(std::lower_bound(values.begin(), values.end(), 5000) - values.begin());
  EXPECT_NEAR(static_cast<double>(histogram[0]), below, below / 32);
  EXPECT_EQ(histogram[0] + histogram[1] + histogram[2], 100000u);
}

TEST(SessionSummaryTest, ActivityStretchesDoubleToKeepTheirNumberBounded) {
  ActivitySeries series;
  constexpr std::int64_t kSecond = 1000000;
  for (std::int64_t second = 0; second < 100000; second += 10) {
    series.Add(ActivitySeries::kRequestsSent, second * kSecond);
    if (second % 100 == 0) series.Add(ActivitySeries::kSessionsStarted, second * kSecond);
  }
  const auto& requests = series.Counts(ActivitySeries::kRequestsSent);
  const auto& sessions = series.Counts(ActivitySeries::kSessionsStarted);
  EXPECT_LE(requests.size(), 240u);
  EXPECT_EQ(requests.size(), sessions.size());
  std::uint64_t total = 0;
  for (const std::uint64_t count : requests) total += count;
  EXPECT_EQ(total, 10000u);
  EXPECT_EQ(series.WidthMicros() % kSecond, 0);
}

}  // namespace
}  // namespace qvsessions
