// Runs qvo-analyze with a plug-in and arguments.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {

inline ProcessResult AnalyzeWith(const std::string& plugin, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--plugin", plugin});
  return RunProgram(Analyzer(), arguments);
}

// Bytes that could drive a terminal: C0 controls other than line feed and
// tab, DEL, and everything above ASCII (C1 controls in UTF-8 included).
inline bool HasTerminalControlBytes(const std::string& text) {
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte >= 0x7F) return true;
  }
  return false;
}

}  // namespace e2e
