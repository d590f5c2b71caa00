// The --report page opened in Debian's headless Chromium, driven through
// its DevTools protocol as a person would use it: it loads without a
// console message, shows its sessions, draws the ladder of the session
// clicked or named in its address, and searches. A screenshot stays in the
// build tree.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/support/HeadlessChromium.h"

namespace e2e {
namespace {

using qvtest::HeadlessChromium;

constexpr int kWindowWidth = 1400;
constexpr int kWindowHeight = 1000;

std::size_t Count(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

// The report of `captures`, made with `options` before them.
std::string MakeReport(const std::string& name, const std::vector<std::string>& captures,
                       std::vector<std::string> options = {}, const EnvironmentChanges& environment = {}) {
  const std::string report = ScratchDirectory() + "/" + name + ".html";
  options.insert(options.begin(), {"--no-text", "--report", report});
  options.insert(options.end(), captures.begin(), captures.end());
  const ProcessResult made = RunProgram(Analyzer(), options, std::chrono::seconds(120), environment);
  if (made.exitStatus != 0) ADD_FAILURE() << made.err;
  return report;
}

std::string Sample(const std::string& name) { return SourcePath("samples/" + name); }

// A browser with the report open, its first screen drawn.
class ReportPage {
 public:
  explicit ReportPage(const std::string& report, const std::string& fragment = "", int height = kWindowHeight)
      : browser_(ScratchDirectory() + "/chromium-" + std::to_string(++opened_), kWindowWidth, height) {
    browser_.Open("file://" + report + fragment);
    ready_ = browser_.WaitUntil("document.getElementById('matches').textContent !== ''");
  }
  ~ReportPage() {
    EXPECT_TRUE(ready_) << "the page showed no sessions";
    std::string messages;
    for (const std::string& message : browser_.Messages()) messages += message + "\n";
    EXPECT_EQ(messages, "");
  }

  HeadlessChromium& Browser() { return browser_; }
  std::string Text(const std::string& selector) {
    return browser_.EvaluateString("(document.querySelector(" + Quoted(selector) + ") || {textContent: '(none)'}).textContent");
  }
  std::string Html(const std::string& selector) {
    return browser_.EvaluateString("(document.querySelector(" + Quoted(selector) + ") || {outerHTML: '(none)'}).outerHTML");
  }
  std::size_t Matching(const std::string& selector) {
    return static_cast<std::size_t>(browser_.EvaluateNumber("document.querySelectorAll(" + Quoted(selector) + ").length"));
  }
  // Types `text` into the search field, as each key would.
  void Search(const std::string& text) {
    browser_.Evaluate("(() => { const field = document.getElementById('search'); field.value = " + Quoted(text) +
                      "; field.dispatchEvent(new Event('input')); })()");
  }
  // Waits for the ladder of session `number`.
  bool LadderOf(int number) {
    return browser_.WaitUntil("document.querySelector('#ladder-svg[data-session=\"" + std::to_string(number) + "\"]')",
                              std::chrono::seconds(30));
  }
  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
      if (character == '\'' || character == '\\') quoted += '\\';
      quoted += character;
    }
    return quoted + "'";
  }

 private:
  static inline int opened_ = 0;
  HeadlessChromium browser_;
  bool ready_ = false;
};

#define SKIP_WITHOUT_CHROMIUM() \
  if (!HeadlessChromium::Installed()) GTEST_SKIP() << "chromium is not installed (make test installs it)"

TEST(ReportBrowserTest, TheReportLoadsShowsItsSessionsAndDrawsTheLadderOpened) {
  SKIP_WITHOUT_CHROMIUM();
  const std::string report = MakeReport("a11-session", {Sample("a11-session.pcap")});
  {
    ReportPage page(report, "#session=2");
    ASSERT_TRUE(page.LadderOf(2));
    // Both sessions in the table, the charts drawn by Chart.js.
    EXPECT_EQ(page.Matching("#sessions tbody tr[data-session]"), 2u);
    EXPECT_EQ(page.Text("#matches"), "2 of 2 sessions");
    // Session 2's row, each cell read from the field the page names.
    EXPECT_EQ(page.Html("#sessions tbody tr[data-session='2']"),
              "<tr data-session=\"2\" class=\"selected\"><td>2</td><td>A11</td><td>2023-11-14T22:13:20.030Z</td>"
              "<td>75.001</td><td class=\"wrap\">192.0.2.10</td><td class=\"wrap\">198.51.100.2</td><td>42177</td>"
              "<td class=\"wrap\">001019876543210</td><td class=\"state-released\">released by PDSN</td><td>4</td><td>0</td>"
              "<td>0</td><td class=\"wrap\">0:4</td><td>11.000</td><td></td></tr>");
    EXPECT_EQ(page.Matching("canvas[id^='chart-'][style*='width']"), 4u);
    // Session 2's ladder: four Requests and the Update, each answered; its
    // details beside it.
    const std::string ladder = page.Html("#ladder-svg");
    EXPECT_EQ(Count(ladder, "class=\"arrow request\""), 5u);
    EXPECT_EQ(Count(ladder, "class=\"arrow answer\""), 5u);
    EXPECT_EQ(Count(ladder, "class=\"arrow answer denied\""), 0u);
    EXPECT_EQ(Count(ladder, "class=\"mark airlink\""), 3u);
    for (const char* record : {">setup<", ">active start<", ">active stop<"}) {
      EXPECT_NE(ladder.find(record), std::string::npos) << record;
    }
    EXPECT_NE(ladder.find("Registration Reply, code 0, lifetime 0, 11.000 ms"), std::string::npos);
    EXPECT_NE(page.Text("#details").find("redirected from #1"), std::string::npos) << page.Text("#details");
  }

  HeadlessChromium shot(ScratchDirectory() + "/chromium-shot", kWindowWidth, 1600);
  shot.Open("file://" + report + "#session=2");
  ASSERT_TRUE(shot.WaitUntil("document.querySelector('#ladder-svg[data-session=\"2\"]')"));
  const std::filesystem::path screenshot =
      std::filesystem::path(Analyzer()).parent_path().parent_path() / "report-a11-session.png";
  WriteFile(screenshot.string(), shot.Screenshot());
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u);
}

