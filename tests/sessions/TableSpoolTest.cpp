// The table's rows come out in order of session number however the
// sessions ended, from memory or merged from runs on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/sessions/SessionSinks.h"
#include "tests/sessions/WrittenText.h"

namespace qvsessions {
namespace {

std::string Rows(TableSpool& spool) {
  return WrittenText([&](std::FILE* file) { spool.WriteRows(file); });
}

// Sessions 1 to `sessions` in the order they end: every `every`-th one
// (none for 0) just after the one `by` numbers later, the others in turn.
std::vector<std::uint64_t> EndingOrder(std::uint64_t sessions, std::uint64_t every, std::uint64_t by) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ends;  // twice the end's place, the number
  for (std::uint64_t number = 1; number <= sessions; ++number) {
    const bool late = every != 0 && number % every == 0;
    ends.emplace_back(late ? 2 * (number + by) + 1 : 2 * number, number);
  }
  std::sort(ends.begin(), ends.end());
  std::vector<std::uint64_t> order;
  for (const auto& end : ends) order.push_back(end.second);
  return order;
}

// Rows in the order of their numbers, whether written as their sessions
// ended, let through by a late one, compacted in memory or merged from runs;
// and in columns that line up, also when one session's count is wider than
// its column and every row is laid out again.
TEST(TableSpoolTest, RowsComeOutInOrderOfSessionNumberHoweverTheSessionsEnded) {
  constexpr std::uint64_t kSessions = 3000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ended;
  };
  std::vector<std::uint64_t> reversed;
  for (std::uint64_t number = kSessions; number >= 1; --number) reversed.push_back(number);
  std::vector<std::uint64_t> firstLast = EndingOrder(kSessions, 0, 0);
  std::rotate(firstLast.begin(), firstLast.begin() + 1, firstLast.end());
  // Every third one late, the last first, as long sessions end.
  std::vector<std::uint64_t> thirdsLate;
  for (std::uint64_t number = 1; number <= kSessions; ++number) {
    if (number % 3 != 0) thirdsLate.push_back(number);
  }
  for (std::uint64_t number = kSessions; number >= 3; number -= 3) thirdsLate.push_back(number);
  const Case cases[] = {
      {"in order", EndingOrder(kSessions, 0, 0)},
      {"every third a few places late", EndingOrder(kSessions, 3, 4)},
      {"every tenth far late", EndingOrder(kSessions, 10, 200)},
      {"the first last", firstLast},
      {"all reversed", reversed},
      {"every third at the end, the last first", thirdsLate},
  };
  // The session whose Requests need ten digits where the column has four.
  constexpr std::uint64_t kWide = 1234;
  for (const bool wide : {false, true}) {
    std::string expected;
    for (const Case& test : cases) {
      ASSERT_EQ(test.ended.size(), kSessions) << test.name;
      for (const std::size_t runBytes : {std::size_t{16} << 20, std::size_t{2000}, std::size_t{600}}) {
        const std::string where = std::string(test.name) + ", runs of " + std::to_string(runBytes) + (wide ? ", wide" : "");
        TableSpool spool(runBytes);
        for (const std::uint64_t number : test.ended) {
          Session session;
          session.number = number;
          session.protocol = Protocol::A11;
          session.psi = static_cast<std::uint32_t>(number * 7919);
          session.requests = wide && number == kWide ? UINT32_MAX : static_cast<std::uint32_t>(number % 13);
          // Every row's last cell the same text, so that rows in line are
          // of one length.
          session.airlink = {1, 2, 3, 4};
          spool.SessionEnded(session, number % 5 == 0);
        }
        const std::string rows = Rows(spool);
        std::vector<std::uint64_t> numbers;
        std::vector<std::size_t> lengths;
        for (std::size_t start = 0; start < rows.size(); start = rows.find('\n', start) + 1) {
          numbers.push_back(std::stoull(rows.substr(start)));
          lengths.push_back(rows.find('\n', start) - start);
        }
        ASSERT_EQ(numbers.size(), kSessions) << where;
        for (std::size_t index = 0; index < numbers.size(); ++index) {
          ASSERT_EQ(numbers[index], index + 1) << where;
          ASSERT_EQ(lengths[index], lengths[0]) << where << ": row " << index + 1 << " out of line";
        }
        EXPECT_EQ(spool.Heading().substr(spool.Heading().find('\n') + 1).find("req"), wide ? 186u : 180u) << where;
        EXPECT_EQ(rows.find("4294967295") != std::string::npos, wide) << where;
        if (expected.empty()) expected = rows;
        EXPECT_EQ(rows, expected) << where;
      }
    }
  }
}

// The rows already written as text are copied out by the kernel where it
// can and through a buffer where it cannot: the same bytes into a file,
// between what the stream wrote before and after them, and into a memory
// stream, which has no descriptor.
TEST(TableSpoolTest, TheTextRowsReachAnyStreamBetweenWhatItWritesBeforeAndAfter) {
  const auto spoolOf = [](std::unique_ptr<TableSpool>& spool) {
    spool = std::make_unique<TableSpool>();
    for (std::uint64_t number = 1; number <= 2000; ++number) {
      Session session;
      session.number = number;
      session.protocol = Protocol::A11;
      session.psi = static_cast<std::uint32_t>(number);
      spool->SessionEnded(session, false);
    }
  };
  std::unique_ptr<TableSpool> spool;
  spoolOf(spool);
  const std::string rows = Rows(*spool);
  ASSERT_GT(rows.size(), std::size_t{64} << 10);

  spoolOf(spool);
  const std::string inFile = WrittenText([&](std::FILE* file) {
    std::fputs("before\n", file);
    spool->WriteRows(file);
    std::fputs("after\n", file);
  });
  EXPECT_EQ(inFile, "before\n" + rows + "after\n");

  spoolOf(spool);
  char* memory = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&memory, &size);
  ASSERT_NE(stream, nullptr);
  std::fputs("before\n", stream);
  spool->WriteRows(stream);
  std::fputs("after\n", stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(memory, size), "before\n" + rows + "after\n");
  std::free(memory);
}

}  // namespace
}  // namespace qvsessions
