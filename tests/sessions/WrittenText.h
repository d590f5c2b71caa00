// What a writer puts in a file, as text: the table's tests read their output
// back through a temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace qvsessions {

template <typename Write>
std::string WrittenText(Write&& write) {
  std::FILE* file = std::tmpfile();
  write(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
  std::fclose(file);
  return text;
}

}  // namespace qvsessions