// The first session of the sample is turned away: its ladder marks the denial.
TEST(ReportBrowserTest, ADenialIsDrawnInItsOwnColour) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("a11-session", {Sample("a11-session.pcap")}), "#session=1");
  ASSERT_TRUE(page.LadderOf(1));
  const std::string ladder = page.Html("#ladder-svg");
  EXPECT_EQ(Count(ladder, "class=\"arrow request\""), 1u);
  EXPECT_EQ(Count(ladder, "class=\"arrow answer denied\""), 1u);
  EXPECT_NE(ladder.find("Registration Reply, code 136"), std::string::npos);
}

// Many sessions: the table shows a page of them, a search finds one among
// them, and a ladder is drawn for the one opened only.
TEST(ReportBrowserTest, AReportOfManySessionsPagesItsTableAndSearchesIt) {
  SKIP_WITHOUT_CHROMIUM();
  const std::string capture = ScratchDirectory() + "/many-sessions.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--operator-sessions", "5", "5000", capture}).exitStatus, 0);
  const std::string json = ScratchDirectory() + "/many-sessions.jsonl";
  const std::string report = MakeReport("many-sessions", {capture}, {"--sessions-json", json});
  // A session near the end, and its subscriber's sessions.
  const std::string jsonText = ReadFile(json);
  std::smatch last;
  ASSERT_TRUE(std::regex_search(jsonText, last, std::regex("\\{\"session\": (4[0-9]{3}), [^\\n]*\"imsi\": \"([0-9]+)\"")));
  const int number = std::stoi(last[1]);
  const std::size_t subscribers = Count(jsonText, "\"imsi\": \"" + last[2].str() + "\"");

  ReportPage page(report, "#session=" + std::to_string(number));
  ASSERT_TRUE(page.LadderOf(number));
  EXPECT_EQ(page.Matching("#sessions tbody tr[data-session]"), 50u);
  EXPECT_EQ(Count(page.Text("#page"), "^page 1 of [0-9]+$"), 1u) << page.Text("#page");
  EXPECT_EQ(page.Matching("#ladder-svg"), 1u);
  page.Search(last[2]);
  EXPECT_EQ(Count(page.Text("#matches"), "^" + std::to_string(subscribers) + " of [0-9]+ sessions$"), 1u)
      << page.Text("#matches");
  EXPECT_EQ(page.Matching("#sessions tbody tr[data-session]"), subscribers);
  EXPECT_EQ(page.Matching("#sessions tbody tr[data-session='" + std::to_string(number) + "']"), 1u);
}

// The sessions' data is compressed: a page of many sessions takes a small
// part of their JSON Lines.
TEST(ReportBrowserTest, AReportOfManySessionsIsCompressed) {
  const std::string capture = ScratchDirectory() + "/compressed-sessions.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--operator-sessions", "3", "20000", capture}).exitStatus, 0);
  const std::string json = ScratchDirectory() + "/compressed-sessions.jsonl";
  const std::string report = MakeReport("compressed-sessions", {capture}, {"--sessions-json", json});
  const std::size_t sessions = Count(ReadFile(json), "\n");
  ASSERT_GT(sessions, 20000u);
  EXPECT_LT(std::filesystem::file_size(report), 250000 + 120 * sessions) << sessions << " sessions";
}

