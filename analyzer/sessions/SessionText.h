// The session table and its summary as text, and a session as one JSON
// object: the forms --sessions and --sessions-json write.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

std::string SessionTableHeading();

class RowWriter;
class TableTimes;
// The table's rows written to a file, each one line ending in a line feed,
// many lines to a write. The writer keeps what rows share (the text of the
// second and the day of the first times and of the last times it wrote), so
// that a row costs no allocation.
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
  // The first times of the rows, and their last, each going on in its own order.
  std::unique_ptr<TableTimes> firstTimes_;
  std::unique_ptr<TableTimes> lastTimes_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};
std::string SummaryReport(const SessionSummary& summary);

// One JSON object on one line, ending in a line feed.
void AppendSessionJson(std::string& out, const Session& session, bool open);

// The host's label for a reply code.
std::string ReplyCodeLabel(Protocol protocol, std::uint8_t code);
std::string SubscriberOf(const Session& session);
// "0:3,136:1": each reply code with its count; empty for none.
std::string CodesText(const Session& session);
// "redirected to #2, handoff from #5"; empty for none.
std::string LinksText(const Session& session);
std::string AddressText(const IpAddress& address);
std::string Ipv4Text(std::uint32_t address);

}  // namespace qvsessions
