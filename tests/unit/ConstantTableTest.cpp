// CallRowHandler: the row a key selects, or the fallback, called with the
// caller's arguments.
#include "platform/ConstantTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HandlerRow {
  std::uint8_t key;
  std::string (*handle)(int argument);
};

std::string First(int argument) { return "first " + std::to_string(argument); }
std::string Middle(int argument) { return "middle " + std::to_string(argument); }
std::string Last(int argument) { return "last " + std::to_string(argument); }
std::string NoRow(int argument) { return "no row " + std::to_string(argument); }

constexpr auto kHandlers = MakeConstantTable<HandlerRow>({{1, First}, {7, Middle}, {255, Last}});

TEST(ConstantTableTest, CallRowHandlerCallsTheRowOfItsKeyOrTheFallback) {
  const struct {
    std::uint8_t key;
    const char* result;
  } kCases[] = {
      {1, "first 42"}, {7, "middle 42"}, {255, "last 42"}, {0, "no row 42"}, {2, "no row 42"}, {254, "no row 42"},
  };
  for (const auto& testCase : kCases) {
    EXPECT_EQ((CallRowHandler<kHandlers, &HandlerRow::handle>(testCase.key, NoRow, 42)), testCase.result)
        << "key " << int{testCase.key};
  }
}

}  // namespace
