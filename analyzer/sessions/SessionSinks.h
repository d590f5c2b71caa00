// Where ended sessions go: the table's rows, spooled to a temporary file
// and printed in order of first frame at the end; and JSON Lines, one
// object per session, flushed as each one ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/sessions/SessionText.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvsessions {

// A temporary file, deleted when closed.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  std::FILE* Get() const noexcept { return file_; }

 private:
  std::FILE* file_;
};

// A file a run writes, named on the command line after `option`.
class OutputFile {
 public:
  // Throws AnalyzerError (status 2) when the file cannot be created.
  OutputFile(std::string_view option, const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  std::FILE* Get() const noexcept { return file_; }
  // Throws AnalyzerError when anything could not be written, or when
  // `failed`: what went into it could not be read.
  void Close(bool failed = false);

 private:
  std::string name_;  // the option and the path
  std::FILE* file_;
};

// A row whose sessions before it have all ended is written at once, as
// text, to a temporary file: sessions end nearly in the order they start,
// so most rows are formatted as their sessions end (with the tracker on a
// thread of its own, beside the output) and the table is then copied out
// as it is. A row that ends before one of the sessions before it is kept
// in memory, as its text, until they have; the rows kept share one buffer,
// so that a row costs no allocation of its own. Past a bound, the rows
// kept are sorted by session number and written to a temporary file as a
// run, and every later row is kept so; at the end the runs are merged. A
// capture of any length keeps memory bounded.
class TableSpool final : public SessionSink {
 public:
  // `runBytes`: the records' memory that makes a run.
  explicit TableSpool(std::size_t runBytes = std::size_t{16} << 20);
  ~TableSpool() override;
  void SessionEnded(const Session& session, bool open) override;
  // Every row in order of session number, each column as wide as its
  // widest cell, or as the fields make it.
  void WriteRows(std::FILE* out);
  // The heading of those columns.
  std::string Heading() const;

 private:
  // A row's text in `records_`.
  struct Row {
    std::uint64_t number;
    std::uint32_t offset;
    std::uint32_t length;
  };
  // After the row of session next_ written as text: the rows kept it let
  // through.
  void WriteInOrder();
  // The records kept, made room for by compacting them or by writing a run.
  void MakeRoom();
  void SortRows();
  void WriteRun();
  TableLayout Layout() const;

  const std::size_t runBytes_;
  // Sessions from 1 to next_ - 1 are in the text; the others are records.
  std::uint64_t next_ = 1;
  std::unique_ptr<TemporaryFile> text_;
  std::unique_ptr<TableWriter> textWriter_;
  // A heap, the lowest number on top, until a run is written; then in the
  // order the sessions ended.
  std::string records_;
  std::vector<Row> rows_;
  std::size_t recordBytes_ = 0;  // of the records in rows_; records_ also holds those taken
  std::vector<std::unique_ptr<TemporaryFile>> runs_;
};

// Writes the lines `append` makes of each session as it ends (its JSON
// object, its row, its transactions' rows), flushed at once, so that a run
// stopped by a signal keeps every session that had ended.
class LinesSink final : public SessionSink {
 public:
  using Append = void (*)(std::string& out, const Session& session, bool open);
  // `option` names the file in errors. Throws AnalyzerError (status 2)
  // when the file cannot be created.
  LinesSink(std::string_view option, const std::string& path, Append append);
  void SessionEnded(const Session& session, bool open) override;
  // Throws AnalyzerError when anything could not be written.
  void Close() { file_.Close(); }

 private:
  OutputFile file_;
  Append append_;
  std::string lines_;
};

}  // namespace qvsessions
