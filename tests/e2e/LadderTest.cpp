// --ladder: the sessions' ladders as text, compared whole with expected
// files (checked by hand against the sessions' table and JSON Lines), in
// Unicode and ASCII, at 80 columns and wider; what it adds to a run's
// output and what it changes of it; and on a terminal (tmux), where its
// width follows the terminal's and it is coloured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The operator scenario's sessions of every kind it draws: released by the
// PCF, by the PDSN (with a handoff, and the session it went to),
// redirected (and the session at the other PDSN, whose last Reply is late
// within a reply timeout of 0.1 s), sent again, expired, unanswered, open,
// a Mobile IP binding.
const std::vector<std::string> kOperatorKinds = {
    "--reply-timeout", "0.1", "--psi", "4096", "--psi", "4173", "--psi", "4273", "--psi", "4177", "--psi", "36945",
    "--psi", "4110", "--psi", "4136", "--psi", "4129", "--subscriber", "mn178@example.com"};

std::string Sample(const char* name) { return SourcePath(std::string("samples/") + name); }

std::vector<std::string> InAscii(std::vector<std::string> options) {
  options.emplace_back("--ascii");
  return options;
}

struct LadderCase {
  const char* golden;  // under tests/e2e/golden/ladder/
  std::string capture;
  std::vector<std::string> options;
  const char* columns;  // COLUMNS, or nullptr for none
  int width;            // the widest line
};

std::vector<LadderCase> LadderCases() {
  return {
      {"a11-session.txt", Sample("a11-session.pcap"), {}, nullptr, 80},
      {"a11-session.ascii.txt", Sample("a11-session.pcap"), {"--ascii"}, nullptr, 80},
      {"a11-session.132.txt", Sample("a11-session.pcap"), {}, "132", 132},
      {"a11-session-ipv6.txt", Sample("a11-session-ipv6.pcapng"), {}, nullptr, 80},
      {"mip-session.txt", Sample("mip-session.pcapng"), {}, nullptr, 80},
      {"mip-session.ascii.132.txt", Sample("mip-session.pcapng"), {"--ascii"}, "132", 132},
      {"mip-session-ipv6.ascii.txt", Sample("mip-session-ipv6.pcap"), {"--ascii"}, nullptr, 80},
      // The first three by number, whatever order they end in.
      {"operator-sessions.limit-3.txt", Sample("operator-sessions.pcap"), {"--ladder-limit", "3"}, nullptr, 80},
      {"hostile.txt", Sample("hostile.pcap"), {}, nullptr, 80},
      {"hostile.ascii.txt", Sample("hostile.pcap"), {"--ascii"}, nullptr, 80},
      // NAIs holding control bytes, and the text of a frame's header line.
      {"escapes.txt", GeneratedCapture("escapes"), {}, nullptr, 80},
      {"escapes.ascii.60.txt", GeneratedCapture("escapes"), {"--ascii"}, "20", 60},
      {"forged-frames.txt", GeneratedCapture("forged-frames"), {}, nullptr, 80},
      // Answers late, and stamped before their Request and the session.
      {"answer-times.txt", GeneratedCapture("answer-times"), {}, nullptr, 80},
      // 100 transactions, 68 of them left out.
      {"reregistrations.txt", GeneratedCapture("reregistrations"), {}, nullptr, 80},
      {"reregistrations.ascii.132.txt", GeneratedCapture("reregistrations"), {"--ascii"}, "132", 132},
      {"operator-kinds.txt", OperatorCapture(), kOperatorKinds, nullptr, 80},
      {"operator-kinds.ascii.txt", OperatorCapture(), InAscii(kOperatorKinds), nullptr, 80},
      {"operator-kinds.120.txt", OperatorCapture(), kOperatorKinds, "120", 120},
      {"operator-kinds.ascii.120.txt", OperatorCapture(), InAscii(kOperatorKinds), "120", 120},
  };
}

// The ladder's own glyphs, the only text beyond printable ASCII it writes.
constexpr std::string_view kGlyphs[] = {"\u2502", "\u2500", "\u254c", "\u25b6", "\u25c0",
                                        "\u25c6", "\u2715", "\u250a", "\u2026"};

// What is left of `line` once the glyphs are taken out, each for one column.
std::string WithoutGlyphs(std::string line) {
  for (const std::string_view glyph : kGlyphs) {
    for (std::size_t at; (at = line.find(glyph)) != std::string::npos;) line.replace(at, glyph.size(), "#");
  }
  return line;
}

