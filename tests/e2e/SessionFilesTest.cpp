// The sessions' files (--report, --sessions-json) and the session table are
// complete however the run ends: its standard output closed by the reader,
// SIGINT or SIGTERM while a large capture is read.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/ReportData.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string& LargeCapture() {
  static const std::string path = [] {
    const std::string made = ScratchDirectory() + "/session-files.pcap";
    const ProcessResult result = RunProgram(BinaryPath("qvo-make-capture"), {"--frames", "100000", "sessions", made});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return made;
  }();
  return path;
}

struct SessionFiles {
  std::string report;
  std::string json;
};

SessionFiles FilesOf(const std::string& name) {
  return {ScratchDirectory() + "/" + name + ".html", ScratchDirectory() + "/" + name + ".jsonl"};
}

// The sessions in a report: one object a line between its markers, each
// starting with the session's number.

// A page written whole, and JSON Lines of whole objects, as many as the
// page's sessions; returns that number.
std::size_t ExpectComplete(const SessionFiles& files, const std::string& way) {
  const std::string page = ReadFile(files.report);
  EXPECT_TRUE(page.ends_with("</html>\n")) << way << ": the report ends with " << page.substr(page.size() - std::min<std::size_t>(page.size(), 40));
  const std::string json = ReadFile(files.json);
  EXPECT_TRUE(json.ends_with("}\n")) << way;
  std::istringstream lines(json);
  std::size_t objects = 0;
  for (std::string line; std::getline(lines, line); ++objects) {
    rapidjson::Document session;
    session.Parse(line.c_str(), line.size());
    EXPECT_TRUE(!session.HasParseError() && session.IsObject() && session.HasMember("session"))
        << way << ": line " << objects + 1;
  }
  EXPECT_GT(objects, 0u) << way;
  EXPECT_EQ(ReportSessionCount(page), objects) << way;
  return objects;
}

// A count from the summary's line "  <count>  <label>".
std::uint64_t SummaryCount(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("  " + label + "\n", out.find("\nSession summary\n"));
  if (at == std::string::npos) return 0;
  return std::stoull(out.substr(out.rfind('\n', at) + 1));
}

// The reader of the frames goes away after one line: the run does not die
// of SIGPIPE with the files empty; it exits 1 as for any output that cannot
// be written, with the files completed. On one thread the whole capture is
// read, as into /dev/null.
TEST(SessionFilesTest, AStandardOutputClosedEarlyLeavesTheFilesComplete) {
  const SessionFiles whole = FilesOf("whole");
  const ProcessResult full =
      RunProgram(Analyzer(), {"--no-text", "--report", whole.report, "--sessions-json", whole.json, LargeCapture()});
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  for (const char* jobs : {"1", "4"}) {
    const SessionFiles files = FilesOf(std::string("closed-") + jobs);
    const std::string command = "'" + Analyzer() + "' -j " + jobs + " --sessions --report '" + files.report +
                                "' --sessions-json '" + files.json + "' '" + LargeCapture() +
                                "' | head -1 >/dev/null; exit ${PIPESTATUS[0]}";
    const ProcessResult result = RunProgram("/bin/bash", {"-c", command});
    EXPECT_EQ(result.exitStatus, 1) << jobs << ": " << result.err;
    EXPECT_EQ(result.err, "qvo-analyze: cannot write the output: Broken pipe\n") << jobs;
    ExpectComplete(files, std::string("-j ") + jobs);
    if (std::string(jobs) == "1") {
      EXPECT_TRUE(ReadFile(files.json) == ReadFile(whole.json)) << "-j 1 read less than the whole capture";
    }
  }
}

// SIGINT and SIGTERM stop the reading: the sessions correlated so far are
// written out, the open ones as open, in the table, the JSON Lines and the
// report alike.
TEST(SessionFilesTest, SigintAndSigtermMidRunLeaveTheFilesComplete) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const SessionFiles files = FilesOf("signal-" + std::to_string(signal));
    BackgroundProcess analyzer(Analyzer(), {"--sessions", "--report", files.report, "--sessions-json", files.json, LargeCapture()});
    ASSERT_TRUE(analyzer.WaitForOutput("Frame 1  ", 10s));
    analyzer.Signal(signal);
    const ProcessResult result = analyzer.Finish(60s);
    ASSERT_EQ(result.exitStatus, 128 + signal) << result.err;
    const std::size_t sessions = ExpectComplete(files, "signal " + std::to_string(signal));
    EXPECT_EQ(SummaryCount(result.out, "sessions"), sessions) << signal;
    EXPECT_NE(ReadFile(files.json).find("\"open\": true"), std::string::npos) << signal;
    EXPECT_TRUE(result.out.ends_with("unmatched: no session open for it (its Request was not captured)\n")) << signal;
  }
}

}  // namespace
}  // namespace e2e
