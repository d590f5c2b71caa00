// The sessions of a capture: the table, the JSON Lines and the selection of
// frames by subscriber, as qvo-analyze writes them. The expected files were
// checked by hand against the captures' frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The part of the output from the session table on.
std::string SessionTable(const std::string& out) {
  const std::size_t start = out.find("Sessions (");
  return start == std::string::npos ? std::string() : out.substr(start);
}

struct SessionsRun {
  ProcessResult result;
  std::string json;
};

SessionsRun Sessions(const std::string& capture, std::vector<std::string> options = {}) {
  static int runs = 0;
  const std::string json = ScratchDirectory() + "/sessions-" + std::to_string(++runs) + ".jsonl";
  options.insert(options.end(), {"--no-text", "--sessions", "--sessions-json", json, capture});
  SessionsRun run{RunProgram(Analyzer(), options), ""};
  run.json = ReadFile(json);
  return run;
}

// Without a selection the sessions are correlated beside the output, with
// one in step with it: the same sessions either way.
TEST(SessionsTest, SamplesGiveTheirExpectedSessions) {
  const std::vector<std::vector<std::string>> ways = {{}, {"-j", "4"}, {"--psi", "4294967295"}, {"--psi", "4294967295", "-j", "4"}};
  for (const char* sample : {"a11-session.pcap", "mip-session.pcapng", "operator-sessions.pcap"}) {
    for (const std::vector<std::string>& options : ways) {
      const SessionsRun run = Sessions(SourcePath(std::string("samples/") + sample), options);
      ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
      const std::string golden = SourcePath(std::string("tests/e2e/golden/") + sample);
      const std::string way = options.empty() ? "" : " " + options[0] + " " + options[1];
      EXPECT_EQ(SessionTable(run.result.out), ReadFile(golden + ".sessions")) << sample << way;
      EXPECT_EQ(run.json, ReadFile(golden + ".sessions.jsonl")) << sample << way;
    }
  }
}

// The JSON Lines file's error is found when it is closed, at the end.
TEST(SessionsTest, AJsonLinesFileThatCannotBeWrittenEndsTheRun) {
  for (const char* selection : {"--sessions", "--psi"}) {
    std::vector<std::string> options = {"--no-text", "--sessions", "--sessions-json", "/dev/full"};
    if (std::string(selection) == "--psi") options.insert(options.end(), {"--psi", "42177"});
    options.push_back(SourcePath("samples/operator-sessions.pcap"));
    const ProcessResult result = RunProgram(Analyzer(), options);
    EXPECT_EQ(result.exitStatus, 1) << selection;
    EXPECT_EQ(result.err, "qvo-analyze: --sessions-json /dev/full: cannot write the file\n") << selection;
  }
}

// Over IPv6 the PCF and PDSN are the IPv6 endpoints; everything else stays.
TEST(SessionsTest, IpVersionChangesOnlyTheAddresses) {
  const auto withoutAddresses = [](std::string text) {
    for (const char* from : {"2001:db8:0:1::a", "192.0.2.10"}) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), "PCF");
    }
    for (const char* from : {"2001:db8:0:2::1", "198.51.100.1", "2001:db8:0:2::2", "198.51.100.2"}) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), "PDSN");
    }
    std::string squeezed;
    for (const char c : text) {
      if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
    }
    return squeezed;
  };
  const SessionsRun ipv4 = Sessions(SourcePath("samples/a11-session.pcap"));
  const SessionsRun ipv6 = Sessions(SourcePath("samples/a11-session-ipv6.pcapng"));
  EXPECT_EQ(withoutAddresses(SessionTable(ipv6.result.out)), withoutAddresses(SessionTable(ipv4.result.out)));
  EXPECT_EQ(withoutAddresses(ipv6.json), withoutAddresses(ipv4.json));
}

