// A one-line progress report on stderr while a large capture file is read:
// percent, frames and frames per second, a few times a second. Shown only
// when stderr is a terminal and the decoded output goes elsewhere (a file or
// a pipe), so that it never mixes with the frames, and logs and pipes never
// receive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "analyzer/capture/CaptureSource.h"

namespace qvanalyze {

class ProgressLine {
 public:
  // Files up to this size are read too quickly to need a report.
  static constexpr std::uint64_t kSmallestReportedFile = 50ull * 1000 * 1000;

  explicit ProgressLine(bool enabled) noexcept;
  // Whatever ends the run, the line does not outlive it.
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Whether the report belongs on this process's terminal: stderr is one
  // and stdout is not.
  static bool WantedForThisTerminal() noexcept;

  void Update(const ReadPosition& position, std::uint64_t framesRead);
  // Removes the line, if one is shown, before other output reaches stderr.
  void Clear();
  // Writes `line` to stderr where the report stood, from any thread; the
  // report comes back at its next update. False when it could not be written.
  bool WriteLine(std::string_view line);

 private:
  using Clock = std::chrono::steady_clock;
  void ClearLocked();

  bool enabled_;
  std::uint64_t smallestReportedFile_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastUpdate_;
  std::mutex writing_;
};

}  // namespace qvanalyze
