// tshark's names for our fields: the same display filter (-Y) and the same
// fields (-T fields -e) given to tshark and to qvo-analyze select the same
// frames and show the same values, once the differences of presentation
// that docs/conformance.md lists are undone. The captures are the
// well-formed samples, an operator's 200 sessions and every kind of tunnel.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

constexpr char kOperatorCapture[] = "operator 7 200";

// A capture by the name the tests give it: a sample's path, the operator
// capture, or the generator's capture of that name.
std::string CapturePath(const std::string& name) {
  if (name.starts_with("samples/")) return SourcePath(name);
  return name == kOperatorCapture ? OperatorCapture() : GeneratedCapture(name);
}

// The hostile sample is left out: each decoder shows its broken frames its
// own way (as in compare_with_tshark.py).
const std::vector<std::string> kSamples = {"samples/a11-session.pcap", "samples/a11-session-ipv6.pcapng",
                                           "samples/mip-session.pcapng", "samples/mip-session-ipv6.pcap",
                                           "samples/operator-sessions.pcap", kOperatorCapture};
const std::vector<std::string> kTunnels = {
    "tunnel-gre",  "tunnel-gre-options", "tunnel-gre-ethernet", "tunnel-erspan1", "tunnel-erspan2",
    "tunnel-erspan3", "tunnel-ipip",     "tunnel-6in4",         "tunnel-4in6",    "tunnel-6in6",
    "tunnel-mpls", "tunnel-vxlan",       "tunnel-pppoe",        "tunnel-sll-vlan", "tunnel-nested",
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    cells.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  cells.push_back(line.substr(start));
  return cells;
}

// The names of tshark's that --fields-list shows: "= " and the field they
// stand for, beside the schema names, which do the same.
std::vector<std::string> TsharkNames() {
  std::vector<std::string> names;
  for (const std::string& line : Lines(RunProgram(Analyzer(), {"--fields-list"}).out)) {
    const std::string name = line.substr(0, line.find(' '));
    if (line.find(" = ") != std::string::npos && !name.starts_with("ATTR_ID_")) names.push_back(name);
  }
  return names;
}

// Nanoseconds since 1970 of "2023-11-14T22:13:20.012000Z" (ours) or of
// "Nov 14, 2023 22:13:20.029999999 UTC" (tshark's absolute time).
std::int64_t Nanoseconds(const std::string& text, const char* format) {
  std::tm civil{};
  const char* rest = strptime(text.c_str(), format, &civil);
  if (rest == nullptr) throw std::runtime_error("not a time: " + text);
  std::int64_t nanoseconds = static_cast<std::int64_t>(timegm(&civil)) * 1000000000;
  if (*rest == '.') {
    std::string digits;
    for (++rest; *rest >= '0' && *rest <= '9'; ++rest) digits += *rest;
    digits.resize(9, '0');
    nanoseconds += std::stoll(digits);
  }
  return nanoseconds;
}

constexpr char kOurTime[] = "%Y-%m-%dT%H:%M:%S";
constexpr char kTsharkTime[] = "%b %d, %Y %H:%M:%S";

// Whether our value of `name` and tshark's are the same, the differences
// of presentation of docs/conformance.md ("tshark's names") undone.
bool SameValue(const std::string& name, const std::string& ours, const std::string& theirs) {
  if (ours.empty() || theirs.empty()) return ours == theirs;
  if (name == "frame.time_epoch") {
    // Ours in UTC, in the capture's precision; tshark's in seconds since 1970.
    const std::size_t point = theirs.find('.');
    std::string decimals = theirs.substr(point + 1);
    decimals.resize(9, '0');
    return Nanoseconds(ours, kOurTime) == std::stoll(theirs.substr(0, point)) * 1000000000 + std::stoll(decimals);
  }
  if (name.ends_with(".ident")) {
    // Ours the 64 bits and their NTP time to the microsecond; tshark's the time.
    const std::size_t open = ours.find('(');
    const std::int64_t difference =
        Nanoseconds(ours.substr(open + 1), kOurTime) - Nanoseconds(theirs, kTsharkTime);
    return difference > -1000 && difference < 1000;
  }
  // Ours in decimal, tshark's in hexadecimal.
  if (name == "a11.ext.key") return std::stoull(ours) == std::stoull(theirs, nullptr, 16);
  // tshark drops the last digit of an odd count (msid-odd-digit-count).
  if (name == "a11.ext.msid") return ours.size() % 2 == 1 && theirs == ours.substr(0, ours.size() - 1);
  // tshark's holds every UDP header's, a VXLAN tunnel's first; ours the datagram's.
  if (name.starts_with("udp.")) return ours == theirs.substr(theirs.rfind(',') + 1);
  return ours == theirs;
}

