#include "analyzer/app/ProgressLine.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qvanalyze {

namespace {

constexpr auto kUpdateInterval = std::chrono::milliseconds(250);
// Wider than any report the line shows.
constexpr int kLineWidth = 60;

// The size QVO_PROGRESS_AFTER_BYTES holds (undocumented: for tests' small captures), else the usual one.
std::uint64_t SmallestReportedFile() noexcept {
  const char* setting = std::getenv("QVO_PROGRESS_AFTER_BYTES");
  if (setting == nullptr) return ProgressLine::kSmallestReportedFile;
  const std::string_view text(setting);
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  return error == std::errc() && end == text.data() + text.size() ? bytes : ProgressLine::kSmallestReportedFile;
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) noexcept
    : enabled_(enabled), smallestReportedFile_(SmallestReportedFile()), start_(Clock::now()), lastUpdate_(start_) {}

bool ProgressLine::WantedForThisTerminal() noexcept {
  return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) == 0;
}

void ProgressLine::Update(const ReadPosition& position, std::uint64_t framesRead) {
  if (!enabled_ || position.totalBytes <= smallestReportedFile_) return;
  const std::lock_guard<std::mutex> lock(writing_);
  const Clock::time_point now = Clock::now();
  // The first report comes at once, then a few a second.
  if (shown_ && now - lastUpdate_ < kUpdateInterval) return;
  lastUpdate_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double percent = 100.0 * static_cast<double>(position.bytesRead) / static_cast<double>(position.totalBytes);
  const double rate = seconds > 0 ? static_cast<double>(framesRead) / seconds : 0.0;
  std::fprintf(stderr, "\r%5.1f%%  %llu frames  %.0f frames/s   ", percent,
               static_cast<unsigned long long>(framesRead), rate);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  const std::lock_guard<std::mutex> lock(writing_);
  ClearLocked();
}

bool ProgressLine::WriteLine(std::string_view line) {
  const std::lock_guard<std::mutex> lock(writing_);
  ClearLocked();
  return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
}

void ProgressLine::ClearLocked() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace qvanalyze
