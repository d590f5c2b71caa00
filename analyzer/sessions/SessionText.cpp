#include "analyzer/sessions/SessionText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "analyzer/core/ByteEscaper.h"
#include "analyzer/core/UtcTime.h"
#include "host/SharedMain.h"

namespace qvsessions {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::string Timestamp(std::int64_t micros) {
  const std::int64_t seconds = micros >= 0 ? micros / kMicrosPerSecond : (micros - kMicrosPerSecond + 1) / kMicrosPerSecond;
  std::string text;
  qvanalyze::AppendUtcTimestamp(text, seconds, micros - seconds * kMicrosPerSecond, 6);
  return text;
}

// Milliseconds with three decimals.
std::string Millis(std::int64_t micros) {
  if (micros < 0) return "-";
  return Printf("%" PRId64 ".%03" PRId64, micros / 1000, micros % 1000);
}

std::string Seconds(std::int64_t micros) {
  return Printf("%" PRId64 ".%06" PRId64, micros / kMicrosPerSecond, micros % kMicrosPerSecond);
}

}  // namespace

std::string CodesText(const Session& session) {
  std::string text;
  for (const CodeCount& entry : session.codes) {
    if (entry.count == 0) break;
    if (!text.empty()) text += ',';
    text += Printf("%u:%u", static_cast<unsigned>(entry.code), entry.count);
  }
  if (session.otherCodes != 0) text += Printf(",other:%u", session.otherCodes);
  return text;
}

std::string LinksText(const Session& session) {
  std::string text;
  const auto add = [&](const char* label, std::uint64_t number) {
    if (number == 0) return;
    if (!text.empty()) text += ", ";
    text += Printf("%s #%" PRIu64, label, number);
  };
  add("redirected from", session.redirectedFrom);
  add("redirected to", session.redirectedTo);
  add("handoff from", session.handoffFrom);
  add("handoff to", session.handoffTo);
  return text;
}

namespace {

std::string StateText(const Session& session, bool open) {
  std::string text(StateName(session.state, session.protocol));
  if (open) text += " (open)";
  return text;
}

std::string_view ProtocolName(Protocol protocol) { return protocol == Protocol::A11 ? "A11" : "MIP"; }

void Row(std::string& out, std::uint64_t count, std::string_view label) {
  out += Printf("  %10" PRIu64 "  ", count);
  out += label;
  out += '\n';
}

}  // namespace

std::string AddressText(const IpAddress& address) { return address.ToString(); }

std::string Ipv4Text(std::uint32_t address) {
  IpAddress ip;
  for (std::size_t index = 0; index < 4; ++index) ip.bytes[index] = static_cast<std::uint8_t>(address >> (24 - 8 * index));
  return ip.ToString();
}

std::string SubscriberOf(const Session& session) {
  if (session.hasImsi) return Printf("%015" PRIu64, session.imsi);
  std::string text;
  if (!session.nai.empty()) {
    qvanalyze::AppendQuotedValue(text, session.Nai());
    return text;
  }
  return Ipv4Text(session.homeAddress);
}