TEST(SessionsTest, WithJsonTheTableGoesToStandardError) {
  const ProcessResult result =
      RunProgram(Analyzer(), {"--json", "--sessions", SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(SessionTable(result.out), "");
  EXPECT_EQ(SessionTable(result.err), SessionTable(Sessions(SourcePath("samples/a11-session.pcap")).result.out));
}

// The frame numbers in an output, from its header lines.
std::vector<int> FrameNumbers(const std::string& out) {
  std::vector<int> numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Frame ", 0) == 0) numbers.push_back(std::stoi(line.substr(6)));
  }
  return numbers;
}

TEST(SessionsTest, SelectionShowsTheFramesOfTheChosenSessionsRepliesIncluded) {
  struct Case {
    const char* sample;
    std::vector<std::string> selection;
    std::vector<int> frames;
  };
  const Case cases[] = {
      {"a11-session.pcap", {"--subscriber", "001019876543210"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"a11-session.pcap", {"--psi", "42177"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"a11-session.pcap", {"--psi", "1"}, {}},
      {"a11-session.pcap", {"--subscriber", "001019876543211"}, {}},
      {"mip-session.pcapng", {"--subscriber", "mn2@example.com"}, {9, 10}},
      {"mip-session.pcapng", {"--subscriber", "mn1@example.com"}, {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14}},
      {"mip-session.pcapng", {"--subscriber", "mn1@example.com", "--subscriber", "mn2@example.com"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const Case& test : cases) {
    for (const char* jobs : {"1", "4"}) {
      std::vector<std::string> arguments = {"-j", jobs, "--no-text"};
      arguments.insert(arguments.end(), test.selection.begin(), test.selection.end());
      arguments.push_back(SourcePath(std::string("samples/") + test.sample));
      const ProcessResult result = RunProgram(Analyzer(), arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(FrameNumbers(result.out), test.frames) << test.sample << " " << test.selection.back() << " -j " << jobs;
    }
  }
}

TEST(SessionsTest, BadSessionOptionsAreBadUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--psi", "x"},
      {"--psi", "-1"},
      {"--reply-timeout", "0"},
      {"--reply-timeout", "1.1234567"},
      {"--reply-timeout", "abc"},
      {"--sessions-json", "/nonexistent/dir/file.jsonl"},
      {"--report", "/nonexistent/dir/report.html"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> arguments = options;
    arguments.push_back(SourcePath("samples/a11-session.pcap"));
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 2) << options[0] << " " << options[1];
    EXPECT_NE(result.err.find(options[0]), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << options[0];
  }
}

// A count from a table's line "  <count>  <label>".
std::uint64_t Count(const std::string& out, const std::string& label) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    const std::size_t end = line.find(' ', at);
    if (end == std::string::npos || line.compare(end, std::string::npos, "  " + label) != 0) continue;
    return std::stoull(line.substr(at, end - at));
  }
  ADD_FAILURE() << "no line \"" << label << "\"";
  return 0;
}

// The sum of one kind of message over both protocols in --stats.
std::uint64_t StatisticsCount(const std::string& out, const char* message) {
  std::uint64_t total = 0;
  std::istringstream lines(out.substr(0, out.find("Registration Reply codes")));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > std::string(message).size() && line.ends_with(message)) total += std::stoull(line);
  }
  return total;
}

std::string OperatorCapture(const std::string& seed, const std::string& sessions) {
  const std::string path = ScratchDirectory() + "/operator-" + seed + "-" + sessions + ".pcap";
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--operator-sessions", seed, sessions, path});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  return path;
}

// Every decoded frame is in one session or counted unmatched with its
// reason; the counts agree with --stats; and -j 8 writes what -j 1 writes.
TEST(SessionsTest, PropertiesHoldOverRandomScenarios) {
  std::vector<std::string> captures;
  for (const char* seed : {"2", "3", "4"}) captures.push_back(OperatorCapture(seed, "300"));
  const std::string random = ScratchDirectory() + "/random.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--random", "7", "3000", random}).exitStatus, 0);
  captures.push_back(random);
  for (const std::string& capture : captures) {
    const SessionsRun single = Sessions(capture, {"--stats"});
    ASSERT_EQ(single.result.exitStatus, 0) << single.result.err;
    const std::string& out = single.result.out;
    const std::uint64_t inSessions = Count(out, "in sessions");
    const std::uint64_t unmatched = Count(out, "unmatched: not a registration message") +
                                    Count(out, "unmatched: no session key (no PCF Session Identifier, home agent or home address)") +
                                    Count(out, "unmatched: no session open for it (its Request was not captured)");
    EXPECT_EQ(inSessions + unmatched, Count(out, "frames decoded")) << capture;
    EXPECT_EQ(Count(out, "Registration Requests"), StatisticsCount(out, "Registration Request")) << capture;
    EXPECT_EQ(Count(out, "Registration Replies"), StatisticsCount(out, "Registration Reply")) << capture;
    EXPECT_EQ(Count(out, "Registration Updates"), StatisticsCount(out, "Registration Update")) << capture;
    EXPECT_EQ(Count(out, "Registration Acknowledges"), StatisticsCount(out, "Registration Acknowledge")) << capture;

    // One JSON line per session, each first frame in one session only, the
    // sessions' frames adding up.
    std::istringstream lines(single.json);
    std::set<std::uint64_t> firstFrames;
    std::uint64_t frames = 0;
    std::uint64_t sessions = 0;
    for (std::string line; std::getline(lines, line); ++sessions) {
      const auto field = [&](const std::string& name) {
        const std::size_t at = line.find("\"" + name + "\": ");
        return at == std::string::npos ? 0 : std::stoull(line.substr(at + name.size() + 4));
      };
      EXPECT_TRUE(firstFrames.insert(field("first_frame")).second) << line;
      frames += field("frames");
    }
    EXPECT_EQ(frames, inSessions) << capture;
    EXPECT_EQ(sessions, Count(out, "sessions")) << capture;

    const SessionsRun parallel = Sessions(capture, {"--stats", "-j", "8"});
    EXPECT_EQ(parallel.result.exitStatus, 0) << parallel.result.err;
    EXPECT_TRUE(parallel.result.out == out) << capture << ": -j 8 wrote another table";
    EXPECT_TRUE(parallel.json == single.json) << capture << ": -j 8 wrote other JSON";

    // Without --stats nothing else reads the attributes, and the sessions
    // take their values as they are decoded, on one thread or on workers:
    // the same sessions as from the recorded attributes.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j", "8"}}) {
      const SessionsRun unrecorded = Sessions(capture, options);
      EXPECT_EQ(unrecorded.result.exitStatus, 0) << unrecorded.result.err;
      EXPECT_TRUE(SessionTable(unrecorded.result.out) == SessionTable(out)) << capture << ": another table unrecorded";
      EXPECT_TRUE(unrecorded.json == single.json) << capture << ": other JSON unrecorded";
    }
  }
}

