// The session table and its summary as text, and a session as one JSON
// object: the forms --sessions and --sessions-json write, each a walk of
// the session's fields (SessionFields.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionFields.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

// The widths of the table's columns, in the order of their headings:
// negative for a column right-aligned, 0 for one as wide as its text.
struct TableLayout {
  std::vector<int> widths;

  bool operator==(const TableLayout&) const = default;
};
// The widths the session's fields give their columns.
const TableLayout& DefaultTableLayout();

std::string SessionTableHeading(const TableLayout& layout = DefaultTableLayout());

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
  // Whole lines another writer formatted, laid out in `layout`.
  void WriteLaidOut(std::string_view lines, const TableLayout& layout);
  // The layout of the lines formatted so far: each column as wide as the
  // fields make it, or as its widest cell. A line with a cell wider than
  // DefaultTableLayout() gives it is formatted as its cells alone, and is
  // only readable once written again through WriteLaidOut.
  TableLayout Layout() const;
  // The lines written so far out to the file.
  void Flush();

 private:
  char* WriteLine(char* line, const Session& session, bool open);

  std::FILE* out_;
  std::unique_ptr<RowWriter> row_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::string scratch_;  // the text of a field's value
  std::vector<std::string_view> cells_;  // of the line laid out
};

std::string SummaryReport(const SessionSummary& summary);

// One JSON object on one line, ending in a line feed.
void AppendSessionJson(std::string& out, const Session& session, bool open);

}  // namespace qvsessions
