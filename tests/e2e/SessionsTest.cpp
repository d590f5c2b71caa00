// The sessions of a capture: the table, the JSON Lines and the selection of
// frames by subscriber, as qvo-analyze writes them. The expected files were
// checked by hand against the captures' frames.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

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

TEST(SessionsTest, SamplesGiveTheirExpectedSessions) {
  for (const char* sample : {"a11-session.pcap", "mip-session.pcapng"}) {
    const SessionsRun run = Sessions(SourcePath(std::string("samples/") + sample));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string golden = SourcePath(std::string("tests/e2e/golden/") + sample);
    EXPECT_EQ(SessionTable(run.result.out), ReadFile(golden + ".sessions")) << sample;
    EXPECT_EQ(run.json, ReadFile(golden + ".sessions.jsonl")) << sample;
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

}  // namespace
}  // namespace e2e