// The records of a pcap file, each with its header, after the file header.
struct PcapRecords {
  std::string header;
  std::vector<std::string> records;
};

PcapRecords SplitPcap(const std::string& file) {
  constexpr std::size_t kFileHeader = 24;
  constexpr std::size_t kRecordHeader = 16;
  PcapRecords split{file.substr(0, kFileHeader), {}};
  for (std::size_t at = kFileHeader; at + kRecordHeader <= file.size();) {
    const auto byte = [&](std::size_t offset) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + offset])); };
    const std::uint32_t captured = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    split.records.push_back(file.substr(at, kRecordHeader + captured));
    at += kRecordHeader + captured;
  }
  return split;
}

// A mirror port captures every frame twice: the copies are counted as
// duplicates and change nothing else.
TEST(SessionsTest, DuplicatedFramesAreCountedAndChangeNoSession) {
  const PcapRecords sample = SplitPcap(ReadFile(SourcePath("samples/operator-sessions.pcap")));
  std::string doubled = sample.header;
  for (std::string record : sample.records) {
    doubled += record;
    // The copy 20 microseconds later, within the same second.
    std::uint32_t micros = 0;
    for (std::size_t index = 4; index-- > 0;) micros = micros << 8 | static_cast<unsigned char>(record[4 + index]);
    if (micros + 20 < 1000000) micros += 20;
    for (std::size_t index = 0; index < 4; ++index) record[4 + index] = static_cast<char>(micros >> (8 * index));
    doubled += record;
  }
  const std::string path = ScratchDirectory() + "/doubled.pcap";
  WriteFile(path, doubled);
  const SessionsRun once = Sessions(SourcePath("samples/operator-sessions.pcap"));
  const SessionsRun twice = Sessions(path);
  ASSERT_EQ(twice.result.exitStatus, 0) << twice.result.err;
  EXPECT_EQ(Count(twice.result.out, "sessions"), Count(once.result.out, "sessions"));
  EXPECT_EQ(Count(twice.result.out, "duplicated frames"), sample.records.size());
  for (const char* label : {"requests", "requests retransmitted", "requests unanswered", "replies", "updates",
                            "acknowledges", "still open at the end of the capture"}) {
    EXPECT_EQ(Count(twice.result.out, label), Count(once.result.out, label)) << label;
  }
}

