// The session table and its summary as text, and a session as one JSON
// object: the forms --sessions and --sessions-json write.
#pragma once

#include <memory>
#include <string>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

std::string SessionTableHeading();

class RowWriter;
// The table's rows, each one line ending in a line feed. The writer keeps
// what rows share (its buffer, the text of the second it wrote last), so
// that a row costs no allocation.
class SessionRowWriter {
 public:
  SessionRowWriter();
  ~SessionRowWriter();
  void Append(std::string& table, const Session& session, bool open);

 private:
  std::unique_ptr<RowWriter> row_;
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
