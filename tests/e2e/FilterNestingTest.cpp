// qvo-analyze -Y with expressions nested far deeper than anyone writes:
// refused at the 65th level of ( or not, with the filter's caret under the
// token that goes deeper, instead of running the compiler off the stack.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

std::string Repeated(const std::string& text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t index = 0; index < count; ++index) out += text;
  return out;
}

struct DeepCase {
  const char* name;
  std::string expression;
  // The token of the 65th level: where it starts and what it is.
  std::size_t offset;
  std::string token;
};

TEST(FilterNestingTest, ExpressionsNestedTooDeeplyAreRefusedAtTheLimit) {
  const std::string test = "code == 0";
  const DeepCase cases[] = {
      {"parentheses", Repeated("(", 30000) + test + Repeated(")", 30000), 64, "("},
      {"exclamation marks", Repeated("!", 100000) + test, 64, "!"},
      {"not", Repeated("not ", 30000) + test, 64 * 4, "not"},
      // Three levels a unit: the 65th is the ( of the 22nd.
      {"mixed", Repeated("!(not ", 10000) + test + Repeated(")", 10000), 21 * 6 + 1, "("},
      // Each level inside an `or`, through every rule of the grammar.
      {"inside or", Repeated("(code == 1 or ", 5000) + test + Repeated(")", 5000), 64 * 14, "("},
  };
  const std::string lead = "qvo-analyze: -Y ";
  for (const DeepCase& deep : cases) {
    const ProcessResult run = RunProgram(Analyzer(), {"-Y", deep.expression, SourcePath("samples/a11-session.pcap")});
    EXPECT_EQ(run.exitStatus, 2) << deep.name;
    EXPECT_EQ(run.out, "") << deep.name;
    const std::string expected = lead + deep.expression + "\n" + std::string(lead.size() + deep.offset, ' ') + "^" +
                                 std::string(deep.token.size() - 1, '~') +
                                 " expected nesting of at most 64 levels (parentheses, not and !): this " +
                                 deep.token + " goes deeper\n";
    EXPECT_TRUE(run.err == expected) << deep.name << ": " << run.err.substr(run.err.find('\n') + 1);
  }
}

// At the limit the expression still compiles, and 32 negations select as
// none do.
TEST(FilterNestingTest, SixtyFourLevelsSelectAsTheFlatExpression) {
  const std::string capture = SourcePath("samples/a11-session.pcap");
  const ProcessResult flat = RunProgram(Analyzer(), {"-Y", "code == 0", capture});
  const ProcessResult nested =
      RunProgram(Analyzer(), {"-Y", Repeated("!(", 32) + "code == 0" + Repeated(")", 32), capture});
  ASSERT_EQ(flat.exitStatus, 0) << flat.err;
  EXPECT_EQ(nested.exitStatus, 0) << nested.err.substr(0, 400);
  EXPECT_NE(flat.out, "");
  EXPECT_EQ(nested.out, flat.out);
}

}  // namespace
}  // namespace e2e