// A session of a hundred registrations keeps 32 of its transactions: the
// ladder marks where the others were left out, the table says how many it
// kept.
TEST(ReportBrowserTest, ALongSessionsLadderShowsTheTransactionsLeftOut) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("reregistrations", {GeneratedCapture("reregistrations")}), "#session=1");
  ASSERT_TRUE(page.LadderOf(1));
  EXPECT_EQ(page.Text("#sessions tbody tr[data-session='1'] td:last-child"), "32 of 100");
  const std::string gap = page.Text("#ladder-svg .gap");
  EXPECT_EQ(gap, "68 transactions not drawn: #19 to #168, +480.000000 s to +4502.004000 s") << gap;
  // The mark stands between the eighth transaction's Reply and the
  // seventy-seventh's Request, in the order of the rows.
  EXPECT_EQ(page.Browser().EvaluateString(
                "(() => { const rows = [...document.querySelectorAll('#ladder-svg .time')].map((t) => t.textContent);"
                " const gap = rows.findIndex((t) => t.startsWith('68 ')); return rows.slice(gap - 1, gap + 2).join(' | '); })()"),
            "+420.005000 s  #18 | 68 transactions not drawn: #19 to #168, +480.000000 s to +4502.004000 s | "
            "+4560.000000 s  #169");
}

// A click on a row draws its ladder and scrolls it into view; the address
// follows, and going back and forward, or another address typed in, opens
// the session it names.
TEST(ReportBrowserTest, TheLadderFollowsClicksTheAddressAndTheHistory) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("a11-session", {Sample("a11-session.pcap")}));
  HeadlessChromium& browser = page.Browser();
  const auto click = [&](int number) {
    const std::string row = "document.querySelector('#sessions tbody tr[data-session=\"" + std::to_string(number) + "\"] td')";
    browser.Evaluate(row + ".scrollIntoView({block: 'center'})");
    const double x = browser.EvaluateNumber(row + ".getBoundingClientRect().x + 5");
    const double y = browser.EvaluateNumber(row + ".getBoundingClientRect().y + 5");
    browser.Click(x, y);
  };
  const std::string ladderInView =
      "(() => { const top = document.getElementById('ladder-heading').getBoundingClientRect().top;"
      " return top >= 0 && top < window.innerHeight; })()";

  click(2);
  ASSERT_TRUE(page.LadderOf(2));
  EXPECT_EQ(browser.EvaluateString("location.hash"), "#session=2");
  EXPECT_TRUE(browser.WaitUntil(ladderInView, std::chrono::seconds(5)));
  browser.Evaluate("window.scrollTo(0, 0)");
  click(1);
  ASSERT_TRUE(page.LadderOf(1));
  EXPECT_TRUE(browser.WaitUntil(ladderInView, std::chrono::seconds(5)));

  browser.Evaluate("history.back()");
  EXPECT_TRUE(page.LadderOf(2));
  browser.Evaluate("history.back()");
  EXPECT_TRUE(browser.WaitUntil("document.querySelector('#ladder-svg') === null", std::chrono::seconds(10)));
  browser.Evaluate("history.forward()");
  EXPECT_TRUE(page.LadderOf(2));
  browser.Evaluate("history.forward()");
  EXPECT_TRUE(page.LadderOf(1));
  browser.Navigate(browser.EvaluateString("location.href.replace(/#.*/, '')") + "#session=2");
  EXPECT_TRUE(page.LadderOf(2));
  EXPECT_EQ(page.Matching("#sessions tbody tr.selected[data-session='2']"), 1u);
}

// Long values (IPv6 addresses, an NAI of many lines escaped, links) wrap
// in their cells: at 1,400 pixels the table is no wider than the window.
TEST(ReportBrowserTest, TheTableFitsAWindowOf1400Pixels) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("wide", {Sample("a11-session-ipv6.pcapng"), Sample("mip-session-ipv6.pcap"),
                                      GeneratedCapture("forged-frames"), GeneratedCapture("escapes")}));
  EXPECT_EQ(page.Matching("#sessions tbody tr[data-session]"), 10u);
  EXPECT_LE(page.Browser().EvaluateNumber("document.getElementById('sessions').getBoundingClientRect().right"),
            page.Browser().EvaluateNumber("document.documentElement.clientWidth"));
  EXPECT_LE(page.Browser().EvaluateNumber("document.documentElement.scrollWidth"),
            page.Browser().EvaluateNumber("document.documentElement.clientWidth"));
}

