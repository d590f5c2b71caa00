// Where ended sessions go: the table's rows, spooled to a temporary file
// and printed in order of first frame at the end; and JSON Lines, one
// object per session, flushed as each one ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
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

// The rows are kept in memory as records (TableRow.h) up to a bound, then
// sorted by session number and written to a temporary file as a run; at
// the end the runs are merged. Sessions end nearly in the order they start,
// so a capture of any length keeps memory bounded, and most need no file
// at all. The records in memory share one buffer, so that a row costs no
// allocation of its own, and are formatted only when the table is written.
class TableSpool final : public SessionSink {
 public:
  // `runBytes`: the rows' memory that makes a run.
  explicit TableSpool(std::size_t runBytes = std::size_t{16} << 20) : runBytes_(runBytes) {}
  void SessionEnded(const Session& session, bool open) override;
  // Every row in order of session number.
  void WriteRows(std::FILE* out);

 private:
  // A record in `records_`.
  struct Row {
    std::uint64_t number;
    std::uint32_t offset;
    std::uint32_t length;
  };
  void SortRows();
  void WriteRun();

  const std::size_t runBytes_;
  TableRow row_;  // the row being recorded, kept for its NAI's storage
  std::string records_;
  std::vector<Row> rows_;
  std::vector<std::unique_ptr<TemporaryFile>> runs_;
};

class JsonLinesSink final : public SessionSink {
 public:
  // Throws AnalyzerError (status 2) when the file cannot be created.
  explicit JsonLinesSink(const std::string& path);
  ~JsonLinesSink() override;
  void SessionEnded(const Session& session, bool open) override;
  // Throws AnalyzerError when anything could not be written.
  void Close();

 private:
  std::string path_;
  std::FILE* file_;
  std::string line_;
};

}  // namespace qvsessions
