// The rows of --sessions-rows and --transactions-rows as qvo-analyze writes
// them for the samples, compared whole with expected files checked by hand
// against the samples' --sessions-json; the same on four threads, and
// --sessions-json unchanged beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// Runs the analyzer over a sample capture with its row files and JSON Lines sent to scratch files,
// then checks their text. Rows() does one run and reads the three files back into a RowsRun. It
// does not judge the exit status, so the tests assert that first, before they look at the text.
struct RowsRun {
  ProcessResult result;
  std::string sessions;
  std::string transactions;
  std::string json;
};

// The counter gives each call its own files, rows-1.sessions, then rows-2.sessions, so no run
// reads what an earlier one left. The extra options go in ahead of the capture's path, which stays
// last.
RowsRun Rows(const std::string& capture, const std::vector<std::string>& extra = {}) {
  static int runs = 0;
  const std::string stem = ScratchDirectory() + "/rows-" + std::to_string(++runs);
  std::vector<std::string> arguments = {"-q", "--sessions-rows", stem + ".sessions", "--transactions-rows",
                                        stem + ".transactions", "--sessions-json", stem + ".jsonl"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back(capture);
  RowsRun run{RunProgram(Analyzer(), arguments), "", "", ""};
  run.sessions = ReadFile(stem + ".sessions");
  run.transactions = ReadFile(stem + ".transactions");
  run.json = ReadFile(stem + ".jsonl");
  return run;
}

TEST(SessionRowsTest, SamplesGiveTheirExpectedRows) {
  for (const char* sample : {"a11-session.pcap", "mip-session.pcapng", "operator-sessions.pcap"}) {
    const std::string golden = SourcePath(std::string("tests/e2e/golden/") + sample);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j", "4"}}) {
      const RowsRun run = Rows(SourcePath(std::string("samples/") + sample), options);
      ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
      EXPECT_EQ(run.result.out, "") << sample;
      // The size printed on failure tells the runs apart: 0 for the default options, 2 for -j 4.
      EXPECT_EQ(run.sessions, ReadFile(golden + ".sessions-rows.jsonl")) << sample << " " << options.size();
      EXPECT_EQ(run.transactions, ReadFile(golden + ".transactions-rows.jsonl")) << sample << " " << options.size();
      // SessionsTest compares runs without the row options against this same file.
      EXPECT_EQ(run.json, ReadFile(golden + ".sessions.jsonl")) << sample;
    }
  }
}

// A selection narrows the rows as it narrows the JSON Lines.
TEST(SessionRowsTest, ASelectionKeepsItsSessionsRows) {
  const RowsRun run = Rows(SourcePath("samples/mip-session.pcapng"), {"--subscriber", "mn2@example.com"});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  // An empty file would pass this check too, so the next one requires a row of mn2.
  EXPECT_EQ(run.sessions.find("mn1@"), std::string::npos) << run.sessions;
  EXPECT_NE(run.sessions.find("\"subscriber\": \"mn2@example.com\""), std::string::npos) << run.sessions;
  EXPECT_EQ(run.transactions.find("mn1@"), std::string::npos) << run.transactions;
  EXPECT_NE(run.transactions.find("\"subscriber\": \"mn2@example.com\""), std::string::npos) << run.transactions;
}

// /dev/full opens normally and fails on writing, so the status is 1, not the 2 that SessionsTest
// expects for a path in a missing directory.
TEST(SessionRowsTest, ARowsFileThatCannotBeWrittenEndsTheRun) {
  for (const char* option : {"--sessions-rows", "--transactions-rows"}) {
    const ProcessResult result =
        RunProgram(Analyzer(), {"-q", option, "/dev/full", SourcePath("samples/operator-sessions.pcap")});
    EXPECT_EQ(result.exitStatus, 1) << option;
    EXPECT_EQ(result.err, "qvo-analyze: " + std::string(option) + " /dev/full: cannot write the file\n");
  }
}

}  // namespace
}  // namespace e2e