// The text's lines that are wider than `width` columns or hold anything
// but printable ASCII and the glyphs.
std::vector<std::string> BadLines(const std::string& text, int width) {
  std::vector<std::string> bad;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::string plain = WithoutGlyphs(line);
    if (static_cast<int>(plain.size()) > width || HasTerminalControlBytes(plain)) bad.push_back(line);
  }
  return bad;
}

ProcessResult RunLadder(const std::vector<std::string>& options, const std::string& capture, const char* columns) {
  std::vector<std::string> arguments = {"-q", "--ladder"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(capture);
  const EnvironmentChanges environment = {columns != nullptr ? std::string("COLUMNS=") + columns : "COLUMNS",
                                          "NO_COLOR"};
  return RunProgram(Analyzer(), arguments, 60s, environment);
}

TEST(LadderTest, SessionsDrawToTheirExpectedLadders) {
  for (const LadderCase& c : LadderCases()) {
    const ProcessResult result = RunLadder(c.options, c.capture, c.columns);
    EXPECT_EQ(result.exitStatus, 0) << c.golden << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.golden;
    EXPECT_EQ(result.out, ReadFile(SourcePath(std::string("tests/e2e/golden/ladder/") + c.golden))) << c.golden;
    EXPECT_EQ(BadLines(result.out, c.width), std::vector<std::string>()) << c.golden;
  }
}

// The sessions correlated on a thread of their own beside -j's workers
// draw the same ladders as on one thread.
TEST(LadderTest, SameLaddersOnSeveralThreads) {
  const ProcessResult one = RunLadder({"-j", "1", "--ladder-limit", "50"}, OperatorCapture(), nullptr);
  const ProcessResult several = RunLadder({"-j", "4", "--ladder-limit", "50"}, OperatorCapture(), nullptr);
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(several.out, one.out);
  EXPECT_NE(one.out.find("\nSession 50 "), std::string::npos);
  EXPECT_NE(one.out.find(" sessions more not drawn (--ladder-limit 50)\n"), std::string::npos);
}

// The ladders come after everything a run writes without them, where the
// session table goes; they replace none of it, and with -q are all there is.
TEST(LadderTest, AddsToTheOutputAndReplacesNothing) {
  const std::string capture = Sample("a11-session.pcap");
  const std::string ladder = RunLadder({}, capture, nullptr).out;
  ASSERT_NE(ladder.find("Session 2 "), std::string::npos) << ladder;
  struct Case {
    std::vector<std::string> options;
    bool onStandardError;  // where the ladders go
  };
  const Case cases[] = {
      {{}, false},
      {{"-a", "--stats"}, false},
      {{"--sessions", "--stats"}, false},
      {{"-T", "fields", "-e", "frame"}, true},
      {{"--json"}, true},
      {{"-w", "-"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> without = c.options;
    without.push_back(capture);
    std::vector<std::string> with = c.options;
    with.insert(with.begin(), "--ladder");
    with.push_back(capture);
    const ProcessResult before = RunProgram(Analyzer(), without, 60s, {"COLUMNS", "NO_COLOR"});
    const ProcessResult after = RunProgram(Analyzer(), with, 60s, {"COLUMNS", "NO_COLOR"});
    const std::string name = testing::PrintToString(c.options);
    ASSERT_EQ(before.exitStatus, 0) << name << before.err;
    EXPECT_EQ(after.exitStatus, 0) << name << after.err;
    EXPECT_EQ(after.out, c.onStandardError ? before.out : before.out + ladder) << name;
    EXPECT_EQ(after.err, c.onStandardError ? before.err + ladder : before.err) << name;
  }
}

TEST(LadderTest, RefusesItsOptionsWithoutItOrOutOfRange) {
  const std::string capture = Sample("a11-session.pcap");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--ascii"}, "qvo-analyze: --ascii needs --ladder\n"},
      {{"--color", "always"}, "qvo-analyze: --color needs --ladder\n"},
      {{"--ladder-limit", "5"}, "qvo-analyze: --ladder-limit needs --ladder\n"},
      {{"--ladder", "--ladder-limit", "0"}, "qvo-analyze: --ladder-limit 0: not a number of sessions from 1 to 10000\n"},
      {{"--ladder", "--ladder-limit", "10001"},
       "qvo-analyze: --ladder-limit 10001: not a number of sessions from 1 to 10000\n"},
      {{"--ladder", "--color", "yes"}, "qvo-analyze: --color yes: expected auto, always or never\n"},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> arguments = options;
    arguments.push_back(capture);
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 2) << message;
    EXPECT_EQ(result.out, "") << message;
    EXPECT_EQ(result.err, message);
  }
}

// --color: never, always, and by default when NO_COLOR is set, whatever
// the output is.
TEST(LadderTest, ColourAsAskedWhateverTheOutput) {
  const std::string capture = Sample("mip-session.pcapng");
  const std::string plain = RunLadder({}, capture, nullptr).out;
  const ProcessResult always = RunLadder({"--color", "always"}, capture, nullptr);
  EXPECT_NE(always.out.find("\x1b[1mSession 1  Mobile IP"), std::string::npos) << always.out;
  // Reply 69, a denial, in red.
  EXPECT_NE(always.out.find("\x1b[31m\u25c0\u2500 Reply 69,"), std::string::npos) << always.out;
  std::string stripped = always.out;
  for (std::size_t at; (at = stripped.find("\x1b[")) != std::string::npos;) stripped.erase(at, stripped.find('m', at) - at + 1);
  EXPECT_EQ(stripped, plain);
  EXPECT_EQ(RunLadder({"--color", "never"}, capture, nullptr).out, plain);
}

// A shell command line run in a tmux terminal of `width` columns, on a
// server of the test's own, and what the terminal shows at its end, its
// colours as escape sequences and its wrapped lines joined.
std::string InTerminal(const std::string& command, int width) {
  const std::string socket = ScratchDirectory() + "/tmux-" + std::to_string(width);
  const std::string done = "ladder run done";
  const EnvironmentChanges environment = {"COLUMNS", "NO_COLOR", "TERM=xterm-256color"};
  const ProcessResult started =
      RunProgram("/usr/bin/tmux", {"-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y",
                                   "50", "/bin/sh", "-c", command + "; echo '" + done + "'; sleep 60"},
                 10s, environment);
  EXPECT_EQ(started.exitStatus, 0) << started.err;
  std::string shown;
  for (int attempt = 0; attempt < 200 && shown.find(done) == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(50ms);
    shown = RunProgram("/usr/bin/tmux", {"-S", socket, "capture-pane", "-p", "-e", "-J", "-S", "-"}, 10s).out;
  }
  RunProgram("/usr/bin/tmux", {"-S", socket, "kill-server"}, 10s);
  return shown;
}

// The lines of `text` between the lanes' headings and the end of the
// ladder, their escape sequences taken out.
std::vector<std::string> LadderLines(const std::string& text) {
  std::vector<std::string> lines;
  bool inLadder = false;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    for (std::size_t at; (at = line.find("\x1b[")) != std::string::npos;) line.erase(at, line.find('m', at) - at + 1);
    if (line.find("time s  frame") != std::string::npos) inLadder = true;
    if (line.empty() || line.rfind("ladder run done", 0) == 0) inLadder = false;
    if (inLadder) lines.push_back(WithoutGlyphs(line));
  }
  return lines;
}

