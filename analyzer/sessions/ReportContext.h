// What the report says of how it was made: from which captures, by which
// analyzer, with which command line, and when.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsessions {

struct ReportContext {
  std::vector<std::string> captures;  // the files read, in order
  std::string interfaceName;          // a live capture's interface instead
  std::string version;                // the analyzer's
  std::vector<std::string> arguments;  // the command line after the program's name
  std::int64_t madeSeconds = 0;       // since 1970, UTC
};

}  // namespace qvsessions
