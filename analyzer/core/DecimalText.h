// Integers appended to output text in decimal, without the C library's
// formatter: the writers of frames, display values and fields share it.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace qvanalyze {

template <std::integral Integer>
inline void AppendDecimal(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace qvanalyze
