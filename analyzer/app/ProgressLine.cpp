#include "analyzer/app/ProgressLine.h"

#include <cstdio>

namespace qvanalyze {

namespace {

constexpr auto kUpdateInterval = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(bool enabled) noexcept
    : enabled_(enabled), start_(Clock::now()), lastUpdate_(start_) {}

void ProgressLine::Update(const ReadPosition& position, std::uint64_t framesRead) {
  if (!enabled_ || position.totalBytes <= kSmallestReportedFile) return;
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
  if (!shown_) return;
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace qvanalyze
