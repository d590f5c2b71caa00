// The sessions of a capture: the table, the JSON Lines and the selection of
// frames by subscriber, as qvo-analyze writes them. The expected files were
// checked by hand against the captures' frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/ReportData.h"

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

// --subscriber and --psi naming every session of a capture: its NAI, or
// its PSI, from the sessions' JSON Lines.
std::vector<std::string> SelectingEverySession(const std::string& jsonLines) {
  std::vector<std::string> options;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find("\"nai\": \""); at != std::string::npos) {
      options.insert(options.end(), {"--subscriber", line.substr(at + 8, line.find('"', at + 8) - at - 8)});
    } else if (const std::size_t psi = line.find("\"psi\": "); psi != std::string::npos) {
      options.insert(options.end(), {"--psi", std::to_string(std::stoul(line.substr(psi + 7)))});
    }
  }
  return options;
}

// Without a selection the sessions are correlated beside the output, with
// one in step with it: the same sessions either way.
TEST(SessionsTest, SamplesGiveTheirExpectedSessions) {
  for (const char* sample : {"a11-session.pcap", "mip-session.pcapng", "operator-sessions.pcap"}) {
    const std::string golden = SourcePath(std::string("tests/e2e/golden/") + sample);
    const std::vector<std::string> everySession = SelectingEverySession(ReadFile(golden + ".sessions.jsonl"));
    std::vector<std::string> selectedOnFourThreads = everySession;
    selectedOnFourThreads.insert(selectedOnFourThreads.end(), {"-j", "4"});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-j", "4"}, everySession, selectedOnFourThreads}) {
      const SessionsRun run = Sessions(SourcePath(std::string("samples/") + sample), options);
      ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
      const std::string way = options.empty() ? "" : " " + options[0] + " " + options[1] + " (" + std::to_string(options.size()) + ")";
      EXPECT_EQ(SessionTable(run.result.out), ReadFile(golden + ".sessions")) << sample << way;
      EXPECT_EQ(run.json, ReadFile(golden + ".sessions.jsonl")) << sample << way;
    }
  }
}

// The JSON Lines file's error is found when it is closed, at the end.
TEST(SessionsTest, AJsonLinesFileThatCannotBeWrittenEndsTheRun) {
  for (const char* selection : {"--sessions", "--psi"}) {
    std::vector<std::string> options = {"--no-text", "--sessions", "--sessions-json", "/dev/full"};
    if (std::string(selection) == "--psi") options.insert(options.end(), {"--psi", "4096"});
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
      // Standard output holds the frames: no file named "-" is written.
      {"--sessions-json", "-"},
      {"--report", "-"},
      {"--sessions-json", ""},
      {"--report", ""},
      {"--sessions-rows", "/nonexistent/dir/file.jsonl"},
      {"--transactions-rows", "-"},
      {"--sessions-rows", ""},
  };
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> arguments = options;
    arguments.push_back(SourcePath("samples/a11-session.pcap"));
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 2) << options[0] << " " << options[1];
    EXPECT_NE(result.err.find(options[0]), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << options[0];
  }
  EXPECT_FALSE(std::filesystem::exists("-"));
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

// --reply-timeout decides which answers are late and nothing else: the
// sessions, their frames and the copies relayed stay; with a millisecond
// every answer is late, each one marked in its transaction, and no response
// time is left.
TEST(SessionsTest, TheReplyTimeoutChangesOnlyWhichAnswersAreLate) {
  const std::string capture = OperatorCapture("7", "200");
  const SessionsRun standard = Sessions(capture);
  ASSERT_EQ(standard.result.exitStatus, 0) << standard.result.err;
  EXPECT_EQ(Count(standard.result.out, "late replies and acknowledges (after the reply timeout)"), 0u);
  for (const char* timeout : {"0.001", "60"}) {
    const SessionsRun run = Sessions(capture, {"--reply-timeout", timeout});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    for (const char* label : {"sessions", "requests", "replies", "acknowledges", "copies relayed by a foreign agent",
                              "in sessions", "unmatched: no session open for it (its Request was not captured)"}) {
      EXPECT_EQ(Count(run.result.out, label), Count(standard.result.out, label)) << timeout << ": " << label;
    }
    const std::uint64_t late = Count(run.result.out, "late replies and acknowledges (after the reply timeout)");
    const std::uint64_t answers = Count(run.result.out, "replies") + Count(run.result.out, "acknowledges");
    EXPECT_EQ(late, std::string(timeout) == "60" ? 0 : answers) << timeout;
    std::uint64_t marked = 0;
    for (std::size_t at = 0; (at = run.json.find("\"late\": true", at)) != std::string::npos; ++at) ++marked;
    EXPECT_EQ(marked, late) << timeout;
    const std::string times = run.result.out.substr(run.result.out.find("Response times (ms)\n"));
    EXPECT_EQ(times.starts_with("Response times (ms)\n              none\n"), late == answers) << timeout;
  }
}

