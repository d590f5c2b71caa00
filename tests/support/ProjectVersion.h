// The project's version, which the build hands the tests as
// QV_PROJECT_VERSION (project(VERSION) in CMakeLists.txt), as the four
// numbers a plug-in's version block and version resource carry: those the
// project's version leaves out count 0.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace test {

inline std::array<unsigned, 4> ProjectVersionNumbers() {
  std::array<unsigned, 4> numbers{};
  std::string_view text = QV_PROJECT_VERSION;
  for (unsigned& number : numbers) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data() + text.size()) break;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);  // the number and its dot
  }
  return numbers;
}

// The four numbers with `separator` between them.
inline std::string ProjectVersionText(char separator) {
  std::string text;
  for (const unsigned number : ProjectVersionNumbers()) {
    if (!text.empty()) text += separator;
    text += std::to_string(number);
  }
  return text;
}

}  // namespace test
