// -q, as tshark's: every frame decoded and observed, none written; what the
// summaries print comes on standard output, the same as beside JSON (where
// it goes to standard error).
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// Runs the analyzer on the same capture and options twice, once with -q and once with --json
// --no-text, and requires the first run's standard output to equal the second's standard error
// exactly. A second test gives -q no summary option and expects silence on both streams, then
// compares the session files written with and without -q.
struct QuietCase {
  const char* what;
  std::vector<std::string> options;  // given to both runs
};

TEST(QuietRunTest, PrintsTheSummariesAloneOnStandardOutput) {
  const QuietCase cases[] = {
      {"statistics", {"--stats"}},
      {"statistics of a display filter", {"--stats", "-Y", "a11.code == 136 || mip.code != 0"}},
      {"sessions", {"--sessions"}},
      {"statistics and sessions on four threads", {"--stats", "--sessions", "-j", "4"}},
      {"the frames shown counted", {"--stats", "-c", "7", "-Y", "mip"}},
  };
  for (const std::string& capture : {SourcePath("samples/a11-session.pcap"), OperatorCapture()}) {
    for (const QuietCase& test : cases) {
      std::vector<std::string> quiet = {"-q"};
      // The capture goes last, after the options: the fifth case runs as -q --stats -c 7 -Y mip
      // and then the file.
      quiet.insert(quiet.end(), test.options.begin(), test.options.end());
      quiet.push_back(capture);
      std::vector<std::string> json = {"--json", "--no-text"};
      json.insert(json.end(), test.options.begin(), test.options.end());
      json.push_back(capture);
      const ProcessResult quietRun = RunProgram(Analyzer(), quiet);
      const ProcessResult jsonRun = RunProgram(Analyzer(), json);
      EXPECT_EQ(quietRun.exitStatus, 0) << test.what;
      // Two empty strings would compare equal below, so the JSON run must have printed a summary
      // first.
      ASSERT_FALSE(jsonRun.err.empty()) << test.what;
      EXPECT_EQ(quietRun.out, jsonRun.err) << test.what << " on " << capture;
      EXPECT_EQ(quietRun.err, "") << test.what;
    }
  }
}

TEST(QuietRunTest, WritesNothingElse) {
  const std::string capture = OperatorCapture();
  const ProcessResult alone = RunProgram(Analyzer(), {"-q", capture});
  EXPECT_EQ(alone.exitStatus, 0);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "");
  // The sessions still see every frame.
  const std::string quietSessions = ScratchDirectory() + "/quiet.jsonl";
  // Each run has its own file, so neither overwrites what the other wrote.
  const std::string plainSessions = ScratchDirectory() + "/plain.jsonl";
  EXPECT_EQ(RunProgram(Analyzer(), {"-q", "--sessions-json", quietSessions, capture}).out, "");
  RunProgram(Analyzer(), {"--no-text", "--sessions-json", plainSessions, capture});
  // Without this, two empty files would pass the comparison.
  EXPECT_FALSE(ReadFile(plainSessions).empty());
  EXPECT_EQ(ReadFile(quietSessions), ReadFile(plainSessions));
}

}  // namespace
}  // namespace e2e