std::string GeneratedCapture(const std::string& name) {
  const std::string path = ScratchDirectory() + "/" + name + ".pcap";
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {name, path});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  return path;
}

// The cells of a table's column, from the line under its heading on: each
// row's text from the heading's place to the next two blanks.
std::vector<std::string> Column(const std::string& table, const std::string& heading) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the title
  std::getline(lines, line);
  const std::size_t at = line.find("  " + heading + "  ") + 2;
  std::vector<std::string> cells;
  while (std::getline(lines, line) && !line.empty()) cells.push_back(line.substr(at, line.find("  ", at) - at));
  return cells;
}

// An A11 session whose MSID makes no IMSI and a Mobile IP binding with an
// empty NAI and home address 0.0.0.0 name no subscriber: "-" in the table
// and the report, no IMSI or NAI in the JSON Lines.
TEST(SessionsTest, ASessionThatNamesNoSubscriberShowsNoneInEveryOutput) {
  const std::string report = ScratchDirectory() + "/no-subscriber.html";
  const SessionsRun run = Sessions(GeneratedCapture("no-subscriber"), {"--report", report});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_EQ(Column(SessionTable(run.result.out), "subscriber"), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(std::count(run.json.begin(), run.json.end(), '\n'), 2);
  for (const char* member : {"\"imsi\"", "\"nai\""}) EXPECT_EQ(run.json.find(member), std::string::npos) << member;
  const std::string page = ReadFile(report);
  EXPECT_EQ(ReportSessionCount(page), 2u);
  EXPECT_EQ(ReportColumnTexts(page, "sub"), (std::vector<std::string>{"-"}));
}

// A Reply 10 s late and one to a Request stamped 100,000 s early are late,
// a Reply stamped 100,000 s early is counted: none of them is among the
// response times, which hold what the in-time answers took; the JSON Lines
// keep each transaction's time as the timestamps give it.
TEST(SessionsTest, AnswersLateOrStampedBeforeTheirRequestStayOutOfTheResponseTimes) {
  const SessionsRun run = Sessions(GeneratedCapture("answer-times"));
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  const std::string& out = run.result.out;
  EXPECT_EQ(Column(SessionTable(out), "response ms min/med/max"),
            (std::vector<std::string>{"5.000/5.000/10.000", "8.000/8.000/8.000"}));
  EXPECT_EQ(Column(SessionTable(out), "state"), (std::vector<std::string>{"released by PCF", "active (open)"}));
  const std::string times = out.substr(out.find("Response times (ms)"), out.find("Requests and answers") - out.find("Response times (ms)"));
  EXPECT_EQ(times,
            "Response times (ms)\n"
            "           3  answered\n"
            "       8.000  50%\n"
            "      10.000  90%\n"
            "      10.000  99%\n"
            "      10.000  max\n\n");
  EXPECT_EQ(Count(out, "requests unanswered"), 2u);
  EXPECT_EQ(Count(out, "late replies and acknowledges (after the reply timeout)"), 2u);
  EXPECT_EQ(Count(out, "answers time-stamped before their request"), 1u);
  const std::string first = run.json.substr(0, run.json.find('\n'));
  EXPECT_NE(first.find("\"late_replies\": 2, "), std::string::npos) << first;
  EXPECT_NE(first.find("\"response_ms\": 10000.000, \"response_from_last_copy_ms\": 10000.000, \"late\": true}"),
            std::string::npos) << first;
  EXPECT_NE(first.find("\"response_ms\": 100000011.000, \"response_from_last_copy_ms\": 100000011.000, \"late\": true}"),
            std::string::npos) << first;
  EXPECT_NE(first.find("\"response_ms\": -100000000.000, \"response_from_last_copy_ms\": 0.000}"), std::string::npos)
      << first;
}

// --subscriber and --psi take a value in the forms -Y imsi == and -Y psi ==
// take, and select what -Y selects where every frame of a session carries
// its IMSI and PSI: an IMSI of 12 digits with or without its leading
// zeros, or padded to 15; a PSI in decimal or hexadecimal.
TEST(SessionsTest, SelectionTakesTheFormsTheDisplayFilterTakes) {
  const std::string capture = GeneratedCapture("answer-times");
  const auto frames = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--no-text");
    arguments.push_back(capture);
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return FrameNumbers(result.out);
  };
  const std::vector<int> first = {1, 2, 3, 6, 7, 8, 9, 10, 11, 12};
  for (const char* imsi : {"1019876543", "001019876543", "000001019876543"}) {
    EXPECT_EQ(frames({"--subscriber", imsi}), first) << imsi;
    EXPECT_EQ(frames({"-Y", std::string("imsi == ") + imsi}), first) << imsi;
  }
  for (const char* psi : {"4097", "0x1001", "0X1001", "0x01001"}) {
    EXPECT_EQ(frames({"--psi", psi}), first) << psi;
    EXPECT_EQ(frames({"-Y", std::string("psi == ") + psi}), first) << psi;
  }
  EXPECT_EQ(frames({"--subscriber", "1019876543211"}), (std::vector<int>{4, 5}));
}

