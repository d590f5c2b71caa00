// The --report page opened in Debian's headless Chromium: it loads without
// a console message, holds the session rows, and draws the ladder of the
// session named in its address. A screenshot stays in the build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

constexpr const char kChromium[] = "/usr/bin/chromium";

std::vector<std::string> ChromiumArguments(const std::string& profile) {
  std::vector<std::string> arguments = {"--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile,
                                        "--enable-logging=stderr",
                                        "--v=0",
                                        "--virtual-time-budget=10000"};
  if (getuid() == 0) arguments.emplace_back("--no-sandbox");
  return arguments;
}

std::size_t Count(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

std::string MakeReport(const std::string& sample) {
  const std::string report = ScratchDirectory() + "/" + sample + ".html";
  const ProcessResult made = RunProgram(Analyzer(), {"--no-text", "--report", report, SourcePath("samples/" + sample)});
  if (made.exitStatus != 0) ADD_FAILURE() << made.err;
  return report;
}

TEST(ReportBrowserTest, TheReportLoadsShowsItsSessionsAndDrawsTheLadderOpened) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (make test installs it)";
  const std::string report = MakeReport("a11-session.pcap");

  std::vector<std::string> arguments = ChromiumArguments(ScratchDirectory() + "/chromium-dom");
  arguments.push_back("--dump-dom");
  arguments.push_back("file://" + report + "#session=2");
  const ProcessResult dom = RunProgram(kChromium, arguments, std::chrono::seconds(120));
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_EQ(Count(dom.err, ":CONSOLE"), 0u) << dom.err;

  // Both sessions in the table, the charts drawn by Chart.js.
  EXPECT_EQ(Count(dom.out, "<tr data-session=\"[0-9]+\""), 2u);
  EXPECT_NE(dom.out.find("2 of 2 sessions"), std::string::npos);
  // Session 2's row, each cell read from the field the page names.
  EXPECT_NE(dom.out.find("<tr data-session=\"2\" class=\"selected\"><td>2</td><td>A11</td><td>2023-11-14T22:13:20.030Z</td>"
                         "<td>75.001</td><td>192.0.2.10</td><td>198.51.100.2</td><td>42177</td><td>001019876543210</td>"
                         "<td class=\"state-released\">released by PDSN</td><td>4</td><td>0</td><td>0</td><td>0:4</td>"
                         "<td>11.000</td><td>redirected from #1</td></tr>"),
            std::string::npos)
      << dom.out;
  EXPECT_EQ(Count(dom.out, "<canvas id=\"chart-[a-z]+\"[^>]*style=\"[^\"]*width"), 4u);
  // Session 2's ladder: four Requests and the Update, each answered.
  EXPECT_EQ(Count(dom.out, "<svg [^>]*id=\"ladder-svg\""), 1u);
  EXPECT_NE(dom.out.find("data-session=\"2\" "), std::string::npos);
  EXPECT_EQ(Count(dom.out, "class=\"arrow request\""), 5u);
  EXPECT_EQ(Count(dom.out, "class=\"arrow answer\""), 5u);
  EXPECT_EQ(Count(dom.out, "class=\"arrow answer denied\""), 0u);
  EXPECT_EQ(Count(dom.out, "class=\"mark airlink\""), 3u);
  EXPECT_NE(dom.out.find("Registration Reply, code 0, lifetime 0, 11.000 ms"), std::string::npos);

  const std::filesystem::path screenshot = std::filesystem::path(Analyzer()).parent_path().parent_path() / "report-a11-session.png";
  std::vector<std::string> shot = ChromiumArguments(ScratchDirectory() + "/chromium-shot");
  shot.insert(shot.end(), {"--window-size=1400,1600", "--hide-scrollbars", "--screenshot=" + screenshot.string(),
                           "file://" + report + "#session=2"});
  const ProcessResult picture = RunProgram(kChromium, shot, std::chrono::seconds(120));
  EXPECT_EQ(picture.exitStatus, 0) << picture.err;
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u);
}

// The first session of the sample is turned away: its ladder marks the denial.
TEST(ReportBrowserTest, ADenialIsDrawnInItsOwnColour) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (make test installs it)";
  const std::string report = MakeReport("a11-session.pcap");
  std::vector<std::string> arguments = ChromiumArguments(ScratchDirectory() + "/chromium-denial");
  arguments.push_back("--dump-dom");
  arguments.push_back("file://" + report + "#session=1");
  const ProcessResult dom = RunProgram(kChromium, arguments, std::chrono::seconds(120));
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_EQ(Count(dom.out, "class=\"arrow request\""), 1u);
  EXPECT_EQ(Count(dom.out, "class=\"arrow answer denied\""), 1u);
  EXPECT_NE(dom.out.find("Registration Reply, code 136"), std::string::npos);
}

// Many sessions: the table shows a page of them, and a ladder is drawn for
// the one opened only.
TEST(ReportBrowserTest, AReportOfManySessionsPagesItsTable) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (make test installs it)";
  const std::string capture = ScratchDirectory() + "/many-sessions.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--operator-sessions", "5", "5000", capture}).exitStatus, 0);
  const std::string report = ScratchDirectory() + "/many-sessions.html";
  const ProcessResult made = RunProgram(Analyzer(), {"--no-text", "--report", report, capture});
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  std::vector<std::string> arguments = ChromiumArguments(ScratchDirectory() + "/chromium-many");
  arguments.push_back("--dump-dom");
  arguments.push_back("file://" + report + "#session=4000");
  const ProcessResult dom = RunProgram(kChromium, arguments, std::chrono::seconds(120));
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_EQ(Count(dom.err, ":CONSOLE"), 0u) << dom.err;
  EXPECT_EQ(Count(dom.out, "<tr data-session=\"[0-9]+\""), 50u);
  EXPECT_EQ(Count(dom.out, "page 1 of [0-9]+<"), 1u);
  EXPECT_EQ(Count(dom.out, "<svg [^>]*id=\"ladder-svg\" data-session=\"4000\""), 1u);
}

}  // namespace
}  // namespace e2e
