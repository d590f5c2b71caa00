// -w FILE: the frames the selection keeps written as they were captured,
// read back by tshark and by the analyzer as the frames they were; a
// datagram as all its fragments, a tunnelled frame with its outer headers;
// the same bytes on any number of threads and on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/CaptureFrames.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

ProcessResult Analyze(std::vector<std::string> arguments) { return AnalyzeWith(RealPlugin(), std::move(arguments)); }

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The capture `arguments` write with -w on one thread, checked to be the
// bytes written on eight and to standard output, with nothing printed.
std::string Written(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string path = ScratchDirectory() + "/written-" + name;
  const ProcessResult one = Analyze(Joined({"-w", path}, arguments));
  EXPECT_EQ(one.exitStatus, 0) << name << ": " << one.err;
  EXPECT_EQ(one.out, "") << name;
  const std::string bytes = ReadFile(path);
  const ProcessResult eight = Analyze(Joined({"-j", "8", "-w", path + "-j8"}, arguments));
  EXPECT_EQ(eight.exitStatus, 0) << name << ": " << eight.err;
  EXPECT_TRUE(ReadFile(path + "-j8") == bytes) << name << ": -j 8 wrote other bytes";
  const ProcessResult standardOutput = Analyze(Joined({"-w", "-"}, arguments));
  EXPECT_TRUE(standardOutput.out == bytes) << name << ": -w - wrote other bytes";
  return path;
}

// JSON Lines with the frame numbers taken out: what a frame decodes to,
// wherever it stands in its capture.
std::string WithoutFrameNumbers(const std::string& jsonLines) {
  return std::regex_replace(jsonLines, std::regex(R"(\{"frame": [0-9]+, )"), "{");
}

std::string DecodedJson(const std::vector<std::string>& arguments) {
  const ProcessResult result = Analyze(Joined({"--json", "--no-text"}, arguments));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// The frames of `all` (numbered from 1) that the JSON Lines show.
std::vector<std::string> Shown(const std::vector<std::string>& all, const std::string& jsonLines) {
  std::vector<std::string> shown;
  for (const DecodedValues& values : ValuesOfJsonLines(jsonLines)) {
    if (values.frame >= 1 && values.frame <= all.size()) shown.push_back(all[values.frame - 1]);
  }
  return shown;
}

std::vector<std::string> TsharkFramesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> frames;
  for (const std::string& path : paths) frames = Joined(frames, TsharkFrames(path));
  return frames;
}

// Whether tshark reads the inputs' frames as the analyzer does.
enum class Tshark { ReadsAlike, ReadsLongerRecords };

// The capture `selection` and `inputs` write holds exactly the frames the
// same run shows without -w (none reassembled), as captured: so the
// analyzer and tshark read them, and so the analyzer decodes them.
void ExpectWrittenAsShown(const std::string& name, const std::vector<std::string>& inputs,
                          const std::vector<std::string>& selection, Tshark tshark = Tshark::ReadsAlike) {
  const std::string shownJson = DecodedJson(Joined(selection, inputs));
  ASSERT_FALSE(shownJson.empty()) << name;
  ASSERT_EQ(shownJson.find("\"fragments\": "), std::string::npos) << name;
  const std::string written = Written(name, Joined(selection, inputs));
  EXPECT_EQ(FramesRead({written}), Shown(FramesRead(inputs), shownJson)) << name;
  if (tshark == Tshark::ReadsAlike) {
    EXPECT_EQ(TsharkFrames(written), Shown(TsharkFramesOf(inputs), shownJson)) << name;
  }
  EXPECT_EQ(WithoutFrameNumbers(DecodedJson({written})), WithoutFrameNumbers(shownJson)) << name;
}

