// Where ended sessions go: the table's rows, spooled to a temporary file
// and printed in order of first frame at the end; and JSON Lines, one
// object per session, flushed as each one ends.
#pragma once

#include <cstdio>
#include <string>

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

class TableSpool final : public SessionSink {
 public:
  void SessionEnded(const Session& session, bool open) override;
  // Every row in order of session number. The rows are taken from the
  // spool a bounded batch at a time, so memory stays bounded however many
  // sessions there were.
  void WriteRows(std::FILE* out);

 private:
  TemporaryFile spool_;
  std::string line_;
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