// On a terminal the ladder is as wide as the terminal and coloured; piped
// on from the same terminal, 80 columns and plain.
TEST(LadderTest, OnATerminalAsWideAsItAndColoured) {
  const std::string ladder = Analyzer() + " -q --ladder " + Sample("a11-session.pcap");
  struct Case {
    int terminal;
    const char* command;
    int width;
    bool coloured;
    std::size_t lines;  // the lanes' headings and the rows of the two sessions
  };
  // Below 132 columns the denial's label has a line of its own.
  const Case cases[] = {
      {100, "", 100, true, 19},
      {132, "", 132, true, 18},
      {100, " | cat", 80, false, 19},
      {132, " > ladder.txt; cat ladder.txt", 80, false, 19},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.terminal) + " columns" + c.command;
    const std::string shown = InTerminal("cd " + ScratchDirectory() + " && " + ladder + c.command, c.terminal);
    const std::vector<std::string> lines = LadderLines(shown);
    ASSERT_EQ(lines.size(), c.lines) << name << ":\n" << shown;
    for (const std::string& line : lines) EXPECT_EQ(static_cast<int>(line.size()), c.width) << name << ": " << line;
    EXPECT_EQ(shown.find("\x1b[") != std::string::npos, c.coloured) << name << ":\n" << shown;
  }
}

}  // namespace
}  // namespace e2e