std::string ReplyCodeLabel(Protocol protocol, std::uint8_t code) {
  CString text;
  const double value = code;
  GetFormatGroupManager()->fgFormatValue(
      text, protocol == Protocol::A11 ? kFormatGroupA11ReplyCode : kFormatGroupMobileIpReplyCode, value, 0, kUnitNone);
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

namespace {

// The table's columns, left-aligned but the counts, two blanks apart.
struct Column {
  const char* title;
  int width;  // negative: right-aligned
};

constexpr Column kColumns[] = {
    {"#", -6},           {"proto", 5},          {"first", 27},          {"last", 27},
    {"duration s", -13}, {"PCF -> PDSN", 33},   {"PSI", 10},            {"subscriber", 17},
    {"state", 23},       {"req", -4},           {"rtx", -4},            {"unans", -5},
    {"replies", 14},     {"upd/ack", 7},        {"rereg", -5},          {"response ms min/med/max", 26},
    {"airlink setup/start/stop/sdb", 28},       {"link", 0},
};

void AppendCells(std::string& line, const std::string (&cells)[std::size(kColumns)]) {
  for (std::size_t index = 0; index < std::size(kColumns); ++index) {
    if (index != 0) line += "  ";
    const int width = kColumns[index].width;
    const std::size_t size = static_cast<std::size_t>(width < 0 ? -width : width);
    if (width < 0 && cells[index].size() < size) line.append(size - cells[index].size(), ' ');
    line += cells[index];
    if (width > 0 && cells[index].size() < size) line.append(size - cells[index].size(), ' ');
  }
  line.erase(line.find_last_not_of(' ') + 1);
  line += '\n';
}

}  // namespace

std::string SessionTableHeading() {
  std::string cells[std::size(kColumns)];
  for (std::size_t index = 0; index < std::size(kColumns); ++index) cells[index] = kColumns[index].title;
  std::string heading = "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n";
  AppendCells(heading, cells);
  return heading;
}

std::string SessionRow(const Session& session, bool open) {
  const std::string cells[std::size(kColumns)] = {
      std::to_string(session.number),
      std::string(ProtocolName(session.protocol)),
      Timestamp(session.firstMicros),
      Timestamp(session.lastMicros),
      Seconds(session.lastMicros - session.firstMicros),
      AddressText(session.pcf) + " -> " + AddressText(session.pdsn),
      session.protocol == Protocol::A11 ? std::to_string(session.psi) : "-",
      SubscriberOf(session),
      StateText(session, open),
      std::to_string(session.requests),
      std::to_string(session.retransmissions),
      std::to_string(session.unanswered),
      CodesText(session).empty() ? "-" : CodesText(session),
      Printf("%u/%u", session.updates, session.acknowledges),
      std::to_string(session.reregistrations),
      Millis(session.minResponse) + "/" + Millis(session.MedianResponse()) + "/" + Millis(session.maxResponse),
      Printf("%u/%u/%u/%u", session.airlink[kConnectionSetup], session.airlink[kActiveStart],
             session.airlink[kActiveStop], session.airlink[kShortDataBurst]),
      LinksText(session),
  };
  std::string line;
  AppendCells(line, cells);
  return line;
}

std::string SummaryReport(const SessionSummary& summary) {
  std::string out = "\nSession summary\n";
  Row(out, summary.sessions, "sessions");
  Row(out, summary.openAtEnd, "still open at the end of the capture");
  out += "\nSessions by final state\n";
  bool any = false;
  for (const Protocol protocol : {Protocol::A11, Protocol::MobileIp}) {
    const auto& states = protocol == Protocol::A11 ? summary.a11States : summary.mobileIpStates;
    for (std::size_t state = 0; state < states.size(); ++state) {
      if (states[state] == 0) continue;
      any = true;
      Row(out, states[state],
          std::string(protocol == Protocol::A11 ? "3GPP2 A11  " : "Mobile IP  ") +
              std::string(StateName(static_cast<SessionState>(state), protocol)));
    }
  }
  if (!any) out += "              none\n";
  out += "\nReply codes\n";
  for (const auto& [key, count] : summary.replyCodes) {
    std::string code = std::to_string(key.second);
    code.resize(3, ' ');
    Row(out, count, std::string(key.first == Protocol::A11 ? "3GPP2 A11  " : "Mobile IP  ") + code + "  " +
                        ReplyCodeLabel(key.first, key.second));
  }
  if (summary.replyCodes.empty()) out += "              none\n";
  out += "\nResponse times (ms)\n";
  if (summary.responseTimes.Count() == 0) {
    out += "              none\n";
  } else {
    out += Printf("  %10" PRIu64 "  answered\n", summary.responseTimes.Count());
    for (const auto& [label, percent] : {std::pair{"50%", 50.0}, std::pair{"90%", 90.0}, std::pair{"99%", 99.0}}) {
      out += Printf("  %10s  %s\n", Millis(summary.responseTimes.Percentile(percent)).c_str(), label);
    }
    out += Printf("  %10s  max\n", Millis(summary.responseTimes.Max()).c_str());
  }
  out += "\nRequests and answers\n";
  Row(out, summary.requests, "requests");
  Row(out, summary.retransmittedRequests, "requests retransmitted");
  Row(out, summary.retransmissions, "retransmissions");
  Row(out, summary.unanswered, "requests unanswered");
  Row(out, summary.replies, "replies");
  Row(out, summary.repeatedReplies, "replies repeated");
  Row(out, summary.unmatchedReplies, "replies and acknowledges answering no request captured");
  Row(out, summary.updates, "updates");
  Row(out, summary.acknowledges, "acknowledges");
  Row(out, summary.duplicates, "duplicated frames");
  Row(out, summary.relayed, "copies relayed by a foreign agent");
  Row(out, summary.clockSteps, "answers time-stamped before their request");
  out += "\nFrames\n";
  constexpr std::string_view kKindNames[] = {"other messages", "Registration Requests", "Registration Replies",
                                             "Registration Updates", "Registration Acknowledges"};
  static_assert(std::size(kKindNames) == kMessageKinds);
  for (std::size_t kind = 1; kind <= kMessageKinds; ++kind) {
    // The four registration messages first, as the statistics list them.
    Row(out, summary.framesByKind[kind % kMessageKinds], kKindNames[kind % kMessageKinds]);
  }
  Row(out, summary.framesInSessions, "in sessions");
  for (std::size_t reason = 0; reason < summary.unmatchedFrames.size(); ++reason) {
    Row(out, summary.unmatchedFrames[reason],
        std::string("unmatched: ") + std::string(UnmatchedReason(static_cast<Unmatched>(reason))));
  }
  return out;
}

namespace {

void Member(std::string& out, const char* name) {
  if (out.back() != '{' && out.back() != '[') out += ", ";
  out += '"';
  out += name;
  out += "\": ";
}

void NumberMember(std::string& out, const char* name, std::uint64_t value) {
  Member(out, name);
  out += std::to_string(value);
}

void TimeMember(std::string& out, const char* name, std::int64_t micros) {
  Member(out, name);
  out += '"' + Timestamp(micros) + '"';
}

void MillisMember(std::string& out, const char* name, std::int64_t micros) {
  Member(out, name);
  out += micros < 0 ? "null" : Millis(micros);
}

void StringMember(std::string& out, const char* name, std::string_view text) {
  Member(out, name);
  qvanalyze::AppendJsonString(out, text);
}

void SessionLinkMember(std::string& out, const char* name, std::uint64_t number) {
  Member(out, name);
  out += number == 0 ? "null" : std::to_string(number);
}

void AppendTransactionJson(std::string& out, const Transaction& transaction) {
  out += '{';
  StringMember(out, "kind", transaction.kind == TransactionKind::Registration ? "registration" : "update");
  NumberMember(out, "identification", transaction.identification);
  NumberMember(out, "request_frame", transaction.requestFrame);
  TimeMember(out, "request_time", transaction.requestMicros);
  if (transaction.kind == TransactionKind::Registration) NumberMember(out, "lifetime", transaction.lifetime);
  NumberMember(out, "retransmissions", transaction.retransmissions);
  if (transaction.Answered()) {
    NumberMember(out, "answer_frame", transaction.answerFrame);
    TimeMember(out, "answer_time", transaction.answerMicros);
    NumberMember(out, "code", transaction.code);
    if (transaction.kind == TransactionKind::Registration) NumberMember(out, "granted_lifetime", transaction.granted);
    MillisMember(out, "response_ms", std::max<std::int64_t>(0, transaction.answerMicros - transaction.requestMicros));
    MillisMember(out, "response_from_last_copy_ms",
                 std::max<std::int64_t>(0, transaction.answerMicros - (transaction.retransmissions != 0
                                                                          ? transaction.lastRetransmissionMicros
                                                                          : transaction.requestMicros)));
  } else {
    Member(out, "answer_frame");
    out += "null";
  }
  if (transaction.airlinkMask != 0) {
    Member(out, "airlink");
    out += '[';
    constexpr const char* kNames[] = {"\"setup\"", "\"active_start\"", "\"active_stop\"", "\"short_data_burst\""};
    bool first = true;
    for (std::size_t kind = 0; kind < kAirlinkRecordKinds; ++kind) {
      if ((transaction.airlinkMask & (1u << kind)) == 0) continue;
      if (!first) out += ", ";
      first = false;
      out += kNames[kind];
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

void AppendSessionJson(std::string& out, const Session& session, bool open) {
  out += '{';
  NumberMember(out, "session", session.number);
  StringMember(out, "protocol", session.protocol == Protocol::A11 ? "A11" : "Mobile IP");
  StringMember(out, "state", StateName(session.state, session.protocol));
  Member(out, "open");
  out += open ? "true" : "false";
  NumberMember(out, "first_frame", session.firstFrame);
  NumberMember(out, "last_frame", session.lastFrame);
  TimeMember(out, "first_time", session.firstMicros);
  TimeMember(out, "last_time", session.lastMicros);
  Member(out, "duration");
  out += Seconds(session.lastMicros - session.firstMicros);
  NumberMember(out, "frames", session.frames);
  StringMember(out, session.protocol == Protocol::A11 ? "pcf" : "care_of_side", AddressText(session.pcf));
  StringMember(out, session.protocol == Protocol::A11 ? "pdsn" : "home_agent", AddressText(session.pdsn));
  if (session.protocol == Protocol::A11) NumberMember(out, "psi", session.psi);
  if (session.hasImsi) StringMember(out, "imsi", Printf("%015" PRIu64, session.imsi));
  if (!session.nai.empty()) StringMember(out, "nai", session.Nai());
  if (session.protocol == Protocol::MobileIp) StringMember(out, "home_address", Ipv4Text(session.homeAddress));
  NumberMember(out, "requests", session.requests);
  NumberMember(out, "retransmissions", session.retransmissions);
  NumberMember(out, "unanswered", session.unanswered);
  NumberMember(out, "duplicates", session.duplicates);
  NumberMember(out, "relayed", session.relayed);
  Member(out, "replies");
  out += '{';
  for (const CodeCount& entry : session.codes) {
    if (entry.count == 0) break;
    NumberMember(out, std::to_string(entry.code).c_str(), entry.count);
  }
  if (session.otherCodes != 0) NumberMember(out, "other", session.otherCodes);
  out += '}';
  NumberMember(out, "repeated_replies", session.repeatedReplies);
  NumberMember(out, "unmatched_replies", session.unmatchedReplies);
  NumberMember(out, "updates", session.updates);
  NumberMember(out, "acknowledges", session.acknowledges);
  NumberMember(out, "reregistrations", session.reregistrations);
  NumberMember(out, "granted_lifetime", session.grantedLifetime);
  Member(out, "response_ms");
  out += '{';
  MillisMember(out, "min", session.minResponse);
  MillisMember(out, "median", session.MedianResponse());
  MillisMember(out, "max", session.maxResponse);
  out += '}';
  Member(out, "airlink");
  out += '{';
  NumberMember(out, "setup", session.airlink[kConnectionSetup]);
  NumberMember(out, "active_start", session.airlink[kActiveStart]);
  NumberMember(out, "active_stop", session.airlink[kActiveStop]);
  NumberMember(out, "short_data_burst", session.airlink[kShortDataBurst]);
  Member(out, "active_seconds");
  out += Seconds(session.activeMicros);
  out += '}';
  if (session.panid != 0) NumberMember(out, "panid", session.panid);
  if (session.canid != 0) NumberMember(out, "canid", session.canid);
  SessionLinkMember(out, "redirected_from", session.redirectedFrom);
  SessionLinkMember(out, "redirected_to", session.redirectedTo);
  SessionLinkMember(out, "handoff_from", session.handoffFrom);
  SessionLinkMember(out, "handoff_to", session.handoffTo);
  Member(out, "transactions");
  out += '[';
  for (const Transaction& transaction : session.transactions) {
    if (out.back() != '[') out += ", ";
    AppendTransactionJson(out, transaction);
  }
  out += ']';
  NumberMember(out, "transactions_omitted", session.transactionsOmitted);
  out += "}\n";
}

}  // namespace qvsessions
