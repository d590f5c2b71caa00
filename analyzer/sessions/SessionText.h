// The session table and its summary as text, and a session as one JSON
// object: the forms --sessions and --sessions-json write, each a walk of
// the session's fields (SessionFields.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionFields.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

std::string SessionTableHeading();

class RowWriter;
// The table's rows written to a file, each one line ending in a line feed,
// many lines to a write. The writer keeps what rows share (the text of the
// times it wrote last), so that a row costs no allocation.
class TableWriter {
 public:
  explicit TableWriter(std::FILE* out);
  // Flushes.
  ~TableWriter();
  // `open`: the run ended with the session still open.
  void Write(const Session& session, bool open);
  // The session's line appended to `out`, as Write would write it.
  void Format(std::string& out, const Session& session, bool open);
  // Lines formatted before.
  void Write(std::string_view lines);
  // The lines written so far out to the file.
  void Flush();

 private:
  char* WriteLine(char* line, const Session& session, bool open);

  std::FILE* out_;
  std::unique_ptr<RowWriter> row_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::string scratch_;  // the text of a field's value
};

std::string SummaryReport(const SessionSummary& summary);

// One JSON object on one line, ending in a line feed.
void AppendSessionJson(std::string& out, const Session& session, bool open);

}  // namespace qvsessions
