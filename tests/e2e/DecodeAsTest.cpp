// -d udp.port==PORT,a11 (or ,mip), as tshark spells it: datagrams on
// another port decoded as if on the protocol's own, with their real ports
// shown.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

TEST(DecodeAsTest, OtherPortsDecodeWhatTsharkDecodes) {
  const std::string capture = GeneratedCapture("other-ports");
  const std::vector<std::string> rules = {"-d", "udp.port==6990,a11", "-d", "udp.port==4340,mip"};
  const std::vector<DecodedValues> expected = TsharkDecodes(capture, rules);
  ASSERT_EQ(expected.size(), 26u);
  std::vector<std::string> arguments = rules;
  arguments.push_back(capture);
  EXPECT_EQ(AnalyzerDecodes(arguments), expected);
  arguments.insert(arguments.begin(), {"-j", "2"});
  EXPECT_EQ(AnalyzerDecodes(arguments), expected);
  // Without the rules, nothing there is on a bound port.
  EXPECT_TRUE(AnalyzerDecodes({capture}).empty());
}

// The plug-in is told the protocol's port; the header keeps the real one.
TEST(DecodeAsTest, ThePluginIsToldTheProtocolsPort) {
  const ProcessResult result =
      AnalyzeWith(EchoPlugin(), {"-c", "1", "-d", "udp.port==6990,a11", GeneratedCapture("other-ports")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.10:6990 -> 198.51.100.1:6990  164 bytes\n"
                             "    echo 699 -> 699, 164 bytes\n",
                             0),
            0u)
      << result.out;
}

TEST(DecodeAsTest, RulesItCannotFollowAreRefused) {
  const std::string capture = GeneratedCapture("other-ports");
  for (const char* rule : {"udp.port==6990,dns", "tcp.port==6990,a11", "udp.port==,a11", "udp.port==70000,a11",
                           "udp.port==6990"}) {
    const ProcessResult result = AnalyzeWith(EchoPlugin(), {"-d", rule, capture});
    EXPECT_EQ(result.exitStatus, 2) << rule;
    EXPECT_EQ(result.err, std::string("qvo-analyze: -d ") + rule + ": not udp.port==PORT,a11 or udp.port==PORT,mip\n");
  }
}

}  // namespace
}  // namespace e2e
