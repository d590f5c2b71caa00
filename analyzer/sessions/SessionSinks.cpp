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

namespace {

// More than a record takes.
constexpr std::size_t kLongestRecord = 1024;
constexpr std::size_t kRunBuffer = std::size_t{64} << 10;

}  // namespace

TemporaryFile::TemporaryFile() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError(std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
}

TemporaryFile::~TemporaryFile() { std::fclose(file_); }

void TableSpool::SessionEnded(const Session& session, bool open) {
  // Taken once: the buffer is cleared, not freed, after each run.
  if (records_.capacity() < runBytes_) records_.reserve(runBytes_ + kLongestRecord);
  const std::size_t offset = records_.size();
  RowOf(session, open, row_);
  AppendRecord(records_, row_);
  rows_.push_back({session.number, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(records_.size() - offset)});
  if (records_.size() + rows_.size() * sizeof(Row) >= runBytes_) WriteRun();
}

void TableSpool::SortRows() {
  const auto byNumber = [](const Row& a, const Row& b) { return a.number < b.number; };
  if (!std::is_sorted(rows_.begin(), rows_.end(), byNumber)) std::sort(rows_.begin(), rows_.end(), byNumber);
}

namespace {

// A run holds each record behind its session number and its length.
struct RunRowHead {
  std::uint64_t number;
  std::uint64_t length;
};

// The next record of a run into `record`, or false at its end.
bool ReadRecord(std::FILE* run, std::uint64_t& number, std::string& record) {
  RunRowHead head;
  if (std::fread(&head, sizeof head, 1, run) != 1 || head.length > kLongestRecord) return false;
  number = head.number;
  record.resize(head.length);
  return std::fread(record.data(), 1, record.size(), run) == record.size();
}

}  // namespace

void TableSpool::WriteRun() {
  SortRows();
  std::FILE* run = runs_.emplace_back(std::make_unique<TemporaryFile>())->Get();
  // Larger pieces than the C library's 4 KiB: a system call each, and
  // every run is read through its own buffer at the end.
  std::setvbuf(run, nullptr, _IOFBF, kRunBuffer);
  for (const Row& row : rows_) {
    const RunRowHead head{row.number, row.length};
    std::fwrite(&head, sizeof head, 1, run);
    std::fwrite(records_.data() + row.offset, 1, row.length, run);
  }
  std::fflush(run);
  std::rewind(run);
  rows_.clear();
  records_.clear();
}

void TableSpool::WriteRows(std::FILE* out) {
  TableWriter table(out);
  const auto write = [&](std::string_view record) {
    if (TakeRecord(record, row_)) table.Write(row_);
  };
  if (runs_.empty()) {
    SortRows();
    for (const Row& row : rows_) write(std::string_view(records_).substr(row.offset, row.length));
    return;
  }
  if (!rows_.empty()) WriteRun();
  // The lowest number at the head of any run comes next.
  using Head = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::string> records(runs_.size());
  std::uint64_t number = 0;
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    if (ReadRecord(runs_[run]->Get(), number, records[run])) heads.emplace(number, run);
  }
  while (!heads.empty()) {
    const std::size_t run = heads.top().second;
    heads.pop();
    write(records[run]);
    if (ReadRecord(runs_[run]->Get(), number, records[run])) heads.emplace(number, run);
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
