// How fast a --report page is in headless Chromium (bench/report runs it):
// the time from the page's navigation to its first screen (summary,
// charts, the first page of the table: the mark the page sets once it is
// drawn), the first search, made as the page is shown, and the searches
// after it, each from the key to the table redrawn, and the time to open
// a session's ladder.
//
//   qv_report_timing REPORT.html SESSION QUERY...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/HeadlessChromium.h"

namespace {

using qvtest::HeadlessChromium;

constexpr int kSearchRuns = 5;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char character : text) {
    if (character == '\'' || character == '\\') quoted += '\\';
    quoted += character;
  }
  return quoted + "'";
}

// Milliseconds from the key to the table redrawn (the frame after it), and
// what the page says it found.
std::pair<double, std::string> Search(HeadlessChromium& browser, const std::string& query) {
  const double millis = browser.EvaluateNumber(
      "(async () => { const field = document.getElementById('search'); const start = performance.now();"
      " field.value = " + Quoted(query) + "; field.dispatchEvent(new Event('input'));"
      " await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));"
      " return performance.now() - start; })()");
  return {millis, browser.EvaluateString("document.getElementById('matches').textContent")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qv_report_timing REPORT.html SESSION QUERY...\n");
    return 2;
  }
  if (!HeadlessChromium::Installed()) {
    std::fprintf(stderr, "qv_report_timing: chromium is not installed\n");
    return 2;
  }
  const std::string report = std::filesystem::absolute(argv[1]).string();
  const std::string session = argv[2];
  const std::filesystem::path profile = std::filesystem::temp_directory_path() / ("qv-report-timing-" + std::to_string(getpid()));
  int status = 0;
  {
    HeadlessChromium browser(profile.string());
    const auto start = std::chrono::steady_clock::now();
    browser.Open("file://" + report);
    const double loaded = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!browser.WaitUntil("document.body.dataset.state === 'ready'", std::chrono::minutes(5))) {
      std::fprintf(stderr, "qv_report_timing: the page showed no sessions: %s\n",
                   browser.EvaluateString("document.body.innerText.slice(0, 300)").c_str());
      return 1;
    }
    const double firstScreen = browser.EvaluateNumber("performance.getEntriesByName('first-screen')[0].startTime");
    std::printf("load event        %8.0f ms\n", loaded);
    std::printf("first screen      %8.0f ms after navigation\n", firstScreen);
    for (int index = 3; index < argc; ++index) {
      const auto [first, found] = Search(browser, argv[index]);
      if (index == 3) std::printf("first search      %8.1f ms  '%s': %s\n", first, argv[index], found.c_str());
    }
    for (int index = 3; index < argc; ++index) {
      std::vector<double> runs;
      std::string found;
      for (int run = 0; run < kSearchRuns; ++run) {
        Search(browser, "");
        const auto [millis, matches] = Search(browser, argv[index]);
        runs.push_back(millis);
        found = matches;
      }
      std::sort(runs.begin(), runs.end());
      std::printf("search            %8.1f ms  '%s': %s (median of %d, slowest %.1f)\n", runs[runs.size() / 2], argv[index],
                  found.c_str(), kSearchRuns, runs.back());
    }
    const double ladder = browser.EvaluateNumber(
        "(async () => { const start = performance.now(); location.hash = '#session=" + session + "';"
        " while (!document.querySelector('#ladder-svg[data-session=\"" + session + "\"]'))"
        " await new Promise((done) => setTimeout(done, 1));"
        " await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));"
        " return performance.now() - start; })()");
    std::printf("ladder            %8.1f ms  session %s\n", ladder, session.c_str());
    std::printf("JavaScript heap   %8.0f MB\n", browser.EvaluateNumber("performance.memory.usedJSHeapSize") / 1e6);
    for (const std::string& message : browser.Messages()) {
      std::fprintf(stderr, "qv_report_timing: the page said %s\n", message.c_str());
      status = 1;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  return status;
}
