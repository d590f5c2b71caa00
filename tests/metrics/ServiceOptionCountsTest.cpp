// Sessions by service option: the first options met have counts of their
// own, in the order they came; past the bound, whatever the wire holds,
// they count as "other"; a session whose records told none as "none".
#include <gtest/gtest.h>

#include "analyzer/metrics/SessionCounters.h"

namespace qvmetrics {
namespace {

TEST(ServiceOptionCountsTest, TheFirstOptionsMetAreNamedAndTheRestCountAsOther) {
  ServiceOptionCounts counts;
  counts.Count(59, 3);
  counts.Count(std::nullopt, 1);
  for (std::uint16_t option = 1000; option < 1000 + ServiceOptionCounts::kMostNamed + 8; ++option) counts.Count(option, 2);
  counts.Count(59, 4);
  ASSERT_EQ(counts.Named(), ServiceOptionCounts::kMostNamed);
  EXPECT_EQ(counts.Option(0), 59);
  EXPECT_EQ(counts.Of(0).sessions.Value(), 2u);
  EXPECT_EQ(counts.Of(0).airlinkRecords.Value(), 7u);
  EXPECT_EQ(counts.Option(1), 1000);
  EXPECT_EQ(counts.Option(ServiceOptionCounts::kMostNamed - 1), 1000 + ServiceOptionCounts::kMostNamed - 2);
  EXPECT_EQ(counts.Other().sessions.Value(), 9u);
  EXPECT_EQ(counts.Other().airlinkRecords.Value(), 18u);
  EXPECT_EQ(counts.None().sessions.Value(), 1u);
  EXPECT_EQ(counts.None().airlinkRecords.Value(), 1u);
}

}  // namespace
}  // namespace qvmetrics