TEST(WriteCaptureTest, TheWrittenFileHoldsTheFramesShownAsCaptured) {
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> selection;
    Tshark tshark = Tshark::ReadsAlike;
  };
  const Case cases[] = {
      {"a11-session", {SourcePath("samples/a11-session.pcap")}, {}},
      {"a11-session-ipv6", {SourcePath("samples/a11-session-ipv6.pcapng")}, {}},
      {"mip-session in nanoseconds", {SourcePath("samples/mip-session.pcapng")}, {}},
      {"mip-session-ipv6", {SourcePath("samples/mip-session-ipv6.pcap")}, {}},
      {"operator-sessions", {SourcePath("samples/operator-sessions.pcap")}, {}},
      {"hostile", {SourcePath("samples/hostile.pcap")}, {}},
      {"three files of three link types",
       {GeneratedCapture("rotated-1"), GeneratedCapture("rotated-2"), GeneratedCapture("rotated-3")}, {}},
      {"pcapng of three link types", {GeneratedCapture("mixed-links", ".pcapng")}, {}},
      {"frames cut by the snapshot length", {GeneratedCapture("snaplen")}, {}},
      // Records longer than the file's snapshot length, which the analyzer
      // cuts to it, as libpcap does, and tshark does not.
      {"large payloads", {GeneratedCapture("large-payloads")}, {}, Tshark::ReadsLongerRecords},
      {"-Y", {GeneratedCapture("sessions")}, {"-Y", "type == 1"}},
      {"-f", {GeneratedCapture("sessions")}, {"-f", "src host 192.0.2.10"}},
      {"-c", {GeneratedCapture("sessions")}, {"-c", "5"}},
  };
  for (const Case& test : cases) ExpectWrittenAsShown(test.name, test.inputs, test.selection, test.tshark);
}

TEST(WriteCaptureTest, TunnelledFramesAreWrittenWithTheirOuterHeaders) {
  for (const char* name : {"tunnel-gre-options", "tunnel-erspan3", "tunnel-6in4", "tunnel-mpls", "tunnel-vxlan",
                           "tunnel-pppoe", "tunnel-sll-vlan", "tunnel-nested"}) {
    const std::string capture = GeneratedCapture(name);
    ExpectWrittenAsShown(name, {capture}, {});
    // Every frame of these captures is decoded: the file is the capture's
    // frames, as they were.
    EXPECT_EQ(FramesRead({ScratchDirectory() + "/written-" + name}), FramesRead({capture})) << name;
  }
}

// A datagram is written as the fragments it was put together from, in the
// order they came, once it is whole: of captures whose every datagram
// completes, every frame; of the others, the fragments of the datagrams
// decoded, which tshark puts together as the analyzer did.
TEST(WriteCaptureTest, AReassembledDatagramIsWrittenAsItsFragments) {
  for (const char* name : {"fragments-in-order", "fragments-reversed", "fragments-ipv6", "fragments-ipv6-reversed"}) {
    const std::string capture = GeneratedCapture(name);
    const std::string written = Written(name, {capture});
    EXPECT_EQ(FramesRead({written}), FramesRead({capture})) << name;
    EXPECT_EQ(TsharkFrames(written), TsharkFrames(capture)) << name;
  }
  const auto withoutNumbers = [](std::vector<DecodedValues> decoded) {
    for (DecodedValues& values : decoded) values.frame = 0;
    return decoded;
  };
  for (const char* name : {"fragments-missing", "fragments-overlapping", "fragments-ipv6-overlapping"}) {
    const std::string capture = GeneratedCapture(name);
    const std::string written = Written(name, {capture});
    const std::vector<DecodedValues> decoded = AnalyzerDecodes({capture});
    ASSERT_FALSE(decoded.empty()) << name;
    EXPECT_EQ(withoutNumbers(TsharkDecodes(written)), withoutNumbers(decoded)) << name;
    EXPECT_EQ(WithoutFrameNumbers(DecodedJson({written})), WithoutFrameNumbers(DecodedJson({capture}))) << name;
    EXPECT_LT(FramesRead({written}).size(), FramesRead({capture}).size()) << name;
  }
  // Fragments among frames of every kind, some not decoded.
  const std::string mixed = GeneratedCapture("mixed");
  const std::string written = Written("mixed", {mixed});
  EXPECT_EQ(WithoutFrameNumbers(DecodedJson({written})), WithoutFrameNumbers(DecodedJson({mixed})));
  EXPECT_LT(FramesRead({written}).size(), FramesRead({mixed}).size());
}

