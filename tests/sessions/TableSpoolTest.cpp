// The table's rows come out in order of session number however the
// sessions ended, from memory or merged from runs on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/sessions/SessionSinks.h"
#include "tests/sessions/WrittenText.h"

namespace qvsessions {
namespace {

std::string Rows(TableSpool& spool) {
  return WrittenText([&](std::FILE* file) { spool.WriteRows(file); });
}

TEST(TableSpoolTest, RowsComeOutInOrderOfSessionNumberFromMemoryAndFromRuns) {
  // Ended out of order: every third one late, as long sessions end.
  std::vector<std::uint64_t> ended;
  for (std::uint64_t number = 1; number <= 3000; ++number) {
    if (number % 3 != 0) ended.push_back(number);
  }
  for (std::uint64_t number = 3000; number >= 3; number -= 3) ended.push_back(number);

  std::string expected;
  for (const std::size_t runBytes : {std::size_t{16} << 20, std::size_t{2000}}) {
    TableSpool spool(runBytes);
    for (const std::uint64_t number : ended) {
      Session session;
      session.number = number;
      session.protocol = Protocol::A11;
      spool.SessionEnded(session, false);
    }
    const std::string rows = Rows(spool);
    std::vector<std::uint64_t> numbers;
    for (std::size_t start = 0; start < rows.size(); start = rows.find('\n', start) + 1) {
      numbers.push_back(std::stoull(rows.substr(start)));
    }
    ASSERT_EQ(numbers.size(), 3000u);
    for (std::size_t index = 0; index < numbers.size(); ++index) EXPECT_EQ(numbers[index], index + 1) << runBytes;
    if (expected.empty()) expected = rows;
    EXPECT_EQ(rows, expected) << "the runs' merge differs from the rows sorted in memory";
  }
}

}  // namespace
}  // namespace qvsessions