// A test's name made of the letters and digits of `text`.
std::string TestName(const std::string& text) {
  std::string name;
  for (const char character : text) {
    if (std::isalnum(static_cast<unsigned char>(character))) name += character;
  }
  return name;
}

class TsharkNamesTest : public testing::TestWithParam<std::string> {};

// Every name of tshark's, in every frame of the capture.
TEST_P(TsharkNamesTest, FieldsShowWhatTsharkShows) {
  const std::string capture = CapturePath(GetParam());
  // The frame's number first, as the list gives it.
  const std::vector<std::string> fields = TsharkNames();
  ASSERT_EQ(fields.front(), "frame.number");
  std::vector<std::string> arguments = {"-T", "fields"};
  for (const std::string& field : fields) arguments.insert(arguments.end(), {"-e", field});
  arguments.push_back(capture);
  const ProcessResult ours = AnalyzeWith(RealPlugin(), arguments);
  ASSERT_EQ(ours.exitStatus, 0) << ours.err;
  const std::vector<std::string> ourLines = Lines(ours.out);
  const std::vector<std::string> theirLines = Lines(TsharkFields(capture, "a11 || mip", fields));
  ASSERT_EQ(ourLines.size(), theirLines.size());
  ASSERT_FALSE(ourLines.empty());
  std::map<std::string, int> nonEmpty;
  for (std::size_t line = 0; line < ourLines.size(); ++line) {
    const std::vector<std::string> our = Cells(ourLines[line]);
    const std::vector<std::string> their = Cells(theirLines[line]);
    ASSERT_EQ(our.size(), fields.size()) << ourLines[line];
    ASSERT_EQ(their.size(), fields.size()) << theirLines[line];
    EXPECT_EQ(our[0], their[0]);
    for (std::size_t index = 1; index < fields.size(); ++index) {
      EXPECT_TRUE(SameValue(fields[index], our[index], their[index]))
          << "frame " << our[0] << " " << fields[index] << ": ours " << our[index] << ", tshark " << their[index];
      nonEmpty[fields[index]] += our[index].empty() ? 0 : 1;
    }
  }
  // Each capture shows the names of the frame and of the protocol it holds.
  for (const char* name : {"frame.time_epoch", "udp.srcport", "udp.dstport"}) EXPECT_GT(nonEmpty[name], 0) << name;
  EXPECT_GT(nonEmpty["a11.type"] + nonEmpty["mip.type"], 0);
}

INSTANTIATE_TEST_SUITE_P(Captures, TsharkNamesTest, testing::ValuesIn([] {
                           std::vector<std::string> captures = kSamples;
                           captures.insert(captures.end(), kTunnels.begin(), kTunnels.end());
                           return captures;
                         }()),
                         [](const testing::TestParamInfo<std::string>& parameter) {
                           return TestName(parameter.param);
                         });

// Display filters in tshark's names, each run on the samples and on the
// tunnels that give a frame several IP headers.
const std::vector<std::string> kFilters = {
    "a11.code == 136",
    "mip.code == 0",
    "a11.code != 0 or mip.code != 0",
    "a11.type == 20 || a11.type == 21",
    "mip.type == 3",
    "a11.life == 0",
    "a11.life > 100 and a11.type == 3",
    "a11.ackstat == 0",
    "mip.homeaddr == 100.64.0.0/16",
    "a11.haaddr in {10.2.0.1, 10.2.0.3}",
    "mip.coa == 10.3.0.1",
    "a11.ext.type == 38",
    "mip.ext.type == 34",
    "mip.nai matches \"^mn[0-9]@\"",
    "a11.ext.key >= 0x1010",
    "a11.ext.msid contains \"0010100000\"",
    "a11.ident && !mip.ident",
    "mip && frame.number <= 20",
    "a11 && frame.time_epoch >= 1700000001.5",
    "ip.src == 10.1.0.0/16 or ip.dst == 198.51.100.1",
    "ip.dst == 203.0.113.20 && ipv6.src",
    "ipv6.src == 2001:db8::/32",
    "udp.srcport == 434 || udp.dstport == 434",
};

class TsharkFilterTest : public testing::TestWithParam<std::string> {};

