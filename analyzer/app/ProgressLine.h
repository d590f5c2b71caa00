// A one-line progress report on stderr while a large capture file is read:
// percent, frames and frames per second, a few times a second. Shown only
// when stderr is a terminal, so that logs and pipes never receive it.
#pragma once

#include <chrono>
#include <cstdint>

#include "analyzer/core/CaptureSource.h"

namespace qvanalyze {

class ProgressLine {
 public:
  // Files up to this size are read too quickly to need a report.
  static constexpr std::uint64_t kSmallestReportedFile = 50ull * 1000 * 1000;

  explicit ProgressLine(bool enabled) noexcept;
  void Update(const ReadPosition& position, std::uint64_t framesRead);
  // Removes the line, if one is shown, before other output reaches stderr.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastUpdate_;
};

}  // namespace qvanalyze
