// What a test reads of a --report page's data: the sessions' columns as the
// page holds them (compressed, in base64), decoded as its script does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The number of sessions the page holds.
std::size_t ReportSessionCount(const std::string& page);

// The texts of a column of texts (`key` its short key), each once, in the
// order the page holds them.
std::vector<std::string> ReportColumnTexts(const std::string& page, const std::string& key);

// The largest value of a column of numbers (its codes are the values plus
// one, 0 standing for none).
std::uint64_t ReportColumnLargest(const std::string& page, const std::string& key);

}  // namespace e2e
