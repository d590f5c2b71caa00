// The errors the analyzer reports: one line for the user and the exit status
// that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace qvanalyze {

inline constexpr int kExitSuccess = 0;
// The input went bad after some of it had been decoded and printed.
inline constexpr int kExitIncompleteInput = 1;
// Bad usage or input refused before anything was decoded.
inline constexpr int kExitUsageOrInput = 2;

class AnalyzerError : public std::runtime_error {
 public:
  AnalyzerError(const std::string& message, int exitStatus = kExitUsageOrInput)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int ExitStatus() const noexcept { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace qvanalyze