// The rows of the session table of `capture` that name `subscriber`, from
// their first time on (their numbers and links to other rows told apart).
std::vector<std::string> SessionRows(const std::string& capture, const std::string& subscriber) {
  const ProcessResult result = Analyze({"--no-text", "--sessions", capture});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::istringstream lines(result.out.substr(result.out.find("Sessions (")));
  std::vector<std::string> rows;
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  const std::regex row(R"( *[0-9]+  (A11|MIP) +(.*?)(  +(redirected|handoff) .*)?)");
  for (std::smatch match; std::getline(lines, line) && std::regex_match(line, match, row);) {
    // The columns are as wide as the widest cell of the whole table.
    if (line.find(subscriber) != std::string::npos) rows.push_back(std::regex_replace(match[2].str(), std::regex("  +"), "  "));
  }
  return rows;
}

TEST(WriteCaptureTest, ASubscribersFramesRepliesIncludedAndNothingElse) {
  const std::string capture = OperatorCapture();
  const std::size_t everyFrame = FramesRead({capture}).size();
  for (const char* subscriber : {"001010000000043", "mn178@example.com"}) {
    const std::vector<std::string> selection = {"--subscriber", subscriber};
    ExpectWrittenAsShown(subscriber, {capture}, selection);
    const std::string written = ScratchDirectory() + "/written-" + subscriber;
    const std::vector<DecodedValues> decoded = AnalyzerDecodes({written});
    std::size_t replies = 0;
    for (const DecodedValues& values : decoded) replies += values.messageType == 3;
    EXPECT_GT(replies, 0u) << subscriber;
    EXPECT_LT(decoded.size(), everyFrame / 10) << subscriber;
    // The sessions of the file written are the subscriber's, all of them.
    EXPECT_EQ(SessionRows(written, ""), SessionRows(capture, subscriber)) << subscriber;
  }
}

std::vector<std::string> InterfacesOfFrames(const std::string& path) {
  const ProcessResult result = RunProgram("/usr/bin/tshark", {"-r", path, "-T", "fields", "-e", "frame.interface_id"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> interfaces;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) interfaces.push_back(line);
  return interfaces;
}

// Four inputs: Ethernet in microseconds, Linux cooked capture, Ethernet in
// nanoseconds, Linux cooked capture v2. pcapng gives each its interface;
// pcap refuses the second after the frames of the first.
TEST(WriteCaptureTest, LinkTypesAndResolutionsOfSeveralInputsIntoOnePcapng) {
  const std::vector<std::string> inputs = {
      SourcePath("samples/a11-session.pcap"), SourcePath("samples/mip-session-ipv6.pcap"),
      SourcePath("samples/mip-session.pcapng"), SourcePath("samples/a11-session-ipv6.pcapng")};
  ExpectWrittenAsShown("four inputs", inputs, {});
  std::vector<std::string> expected;
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    expected.resize(expected.size() + ValuesOfJsonLines(DecodedJson({inputs[index]})).size(), std::to_string(index));
  }
  EXPECT_EQ(InterfacesOfFrames(ScratchDirectory() + "/written-four inputs"), expected);

  const std::string pcap = ScratchDirectory() + "/four-inputs.pcap";
  const std::size_t firstFrames = ValuesOfJsonLines(DecodedJson({inputs[0]})).size();
  for (const char* jobs : {"1", "8"}) {
    const ProcessResult refused = Analyze(Joined({"-j", jobs, "-F", "pcap", "-w", pcap}, inputs));
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "qvo-analyze: " + pcap +
                               ": a pcap file holds one link type and timestamp resolution, EN10MB in microseconds "
                               "from its first frame; after " + std::to_string(firstFrames) +
                               " frames comes one of LINUX_SLL in microseconds (pcapng, the format without -F pcap, "
                               "holds both)\n");
    EXPECT_EQ(FramesRead({pcap}), FramesRead({inputs[0]})) << "-j " << jobs;
  }

  // One input of nanoseconds: a pcap file of nanoseconds.
  const std::string nanoseconds = ScratchDirectory() + "/nanoseconds.pcap";
  const ProcessResult written = Analyze({"-F", "pcap", "-w", nanoseconds, inputs[2]});
  ASSERT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(Hex(ReadFile(nanoseconds).substr(0, 4)), "4d3cb2a1");
  EXPECT_EQ(FramesRead({nanoseconds}), FramesRead({inputs[2]}));
  EXPECT_EQ(TsharkFrames(nanoseconds), TsharkFrames(inputs[2]));
}

