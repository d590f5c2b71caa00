#include "analyzer/sessions/SessionSinks.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "analyzer/core/AnalyzerError.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {


TemporaryFile::TemporaryFile() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError(std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
}

TemporaryFile::~TemporaryFile() { std::fclose(file_); }

void TableSpool::SessionEnded(const Session& session, bool open) {
  rows_.push_back({session.number, SessionRow(session, open)});
  rowBytes_ += rows_.back().text.size() + sizeof(Row);
  if (rowBytes_ >= runBytes_) WriteRun();
}

// A run's lines: the session number, a tab, the row.
void TableSpool::WriteRun() {
  std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
  std::FILE* run = runs_.emplace_back(std::make_unique<TemporaryFile>())->Get();
  for (const Row& row : rows_) {
    std::fprintf(run, "%" PRIu64 "\t", row.number);
    std::fwrite(row.text.data(), 1, row.text.size(), run);
  }
  std::fflush(run);
  std::rewind(run);
  std::vector<Row>().swap(rows_);
  rowBytes_ = 0;
}

namespace {

// The next line of a run, or false at its end.
bool ReadLine(std::FILE* run, std::string& line) {
  line.clear();
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, run) != nullptr) {
    line += buffer;
    if (line.back() == '\n') return true;
  }
  return !line.empty();
}

}  // namespace

void TableSpool::WriteRows(std::FILE* out) {
  if (runs_.empty()) {
    std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    for (const Row& row : rows_) std::fwrite(row.text.data(), 1, row.text.size(), out);
    return;
  }
  if (!rows_.empty()) WriteRun();
  // The lowest number at the head of any run comes next.
  using Head = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::string> lines(runs_.size());
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    if (ReadLine(runs_[run]->Get(), lines[run])) heads.emplace(std::strtoull(lines[run].c_str(), nullptr, 10), run);
  }
  while (!heads.empty()) {
    const std::size_t run = heads.top().second;
    heads.pop();
    const std::string& line = lines[run];
    const std::size_t tab = line.find('\t') + 1;
    std::fwrite(line.data() + tab, 1, line.size() - tab, out);
    if (ReadLine(runs_[run]->Get(), lines[run])) heads.emplace(std::strtoull(lines[run].c_str(), nullptr, 10), run);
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
