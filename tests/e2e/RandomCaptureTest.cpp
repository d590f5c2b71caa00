// The generator's random captures: the same seed gives the same bytes, and
// the frames cover what the comparison with tshark relies on.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

std::string RandomCapture(const std::string& seed, const std::string& frames) {
  const std::string path = ScratchDirectory() + "/random-" + seed + "-" + frames + ".pcap";
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--random", seed, frames, path});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  return ReadFile(path);
}

TEST(RandomCaptureTest, TheSeedDecidesTheBytes) {
  const std::string first = RandomCapture("7", "300");
  EXPECT_EQ(first, RandomCapture("7", "300"));
  EXPECT_NE(first, RandomCapture("8", "300"));
}

TEST(RandomCaptureTest, RefusesAnUnreadableSeedOrCount) {
  const std::string path = ScratchDirectory() + "/refused.pcap";
  for (const auto& [seed, count] : {std::pair{"x", "1"}, {"1", "-1"}, {"4294967296", "1"}, {"1", ""}}) {
    EXPECT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--random", seed, count, path}).exitStatus, 2)
        << seed << " " << count;
  }
}

// Every frame decodes in full; all four messages come on both ports; the
// chains hold every extension type the plug-in decodes, and the accounting
// records every airlink attribute it knows.
TEST(RandomCaptureTest, CoversEveryMessageAndExtensionKind) {
  const std::string frames = "2000";
  RandomCapture("9", frames);
  const ProcessResult analyzed =
      RunProgram(Analyzer(), {"--json", ScratchDirectory() + "/random-9-" + frames + ".pcap"});
  ASSERT_EQ(analyzed.exitStatus, 0) << analyzed.err;

  const std::regex messageType(R"("ATTR_ID_(A11|MIP)_MESSAGE_TYPE", "op": "AddUInt8", "value": (\d+))");
  const std::regex extensionType(R"("ATTR_ID_MIP_EXTENSION", "op": "AddUInt8", "value": (\d+))");
  std::set<std::pair<std::string, int>> messages;
  std::set<int> extensions;
  std::istringstream lines(analyzed.out);
  int decoded = 0;
  for (std::string line; std::getline(lines, line); ++decoded) {
    EXPECT_NE(line.find(R"("truncated": false)"), std::string::npos) << line;
    std::smatch message;
    ASSERT_TRUE(std::regex_search(line, message, messageType)) << line;
    messages.emplace(message[1], std::stoi(message[2]));
    for (std::sregex_iterator match(line.begin(), line.end(), extensionType), end; match != end; ++match) {
      extensions.insert(std::stoi((*match)[1]));
    }
  }
  EXPECT_EQ(std::to_string(decoded), frames);
  const std::set<std::pair<std::string, int>> everyMessage = {{"MIP", 1}, {"MIP", 3}, {"MIP", 20}, {"MIP", 21},
                                                              {"A11", 1}, {"A11", 3}, {"A11", 20}, {"A11", 21}};
  EXPECT_EQ(messages, everyMessage);
  for (const int type : {32, 33, 34, 36, 38, 39, 40, 44, 129, 130, 131, 132, 144}) {
    EXPECT_EQ(extensions.count(type), 1u) << "no extension of type " << type;
  }
  for (const char* name :
       {"Serving PCF", "BSID", "User Zone", "Forward Mux Option", "Reverse Mux Option", "Forward Fundamental Rate",
        "Reverse Fundamental Rate", "Service Option", "Forward Traffic Type", "Reverse Traffic Type",
        "Fundamental Frame Size", "Forward Fundamental RC", "Reverse Fundamental RC", "SDB Octet Count",
        "Airlink QOS", "Airlink Record Type", "PCF Session ID", "Sequence Number", "Mobile Orig/Term Indicator",
        "MSID", "Active Connection Time (sec)"}) {
    EXPECT_NE(analyzed.out.find(std::string("\\n") + name + ": "), std::string::npos) << "no " << name;
  }
}

}  // namespace
}  // namespace e2e
