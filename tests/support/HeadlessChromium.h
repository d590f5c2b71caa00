// Debian's Chromium, headless, driven through its DevTools protocol on a
// pipe (--remote-debugging-pipe: commands on its descriptor 3, replies and
// events on descriptor 4, each a JSON text ending in a NUL byte): a page
// opened, scripts evaluated in it, mouse clicks, screenshots, and what its
// console said. The report's browser tests and its benchmark use it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

class HeadlessChromium {
 public:
  static bool Installed();

  // Starts the browser with its profile and log (chromium.log) in
  // `profile`, a window of `width` by `height` CSS pixels, and one page.
  // Throws std::runtime_error when it does not start or answer.
  HeadlessChromium(const std::string& profile, int width = 1400, int height = 1000);
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Loads `url` and waits for its load event.
  void Open(const std::string& url);
  // Goes to `url` as when it is typed in the address bar: another fragment
  // of the page's own address loads nothing.
  void Navigate(const std::string& url);
  // The value of `expression` as JSON text, a promise awaited. Throws
  // std::runtime_error when it throws.
  std::string Evaluate(const std::string& expression);
  double EvaluateNumber(const std::string& expression);
  std::string EvaluateString(const std::string& expression);
  // Evaluates `expression` until it is true; false when `limit` passes first.
  bool WaitUntil(const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // A click of the left button at (x, y), CSS pixels from the viewport's
  // top left corner.
  void Click(double x, double y);
  // The page as a PNG image.
  std::string Screenshot();

  // Each console message, uncaught exception and log entry of the page,
  // one line each.
  const std::vector<std::string>& Messages() const noexcept { return messages_; }

  // How long a command may wait for its answer.
  std::chrono::milliseconds commandLimit = std::chrono::seconds(120);

 private:
  // Sends `method` with `params` (a JSON object's text) to the page, or to
  // the browser when `toBrowser`, and reads until its answer: the answer's
  // "result" as JSON text.
  std::string Command(std::string_view method, std::string_view params, bool toBrowser = false);
  // The next message, waiting for it up to the deadline.
  std::string ReadMessage(std::chrono::steady_clock::time_point deadline);
  void Note(const std::string& message);

  pid_t pid_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  std::string received_;
  std::uint64_t nextId_ = 0;
  std::string session_;
  std::uint64_t loads_ = 0;
  std::vector<std::string> messages_;
};

}  // namespace qvtest
