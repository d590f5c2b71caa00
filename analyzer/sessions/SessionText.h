// The session table and its summary as text, and a session as one JSON
// object: the forms --sessions and --sessions-json write.
#pragma once

#include <string>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

std::string SessionTableHeading();
// One line, ending in a line feed.
std::string SessionRow(const Session& session, bool open);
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