// Captured from the middle of a session: its first Reply has no session;
// the next Request opens one.
TEST(SessionsTest, ACaptureStartedMidSessionReportsTheOrphanReply) {
  const PcapRecords sample = SplitPcap(ReadFile(SourcePath("samples/a11-session.pcap")));
  std::string cut = sample.header;
  for (std::size_t index = 3; index < sample.records.size(); ++index) cut += sample.records[index];
  const std::string path = ScratchDirectory() + "/mid-session.pcap";
  WriteFile(path, cut);
  const SessionsRun run = Sessions(path);
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_EQ(Count(run.result.out, "unmatched: no session open for it (its Request was not captured)"), 1u);
  EXPECT_EQ(Count(run.result.out, "in sessions"), 8u);
  EXPECT_EQ(Count(run.result.out, "sessions"), 1u);
}

// With -c the sessions are those of the frames decoded: the rest of the
// capture is not read, so the session it would have released stays open.
TEST(SessionsTest, AFrameLimitEndsTheSessionsWhereTheDecodingStops) {
  for (const char* jobs : {"1", "4"}) {
    const SessionsRun run = Sessions(SourcePath("samples/a11-session.pcap"), {"-c", "4", "-j", jobs});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string table = SessionTable(run.result.out);
    EXPECT_NE(table.find("redirected to #2"), std::string::npos) << table;
    EXPECT_NE(table.find("active (open)"), std::string::npos) << table;
    EXPECT_EQ(Count(run.result.out, "in sessions"), 4u);
    EXPECT_NE(run.json.find("\"last_frame\": 4, "), std::string::npos) << run.json;
  }
}

// Ctrl-C while a file is read: every frame shown was correlated, and every
// session, ended or still open, is in the table and the JSON Lines. The
// output goes to a pipe that the test stops reading, so the analyzer is
// still at work when the signal comes.
TEST(SessionsTest, InterruptingAFileCorrelatesEveryFrameShown) {
  const std::string path = ScratchDirectory() + "/interrupted-sessions.pcap";
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--frames", "100000", "sessions", path});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  const std::string json = ScratchDirectory() + "/interrupted-sessions.jsonl";
  BackgroundProcess analyzer(Analyzer(), {"--sessions", "--sessions-json", json, path});
  ASSERT_TRUE(analyzer.WaitForOutput("Frame 1  ", 10s));
  analyzer.Signal(SIGINT);
  const ProcessResult result = analyzer.Finish(30s);
  ASSERT_EQ(result.exitStatus, 130) << result.err;
  const std::size_t shown = FrameNumbers(result.out).size();
  EXPECT_LT(shown, 100000u);
  const std::uint64_t correlated = Count(result.out, "in sessions") +
                                   Count(result.out, "unmatched: not a registration message") +
                                   Count(result.out, "unmatched: no session key (no PCF Session Identifier, home agent or home address)") +
                                   Count(result.out, "unmatched: no session open for it (its Request was not captured)");
  EXPECT_EQ(correlated, shown);
  const std::string lines = ReadFile(json);
  const std::uint64_t sessions = Count(result.out, "sessions");
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n')), sessions);
  EXPECT_NE(lines.find("\"open\": true"), std::string::npos);
  EXPECT_TRUE(lines.ends_with("}\n"));
}

// A session of a hundred registrations keeps 32 transactions; its JSON
// says how many it left out, where and what they spanned, and the summary
// counts the retransmitted Requests among them.
TEST(SessionsTest, ALongSessionSaysWhichTransactionsItLeftOut) {
  const SessionsRun run = Sessions(GeneratedCapture("reregistrations"));
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  const std::size_t omitted = run.json.find("\"transactions_omitted\"");
  ASSERT_NE(omitted, std::string::npos);
  EXPECT_EQ(run.json.substr(omitted),
            "\"transactions_omitted\": 68, \"omitted\": {\"after\": 8, \"first_frame\": 19, "
            "\"first_time\": \"2023-11-14T22:21:20.000000Z\", \"last_frame\": 168, "
            "\"last_time\": \"2023-11-14T23:28:22.004000Z\"}}\n");
  EXPECT_NE(run.result.out.find("          10  requests retransmitted\n"), std::string::npos) << run.result.out;
}

}  // namespace
}  // namespace e2e
