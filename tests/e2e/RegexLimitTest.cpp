// A regular expression of -Y that reaches PCRE2's match limit on a frame
// counts as no match there, and the run says on how many frames, once on
// standard error and in --stats.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

TEST(RegexLimitTest, FramesAtTheMatchLimitAreCountedAndSaidOnce) {
  struct Case {
    std::string expression;
    std::string error;
    bool rowInStatistics;
  };
  // Without the start-of-match optimizations, a nested quantifier that
  // never finds its "!" backtracks past the limit on every NAI.
  const Case cases[] = {
      {R"(nai matches "(*NO_START_OPT)^((.+)+)+!")",
       "qvo-analyze: -Y: a regular expression reached PCRE2's match limit on 14 frames, which it counted as "
       "not matching\n",
       true},
      {R"(nai matches "^mn[0-9]@")", "", false},
  };
  for (const Case& test : cases) {
    const ProcessResult result =
        RunProgram(Analyzer(), {"--stats", "-Y", test.expression, SourcePath("samples/mip-session.pcapng")});
    EXPECT_EQ(result.exitStatus, 0) << test.expression;
    EXPECT_EQ(result.err, test.error) << test.expression;
    EXPECT_EQ(result.out.find("reached PCRE2's match limit (no match)") != std::string::npos, test.rowInStatistics)
        << test.expression;
  }
}

}  // namespace
}  // namespace e2e
