// The command line's smaller conventions: seconds spelt as numbers are
// spelt, and an output that cannot be written named with its cause.
#include <gtest/gtest.h>

#include <set>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// Each spelling of a number of seconds gives the run its plain decimal
// gives; 2,000 fragments 100 µs apart time out in numbers that tell the
// timeouts apart.
TEST(CommandLineTest, SecondsTakeAnyDecimalSpelling) {
  const std::string capture = GeneratedCapture("fragments-unfinished");
  const std::pair<const char*, const char*> spellings[] = {
      {"5e-4", "0.0005"}, {".01", "0.01"}, {"2.5e-3", "0.0025"}, {"1E-1", "0.1"}, {"1e+0", "1"}, {"1.", "1"},
      {"0.100000", "0.1"}, {"5e-2", "0.05"}, {"1e3", "1000"},
  };
  std::set<std::string> outputs;
  for (const auto& [spelling, decimal] : spellings) {
    const auto run = [&](const char* seconds) {
      return AnalyzeWith(RealPlugin(), {"--no-text", "--stats", "--fragment-timeout", seconds, capture});
    };
    const ProcessResult spelt = run(spelling);
    const ProcessResult plain = run(decimal);
    EXPECT_EQ(spelt.exitStatus, 0) << spelling << ": " << spelt.err;
    EXPECT_EQ(spelt.out, plain.out) << spelling;
    outputs.insert(spelt.out);
    // --reply-timeout reads seconds alike.
    const ProcessResult sessions =
        AnalyzeWith(RealPlugin(), {"--no-text", "--sessions", "--reply-timeout", spelling, capture});
    EXPECT_EQ(sessions.exitStatus, 0) << spelling;
  }
  // 1 and 1000 s both outlast the capture.
  EXPECT_EQ(outputs.size(), 6u);
}

// A full disk, however the frames were written, on one thread or four.
TEST(CommandLineTest, AnOutputThatCannotBeWrittenSaysWhy) {
  const std::string capture = GeneratedCapture("a11-session");
  for (const char* options : {"", "-a -j 4", "--json", "-q --stats", "-T fields -e frame -j 4"}) {
    const ProcessResult result = RunProgram(
        "/bin/sh", {"-c", "exec \"$0\" --plugin \"$1\" " + std::string(options) + " \"$2\" >/dev/full", Analyzer(),
                    RealPlugin(), capture});
    EXPECT_EQ(result.exitStatus, 1) << options;
    EXPECT_EQ(result.err, "qvo-analyze: cannot write the output: No space left on device\n") << options;
  }
}

}  // namespace
}  // namespace e2e