TEST_P(TsharkFilterTest, SelectsWhatTsharkSelects) {
  const std::string& filter = GetParam();
  std::vector<std::string> captures = kSamples;
  captures.insert(captures.end(), {"tunnel-nested", "tunnel-6in4", "tunnel-4in6"});
  std::size_t selected = 0;
  for (const std::string& name : captures) {
    const std::string capture = CapturePath(name);
    const ProcessResult ours = AnalyzeWith(RealPlugin(), {"-Y", filter, "-T", "fields", "-e", "frame.number", capture});
    ASSERT_EQ(ours.exitStatus, 0) << ours.err;
    EXPECT_EQ(ours.out, TsharkFields(capture, filter, {"frame.number"})) << name;
    selected += Lines(ours.out).size();
  }
  // A filter that selects nothing anywhere would show nothing.
  EXPECT_GT(selected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Filters, TsharkFilterTest, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<std::string>& parameter) {
                           return std::to_string(parameter.index) + "_" + TestName(parameter.param);
                         });

// lifetime holds what its description says: a Request's and an A11
// Reply's lifetime, and no Mobile IP Reply's, whose lifetime the plug-in
// does not report (tshark's mip.life has it).
TEST(TsharkNamesTest, LifetimeIsARequestsOrAnA11Replys) {
  const ProcessResult list = RunProgram(Analyzer(), {"--fields-list"});
  EXPECT_NE(list.out.find("\nlifetime                         integer         lifetime (s) of a Request or an A11 "
                          "Reply (not a Mobile IP Reply)\n"),
            std::string::npos)
      << list.out;
  const std::string capture = CapturePath(kOperatorCapture);
  const struct {
    const char* ours;
    const char* tshark;
  } cases[] = {
      {"lifetime == 0", "a11.life == 0 || (mip.life == 0 && mip.type == 1)"},
      {"lifetime > 100", "a11.life > 100 || (mip.life > 100 && mip.type == 1)"},
      {"lifetime && type == 3", "a11.life && a11.type == 3"},
  };
  for (const auto& test : cases) {
    const ProcessResult ours = AnalyzeWith(RealPlugin(), {"-Y", test.ours, "-T", "fields", "-e", "frame", capture});
    EXPECT_GT(Lines(ours.out).size(), 10u) << test.ours;
    EXPECT_EQ(ours.out, TsharkFields(capture, test.tshark, {"frame.number"})) << test.ours;
  }
  // Where tshark counts the Mobile IP Replies too.
  const ProcessResult zero = AnalyzeWith(RealPlugin(), {"-Y", "lifetime == 0", "-T", "fields", "-e", "frame", capture});
  const std::string tsharkZero = TsharkFields(capture, "a11.life == 0 || mip.life == 0", {"frame.number"});
  EXPECT_LT(Lines(zero.out).size(), Lines(tsharkZero).size());
}

struct UnknownName {
  std::vector<std::string> arguments;
  const char* message;  // the whole of standard error
};

// Both sets of names are suggested for a name that is none, and a name of
// tshark's left out says why.
TEST(TsharkNamesTest, AnUnknownNameIsAnsweredInBothSetsOfNames) {
  const UnknownName cases[] = {
      {{"-Y", "mip.cod == 0"},
       "qvo-analyze: -Y mip.cod == 0\n"
       "                ^~~~~~~ expected a field: mip.cod is not one (see --fields-list); did you mean mip.code or "
       "mip.coa?\n"},
      {{"-T", "fields", "-e", "homeaddr"},
       "qvo-analyze: -e homeaddr: not a field (see --fields-list); did you mean a11.homeaddr or mip.homeaddr?\n"},
      {{"-T", "fields", "-e", "frame.num"},
       "qvo-analyze: -e frame.num: not a field (see --fields-list); did you mean frame.number?\n"},
      {{"-Y", "ip.source"},
       "qvo-analyze: -Y ip.source\n"
       "                ^~~~~~~~~ expected a field: ip.source is not one (see --fields-list); did you mean ip.src?\n"},
      {{"-Y", "mip.life == 0"},
       "qvo-analyze: -Y mip.life == 0\n"
       "                ^~~~~~~~ expected a field: mip.life is not one (see --fields-list); tshark's mip.life is in "
       "Mobile IP Replies too, which report no lifetime here; lifetime holds a Request's\n"},
      {{"-T", "fields", "-e", "a11.ext.panid"},
       "qvo-analyze: -e a11.ext.panid: not a field (see --fields-list); tshark's a11.ext.panid is 5 bytes of "
       "extension 134; panid holds the 32 bits the plug-in reads from extension 38\n"},
  };
  for (const UnknownName& test : cases) {
    std::vector<std::string> arguments = test.arguments;
    arguments.push_back(SourcePath("samples/a11-session.pcap"));
    const ProcessResult result = AnalyzeWith(RealPlugin(), arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, test.message);
  }
}

}  // namespace
}  // namespace e2e
