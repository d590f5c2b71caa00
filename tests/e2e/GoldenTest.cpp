// The samples decoded by the plug-in, compared whole with expected files
// that were checked by hand against the protocols' definitions and the
// decoders' documented lines (and their values against tshark's).
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// Runs the analyzer on the sample captures, naming no plug-in, and compares its output whole with
// expected results. The table of Golden rows pairs a sample and its options with a file of
// expected output, while the statistics and the plug-in's XML document are compared with text held
// in the tests. The IPv6 samples are covered in two halves: the table checks their header lines,
// and a second test compares their decoded text with that of the IPv4 samples.
struct Golden {
  // A bare file name, looked up under samples/; the expected file's name is looked up under
  // tests/e2e/golden/.
  const char* sample;
  std::vector<std::string> options;
  const char* expected;
};

TEST(GoldenTest, SamplesDecodeToTheirExpectedFiles) {
  // The IPv6 rows use --no-text, which leaves the header lines alone; the decoded text of those
  // samples is compared in IpVersionDoesNotChangeTheDecoding.
  const Golden goldens[] = {
      {"a11-session.pcap", {"-a"}, "a11-session.txt"},
      {"a11-session.pcap", {"--json"}, "a11-session.jsonl"},
      {"mip-session.pcapng", {"-a"}, "mip-session.txt"},
      {"mip-session.pcapng", {"--json"}, "mip-session.jsonl"},
      {"a11-session-ipv6.pcapng", {"--no-text"}, "a11-session-ipv6.headers"},
      {"mip-session-ipv6.pcap", {"--no-text"}, "mip-session-ipv6.headers"},
  };
  for (const Golden& golden : goldens) {
    std::vector<std::string> arguments = golden.options;
    arguments.push_back(SourcePath(std::string("samples/") + golden.sample));
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 0) << golden.sample << ": " << result.err;
    // Anything on stderr fails the row, even when the exit status is 0 and the output matches.
    EXPECT_EQ(result.err, "") << golden.sample;
    EXPECT_EQ(result.out, ReadFile(SourcePath(std::string("tests/e2e/golden/") + golden.expected))) << golden.expected;
  }
}

// Carried over IPv6, the same messages decode to the same text.
TEST(GoldenTest, IpVersionDoesNotChangeTheDecoding) {
  // Returns the output without its header lines, which differ between IP versions because they
  // show the addresses. What is left must agree in content, order and number of lines.
  const auto bodies = [](const std::string& sample) {
    const ProcessResult result = RunProgram(Analyzer(), {SourcePath("samples/" + sample)});
    std::string text;
    // Goes from newline to newline, with end set in the condition; the + 1 in the length below
    // keeps each line's own newline. Decoded text is indented, so it cannot be mistaken for a
    // header line at column 0.
    for (std::size_t start = 0, end = 0; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
      if (result.out.compare(start, 6, "Frame ") != 0) text += result.out.substr(start, end - start + 1);
    }
    return text;
  };
  EXPECT_EQ(bodies("a11-session-ipv6.pcapng"), bodies("a11-session.pcap"));
  EXPECT_EQ(bodies("mip-session-ipv6.pcap"), bodies("mip-session.pcapng"));
}

TEST(GoldenTest, DemoStatisticsOfTheA11Session) {
  const ProcessResult result = RunProgram(Analyzer(), {"--no-text", "--stats", SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Even with --no-text the header lines come first on stdout, so the comparison starts at the
  // heading of the statistics.
  const std::string statistics = result.out.substr(result.out.find("Statistics\n"));
  // The counts can be checked against each other when the sample changes: the message types, 5 + 5
  // + 1 + 1, add up to the 12 frames decoded, and the reply codes, 4 + 1, to the 5 replies.
  // Extensions are counted by occurrence, 28 in all, so they exceed the number of frames.
  EXPECT_EQ(statistics,
            "Statistics\n"
            "          12  frames read\n"
            "          12  frames decoded\n"
            "           0  decoded on a truncated payload\n"
            "\n"
            "Decoded frames by protocol and message type\n"
            "           5  3GPP2 A11  1    Registration Request\n"
            "           5  3GPP2 A11  3    Registration Reply\n"
            "           1  3GPP2 A11  20   Registration Update\n"
            "           1  3GPP2 A11  21   Registration Acknowledge\n"
            "\n"
            "Registration Reply codes\n"
            "           4  3GPP2 A11  0    Registration Accepted\n"
            "           1  3GPP2 A11  136  Registration Denied - unknown PDSN address\n"
            "\n"
            "Registration Acknowledge statuses\n"
            "           1  3GPP2 A11  0    Update Accepted\n"
            "\n"
            "Extension types\n"
            "          10  32   Mobile-Home Authentication\n"
            "           4  38   Critical Vendor/Organization Specific\n"
            "          12  39   Session Specific\n"
            "           2  40   Registration Update Authentication\n"
            "\n"
            "Frames skipped\n"
            "           0  not UDP\n"
            "           0  UDP on ports the plug-in does not bind\n"
            "           0  IP fragments not completing a datagram\n"
            "           0  cut short before the UDP payload\n"
            "           0  malformed IP headers\n"
            "           0  nested in more than 8 tunnels\n"
            "           0  not matching the filter\n");
}

// The plug-in found beside the analyzer, and its document.
TEST(GoldenTest, DefaultPluginsConfiguration) {
  // Needs no capture, as the document comes from the plug-in alone. The comparison is of the whole
  // text, so the order of the two bindings counts too.
  const ProcessResult xml = RunProgram(Analyzer(), {"--xml"});
  ASSERT_EQ(xml.exitStatus, 0) << xml.err;
  EXPECT_EQ(xml.out,
            "<?xml version=\"1.0\"?>\n"
            "<Quilvo:ProtocolDecoder Name=\"MIP\" Family=\"RFC\" Version=\"1.0\" Vendor=\"Quilvo Ltd.\">\n"
            "<Quilvo:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MobileIP\"/>\n"
            "<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>\n"
            "</Quilvo:ProtocolDecoder>\n");
}

}  // namespace
}  // namespace e2e
