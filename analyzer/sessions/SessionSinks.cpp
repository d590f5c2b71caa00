#include "analyzer/sessions/SessionSinks.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <queue>
#include <utility>
#include <vector>

#include "analyzer/core/AnalyzerError.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

// The rows held at once while the table is printed.
constexpr std::size_t kRowsPerPass = 65536;

}  // namespace

TemporaryFile::TemporaryFile() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError(std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
}

TemporaryFile::~TemporaryFile() { std::fclose(file_); }

void TableSpool::SessionEnded(const Session& session, bool open) {
  line_ = std::to_string(session.number);
  line_ += '\t';
  line_ += SessionRow(session, open);
  std::fwrite(line_.data(), 1, line_.size(), spool_.Get());
}

void TableSpool::WriteRows(std::FILE* out) {
  std::FILE* spool = spool_.Get();
  std::fflush(spool);
  // Each pass picks the next rows by number: a heap of the lowest numbers
  // above those already printed, at most kRowsPerPass of them.
  std::uint64_t printedUpTo = 0;
  std::string line;
  for (;;) {
    std::rewind(spool);
    std::priority_queue<std::pair<std::uint64_t, std::string>> lowest;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, spool) != nullptr) {
      line += buffer;
      if (line.back() != '\n') continue;
      const std::uint64_t number = std::strtoull(line.c_str(), nullptr, 10);
      if (number > printedUpTo && (lowest.size() < kRowsPerPass || number < lowest.top().first)) {
        lowest.emplace(number, line.substr(line.find('\t') + 1));
        if (lowest.size() > kRowsPerPass) lowest.pop();
      }
      line.clear();
    }
    if (lowest.empty()) return;
    std::vector<std::string> rows(lowest.size());
    printedUpTo = lowest.top().first;
    for (std::size_t index = rows.size(); index-- > 0; lowest.pop()) rows[index] = std::move(lowest.top().second);
    for (const std::string& row : rows) std::fwrite(row.data(), 1, row.size(), out);
    if (rows.size() < kRowsPerPass) return;
  }
}

JsonLinesSink::JsonLinesSink(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError("--sessions-json " + path + ": " + std::strerror(errno), qvanalyze::kExitUsageOrInput);
  }
}

JsonLinesSink::~JsonLinesSink() {
  if (file_ != nullptr) std::fclose(file_);
}

// Flushed at once, so that a run stopped by a signal keeps every session
// that had ended.
void JsonLinesSink::SessionEnded(const Session& session, bool open) {
  line_.clear();
  AppendSessionJson(line_, session, open);
  std::fwrite(line_.data(), 1, line_.size(), file_);
  std::fflush(file_);
}

void JsonLinesSink::Close() {
  const bool failed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || closeFailed) throw qvanalyze::AnalyzerError("--sessions-json " + path_ + ": cannot write the file", qvanalyze::kExitIncompleteInput);
}

}  // namespace qvsessions
