// What the C library's formatter writes, the reference both of CString's
// formatters are compared with.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/CString.h"

namespace test {

inline std::string Str(const CString& text) {
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// What vsnprintf makes of `format`, read with I64 as ll.
inline std::string CLibraryText(const char* format, ...) {
  std::string translated(format);
  for (std::size_t at = translated.find("I64"); at != std::string::npos; at = translated.find("I64", at)) {
    translated.replace(at, 3, "ll");
  }
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, translated.c_str(), measure);
  va_end(measure);
  std::string text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), translated.c_str(), args);
  va_end(args);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace test
