// -c N stops after N frames shown: those the display filter and the
// selection by subscriber or PSI let through, not every frame decoded.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

// The numbers of the frames shown: their header lines start at column 0.
std::vector<std::string> FramesShown(const std::string& text) {
  std::vector<std::string> frames;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Frame ", 0) == 0) frames.push_back(line.substr(6, line.find(' ', 6) - 6));
  }
  return frames;
}

TEST(FrameLimitTest, CountsTheFramesShown) {
  struct Case {
    std::vector<std::string> selection;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {{}, {"1", "2", "3"}},
      {{"-Y", "type == 3"}, {"2", "4", "6"}},
      {{"--psi", "4098"}, {"11", "12", "13"}},
  };
  const std::string capture = SourcePath("samples/operator-sessions.pcap");
  for (const Case& test : cases) {
    std::vector<std::string> arguments = test.selection;
    for (const char* argument : {"-c", "3"}) arguments.emplace_back(argument);
    arguments.push_back(capture);
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(FramesShown(result.out), test.frames) << testing::PrintToString(test.selection);
  }
}

}  // namespace
}  // namespace e2e