// The search looks in what the table shows: a session without a PSI has
// none to match.
TEST(ReportBrowserTest, ASearchMatchesWhatTheTableShows) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("sessions", {GeneratedCapture("sessions")}));
  struct Case {
    const char* text;
    const char* matches;
  };
  // Two A11 sessions of PSI 42177 and two Mobile IP bindings, one of them
  // of mn1@example.com.
  for (const Case& search : {Case{"null", "0 of 4 sessions"}, Case{"undefined", "0 of 4 sessions"},
                             Case{"42177", "2 of 4 sessions"}, Case{"421", "2 of 4 sessions"},
                             Case{"2177", "2 of 4 sessions"}, Case{"1772", "0 of 4 sessions"},
                             Case{"MN1@EXAMPLE", "1 of 4 sessions"},
                             Case{"198.51.100.", "4 of 4 sessions"}, Case{"", "4 of 4 sessions"}}) {
    page.Search(search.text);
    EXPECT_EQ(page.Text("#matches"), search.matches) << search.text;
  }
}

// The page says what it was made from, by what and when; with
// SOURCE_DATE_EPOCH the time is that one, and the same run makes the same
// page. A file name is shown as it is, quoted in the command line where a
// shell would need it.
TEST(ReportBrowserTest, ThePageNamesItsCapturesAnalyzerOptionsAndTime) {
  SKIP_WITHOUT_CHROMIUM();
  const std::string capture = ScratchDirectory() + "/capture of caf\u00e9.pcap";
  std::filesystem::copy_file(GeneratedCapture("sessions"), capture);
  const std::string first = MakeReport("made-1", {capture}, {"-j", "2"}, {"SOURCE_DATE_EPOCH=1700000000"});
  const std::string second = ScratchDirectory() + "/made-2.html";
  std::filesystem::copy_file(first, second);
  const std::string again = MakeReport("made-1", {capture}, {"-j", "2"}, {"SOURCE_DATE_EPOCH=1700000000"});
  EXPECT_EQ(ReadFile(again), ReadFile(second));
  {
    ReportPage page(first);
    EXPECT_EQ(page.Text("#made"), "Made by qvo-analyze " QV_PROJECT_VERSION " at 2023-11-14T22:13:20Z from " + capture);
    EXPECT_EQ(page.Text("#command"), "qvo-analyze --no-text --report " + first + " -j 2 '" + capture + "'");
  }

  const std::time_t before = std::time(nullptr);
  ReportPage page(MakeReport("made-now", {capture}, {}, {"SOURCE_DATE_EPOCH"}));
  const std::string made = page.Text("#made");
  std::smatch at;
  ASSERT_TRUE(std::regex_search(made, at, std::regex(" at ([0-9T:-]+Z) "))) << made;
  const auto shown = static_cast<std::time_t>(page.Browser().EvaluateNumber("Date.parse('" + at[1].str() + "') / 1000"));
  EXPECT_GE(shown + 1, before);
  EXPECT_LE(shown, std::time(nullptr));
}

// A Request sent again shows the frames of its copies, and its answer the
// response time from the last copy beside the one from the first.
TEST(ReportBrowserTest, RetransmissionsShowTheirFramesAndTheTimeFromTheLastCopy) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("reregistrations", {GeneratedCapture("reregistrations")}), "#session=1");
  ASSERT_TRUE(page.LadderOf(1));
  const std::string ladder = page.Text("#ladder-svg");
  EXPECT_NE(ladder.find("sent again 2 times: #12, #13"), std::string::npos) << ladder;
  EXPECT_NE(ladder.find("Registration Reply, code 0, lifetime 1800, 2004.000 ms, 4.000 ms from the last copy"),
            std::string::npos)
      << ladder;
  EXPECT_NE(ladder.find("Registration Reply, code 0, lifetime 1800, 5.000 ms"), std::string::npos);
}

// Most answers take milliseconds, a few seconds: bins of growing width on
// a logarithmic count show both.
TEST(ReportBrowserTest, TheResponseTimeChartHasLogarithmicBins) {
  SKIP_WITHOUT_CHROMIUM();
  ReportPage page(MakeReport("reregistrations", {GeneratedCapture("reregistrations")}));
  const std::string chart = "Chart.getChart(document.getElementById('chart-response'))";
  EXPECT_EQ(page.Browser().Evaluate(chart + ".data.labels"),
            R"(["< 0.1 ms","0.1-0.2 ms","0.2-0.5 ms","0.5-1 ms","1-2 ms","2-5 ms","5-10 ms","10-20 ms","20-50 ms",)"
            R"("50-100 ms","0.1-0.2 s","0.2-0.5 s","0.5-1 s","1-2 s","2-5 s","5-10 s",">= 10 s"])");
  EXPECT_EQ(page.Browser().Evaluate(chart + ".data.datasets[0].data"), "[0,0,0,0,0,0,90,0,0,0,0,0,0,0,10,0,0]");
  EXPECT_EQ(page.Browser().EvaluateString(chart + ".options.scales.y.type"), "logarithmic");
}

}  // namespace
}  // namespace e2e