TEST(SessionsTest, AnEmptyOrMalformedSelectionIsBadUsage) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"--subscriber", "", "qvo-analyze: --subscriber: empty (an IMSI's digits or an NAI)\n"},
      {"--subscriber", "99999999999999999999", "qvo-analyze: --subscriber 99999999999999999999: more digits than an IMSI holds\n"},
      {"--subscriber", " 001019876543210",
       "qvo-analyze: --subscriber ' 001019876543210': not an IMSI (its digits only) or an NAI (no blanks or control characters)\n"},
      {"--subscriber", "mn1@example.com\t",
       "qvo-analyze: --subscriber 'mn1@example.com\\x09': not an IMSI (its digits only) or an NAI (no blanks or control characters)\n"},
      {"--psi", "", "qvo-analyze: --psi : not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)\n"},
      {"--psi", "0x", "qvo-analyze: --psi 0x: not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)\n"},
      {"--psi", "0x100000000",
       "qvo-analyze: --psi 0x100000000: not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)\n"},
      {"--psi", "-1", "qvo-analyze: --psi -1: not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)\n"},
      {"--psi", "x", "qvo-analyze: --psi x: not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)\n"},
  };
  for (const Case& test : cases) {
    const ProcessResult result = RunProgram(Analyzer(), {test.option, test.value, SourcePath("samples/a11-session.pcap")});
    EXPECT_EQ(result.exitStatus, 2) << test.option << " '" << test.value << "'";
    EXPECT_EQ(result.err, test.message);
    EXPECT_EQ(result.out, "");
  }
  // -Y refuses the IMSI --subscriber refuses.
  EXPECT_EQ(RunProgram(Analyzer(), {"-Y", "imsi == 99999999999999999999", SourcePath("samples/a11-session.pcap")}).exitStatus, 2);
}

// A selection narrows every output: the frames shown, the table and its
// summary, the JSON Lines and the report hold the sessions selected only.
TEST(SessionsTest, ASelectionNarrowsEveryOutputToItsSessions) {
  const std::string report = ScratchDirectory() + "/selected.html";
  const SessionsRun run = Sessions(GeneratedCapture("answer-times"), {"--subscriber", "001019876543211", "--report", report});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  const std::string table = SessionTable(run.result.out);
  EXPECT_EQ(Column(table, "PSI"), (std::vector<std::string>{"4098"}));
  EXPECT_EQ(std::count(run.json.begin(), run.json.end(), '\n'), 1);
  EXPECT_NE(run.json.find("\"psi\": 4098, \"imsi\": \"001019876543211\""), std::string::npos) << run.json;
  const std::string page = ReadFile(report);
  EXPECT_EQ(ReportSessionCount(page), 1u);
  EXPECT_EQ(ReportColumnLargest(page, "psi"), 4098u);
  for (const auto& [label, count] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"sessions", 1}, {"requests", 1}, {"replies", 1}, {"requests unanswered", 0},
           {"late replies and acknowledges (after the reply timeout)", 0},
           {"answers time-stamped before their request", 0}, {"Registration Requests", 1},
           {"Registration Replies", 1}, {"in sessions", 2}, {"answered", 1}}) {
    EXPECT_EQ(Count(table, label), count) << label;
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

// The retransmitted Requests of the transactions a long session does not
// keep count with that session: with a selection that leaves it out, they
// are not among the selected sessions' totals.
TEST(SessionsTest, ASessionNotSelectedLendsNoRetransmissionsToTheSelection) {
  const ProcessResult alone =
      RunProgram(Analyzer(), {"--no-text", "--sessions", "--psi", "4098", SourcePath("samples/operator-sessions.pcap")});
  const ProcessResult beside = RunProgram(Analyzer(), {"--no-text", "--sessions", "--psi", "4098",
                                                       GeneratedCapture("reregistrations"), "-r",
                                                       SourcePath("samples/operator-sessions.pcap")});
  ASSERT_EQ(beside.exitStatus, 0) << beside.err;
  EXPECT_EQ(Count(SessionTable(beside.out), "requests retransmitted"),
            Count(SessionTable(alone.out), "requests retransmitted"));
}

}  // namespace
}  // namespace e2e
