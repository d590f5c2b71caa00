#include "analyzer/sessions/SessionSinks.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

// More than a line of the table takes.
constexpr std::size_t kLongestRecord = 4096;
constexpr std::size_t kRunBuffer = std::size_t{64} << 10;

}  // namespace

TemporaryFile::TemporaryFile() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError(std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
}

TemporaryFile::~TemporaryFile() { std::fclose(file_); }

TableSpool::TableSpool(std::size_t runBytes) : runBytes_(runBytes) {}

TableSpool::~TableSpool() = default;

namespace {

// For a heap of rows with the lowest number on top.
constexpr auto kLaterNumber = [](const auto& a, const auto& b) { return a.number > b.number; };

}  // namespace

void TableSpool::SessionEnded(const Session& session, bool open) {
  if (!textWriter_) {
    text_ = std::make_unique<TemporaryFile>();
    textWriter_ = std::make_unique<TableWriter>(text_->Get());
  }
  if (runs_.empty() && session.number == next_) {
    textWriter_->Write(session, open);
    WriteInOrder();
    return;
  }
  // Taken once: the buffer is cleared, not freed, after each run.
  if (records_.capacity() < runBytes_) records_.reserve(runBytes_ + kLongestRecord);
  const std::size_t offset = records_.size();
  textWriter_->Format(records_, session, open);
  const auto length = static_cast<std::uint32_t>(records_.size() - offset);
  rows_.push_back({session.number, static_cast<std::uint32_t>(offset), length});
  recordBytes_ += length;
  if (runs_.empty()) std::push_heap(rows_.begin(), rows_.end(), kLaterNumber);
  if (records_.size() + rows_.size() * sizeof(Row) >= runBytes_) MakeRoom();
}

void TableSpool::WriteInOrder() {
  ++next_;
  while (!rows_.empty() && rows_.front().number == next_) {
    std::pop_heap(rows_.begin(), rows_.end(), kLaterNumber);
    const Row row = rows_.back();
    rows_.pop_back();
    recordBytes_ -= row.length;
    textWriter_->Write(std::string_view(records_).substr(row.offset, row.length));
    ++next_;
  }
  if (rows_.empty()) records_.clear();
}

// Compacting pays while the records taken out have left most of the buffer
// free; else the records go to a run.
void TableSpool::MakeRoom() {
  if (!runs_.empty() || recordBytes_ + rows_.size() * sizeof(Row) >= runBytes_ / 2) {
    WriteRun();
    return;
  }
  std::vector<std::uint32_t> byOffset(rows_.size());
  for (std::uint32_t index = 0; index < byOffset.size(); ++index) byOffset[index] = index;
  std::sort(byOffset.begin(), byOffset.end(), [&](std::uint32_t a, std::uint32_t b) { return rows_[a].offset < rows_[b].offset; });
  std::uint32_t kept = 0;
  for (const std::uint32_t index : byOffset) {
    Row& row = rows_[index];
    std::memmove(records_.data() + kept, records_.data() + row.offset, row.length);
    row.offset = kept;
    kept += row.length;
  }
  records_.resize(kept);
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

// As many bytes of `text` from `offset` on as the kernel copies to `out`
// itself (sendfile: to a pipe, a terminal or a file, without passing through
// this process); returns where it stopped. `out` is left positioned after
// them.
off_t SendText(std::FILE* text, std::FILE* out, off_t offset) {
#if defined(__linux__)
  struct stat status {};
  if (std::fflush(out) != 0 || fstat(fileno(text), &status) != 0) return offset;
  while (offset < status.st_size) {
    const ssize_t sent = sendfile(fileno(out), fileno(text), &offset, static_cast<std::size_t>(status.st_size - offset));
    if (sent <= 0) break;
  }
  // A file's stream is told where the kernel left it; a pipe has no place.
  const off_t end = lseek(fileno(out), 0, SEEK_CUR);
  if (end >= 0) fseeko(out, end, SEEK_SET);
#else
  (void)text;
  (void)out;
#endif
  return offset;
}

// The rows written as text, out to `out`: copied as they are, by the kernel
// where it can and the rest through a buffer; or, when the columns are
// wider than the rows were written in, laid out again line by line.
void CopyText(TableWriter& writer, std::FILE* text, std::FILE* out, TableWriter& laidOut, const TableLayout& layout) {
  writer.Flush();
  if (std::fflush(text) != 0 || std::ferror(text) != 0) {
    throw qvanalyze::AnalyzerError("cannot write a temporary file for the session table", qvanalyze::kExitIncompleteInput);
  }
  const bool asWritten = layout == DefaultTableLayout();
  const off_t sent = asWritten ? SendText(text, out, 0) : 0;
  fseeko(text, sent, SEEK_SET);
  std::vector<char> block(kRunBuffer);
  std::string partial;  // a line begun in one block and ended in the next
  for (std::size_t read; (read = std::fread(block.data(), 1, block.size(), text)) > 0;) {
    if (asWritten) {
      std::fwrite(block.data(), 1, read, out);
      continue;
    }
    partial.append(block.data(), read);
    const std::size_t whole = partial.rfind('\n') + 1;
    laidOut.WriteLaidOut(std::string_view(partial).substr(0, whole), layout);
    partial.erase(0, whole);
  }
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
  recordBytes_ = 0;
}

TableLayout TableSpool::Layout() const { return textWriter_ ? textWriter_->Layout() : DefaultTableLayout(); }

std::string TableSpool::Heading() const { return SessionTableHeading(Layout()); }

void TableSpool::WriteRows(std::FILE* out) {
  const TableLayout layout = Layout();
  const bool asWritten = layout == DefaultTableLayout();
  TableWriter table(out);
  if (textWriter_) CopyText(*textWriter_, text_->Get(), out, table, layout);
  const auto write = [&](std::string_view lines) {
    if (asWritten) {
      table.Write(lines);
    } else {
      table.WriteLaidOut(lines, layout);
    }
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

OutputFile::OutputFile(std::string_view option, const std::string& path)
    : name_(std::string(option) + " " + path), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) throw qvanalyze::AnalyzerError(name_ + ": " + std::strerror(errno), qvanalyze::kExitUsageOrInput);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Close(bool failed) {
  failed = std::ferror(file_) != 0 || failed;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || closeFailed) throw qvanalyze::AnalyzerError(name_ + ": cannot write the file", qvanalyze::kExitIncompleteInput);
}

LinesSink::LinesSink(std::string_view option, const std::string& path, Append append)
    : file_(option, path), append_(append) {}

void LinesSink::SessionEnded(const Session& session, bool open) {
  lines_.clear();
  append_(lines_, session, open);
  std::fwrite(lines_.data(), 1, lines_.size(), file_.Get());
  std::fflush(file_.Get());
}

}  // namespace qvsessions