// With -w nothing of the frames is printed but with -P, which prints them
// as a run without -w does; the statistics and the sessions are printed as
// ever, on stderr when the capture goes to standard output.
TEST(WriteCaptureTest, NothingIsPrintedOfTheFramesButWithP) {
  const std::string capture = GeneratedCapture("sessions");
  const std::string written = ScratchDirectory() + "/printed.pcapng";
  const ProcessResult plain = Analyze({"-a", "--stats", "--sessions", capture});
  const std::string summaries = plain.out.substr(plain.out.find("Statistics\n"));
  const ProcessResult alone = Analyze({"--stats", "--sessions", "-w", written, capture});
  EXPECT_EQ(alone.out, summaries);
  const ProcessResult printed = Analyze({"-P", "-a", "--stats", "--sessions", "-w", written, capture});
  EXPECT_EQ(printed.out, plain.out);
  const ProcessResult standardOutput = Analyze({"--stats", "--sessions", "-w", "-", capture});
  EXPECT_TRUE(standardOutput.out == ReadFile(written));
  EXPECT_EQ(standardOutput.err, summaries);
  for (const char* form : {"--json", "-T"}) {
    const std::vector<std::string> format = std::string(form) == "-T" ? std::vector<std::string>{"-T", "fields", "-e", "frame"}
                                                                      : std::vector<std::string>{"--json"};
    EXPECT_EQ(Analyze(Joined(Joined({"-P", "-w", written}, format), {capture})).out, Analyze(Joined(format, {capture})).out)
        << form;
  }
}

TEST(WriteCaptureTest, OptionsThatCannotGoTogetherAreRefused) {
  const std::string capture = SourcePath("samples/a11-session.pcap");
  const std::string written = ScratchDirectory() + "/refused.pcapng";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-P"}, "-P needs -w"},
      {{"-F", "pcap"}, "-F needs -w"},
      {{"-F", "pcapng"}, "-F needs -w"},
      {{"-w", written, "-F", "erf"}, "-F erf: expected pcapng or pcap"},
      {{"-w", "-", "-P"}, "-w - and -P cannot be used together: both would write to standard output"},
      {{"-w", written, "-a"}, "-a, --json and -T say how frames are printed; with -w they are printed only with -P"},
      {{"-w", written, "--json"}, "-a, --json and -T say how frames are printed; with -w they are printed only with -P"},
      {{"-w", written, "-T", "fields", "-e", "frame"},
       "-a, --json and -T say how frames are printed; with -w they are printed only with -P"},
      {{"-w", ""}, "-w: empty path"},
  };
  for (const auto& [arguments, message] : cases) {
    const ProcessResult result = Analyze(Joined(arguments, {capture}));
    EXPECT_EQ(result.exitStatus, 2) << message;
    EXPECT_EQ(result.err, "qvo-analyze: " + message + "\n");
    EXPECT_EQ(result.out, "") << message;
  }
  EXPECT_FALSE(std::filesystem::exists(written));
}

// A capture's bytes never reach a terminal: -w - on one is refused, as the
// user sees it on a terminal of script(1)'s own.
TEST(WriteCaptureTest, StandardOutputOnATerminalIsRefused) {
  const std::string command = Analyzer() + " -w - " + SourcePath("samples/a11-session.pcap");
  const ProcessResult onATerminal = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
  EXPECT_EQ(onATerminal.exitStatus, 2);
  EXPECT_EQ(onATerminal.out, "qvo-analyze: -w -: standard output is a terminal; refusing to write a capture to it\r\n");
}

}  // namespace
}  // namespace e2e
