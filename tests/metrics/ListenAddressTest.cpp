// --metrics [ADDR:]PORT: the loopback unless an address is given, IPv6 in
// brackets, and one line naming the option for anything else.
#include <gtest/gtest.h>

#include <string>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/metrics/MetricsSettings.h"

namespace qvmetrics {
namespace {

TEST(ListenAddressTest, AddressesAndPorts) {
  struct Case {
    const char* text;
    const char* listened;
    bool ipv6;
  };
  const Case cases[] = {
      {"9464", "127.0.0.1:9464", false},
      {"0", "127.0.0.1:0", false},
      {"127.0.0.2:65535", "127.0.0.2:65535", false},
      {"0.0.0.0:9464", "0.0.0.0:9464", false},
      {"[::1]:9464", "[::1]:9464", true},
      {"[::]:80", "[::]:80", true},
  };
  for (const Case& test : cases) {
    const ListenAddress where = ParseListenAddress(test.text, "--metrics");
    // The one string checks address and port together, and an IPv6 address must come back in its
    // brackets.
    EXPECT_EQ(where.ToString(), test.listened) << test.text;
    EXPECT_EQ(where.ipv6, test.ipv6) << test.text;
  }
}

TEST(ListenAddressTest, AnythingElseIsRefusedWithItsReason) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "--metrics : expected [ADDRESS:]PORT, the port from 0 to 65535"},
      {"65536", "--metrics 65536: expected [ADDRESS:]PORT, the port from 0 to 65535"},
      {"-1", "--metrics -1: expected [ADDRESS:]PORT, the port from 0 to 65535"},
      {"127.0.0.1:", "--metrics 127.0.0.1:: expected [ADDRESS:]PORT, the port from 0 to 65535"},
      {"localhost:9464", "--metrics localhost:9464: not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)"},
      {"::1:9464", "--metrics ::1:9464: not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)"},
      {"[::1]9464", "--metrics [::1]9464: expected [IPV6-ADDRESS]:PORT"},
      {"[10.0.0.1]:9464", "--metrics [10.0.0.1]:9464: not an IPv6 address"},
      {"127.0.0.1:94 64", "--metrics 127.0.0.1:94 64: expected [ADDRESS:]PORT, the port from 0 to 65535"},
      {"9464\x1b[2J", "--metrics 9464\x1b[2J: expected [ADDRESS:]PORT, the port from 0 to 65535"},
  };
  for (const Case& test : cases) {
    try {
      ParseListenAddress(test.text, "--metrics");
      // Reached only when the parse returns without throwing; the failure is recorded and the loop
      // goes on to the remaining cases.
      ADD_FAILURE() << test.text << " was taken";
    } catch (const qvanalyze::AnalyzerError& error) {
      // Both sides are C strings, so without the std::string the comparison would be of pointers,
      // not of text.
      EXPECT_EQ(std::string(error.what()), test.message);
      EXPECT_EQ(error.ExitStatus(), qvanalyze::kExitUsageOrInput);
    }
  }
}

}  // namespace
}  // namespace qvmetrics
