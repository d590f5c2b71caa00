#include "analyzer/sessions/SessionText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <charconv>
#include <initializer_list>
#include <cstdio>

#include "analyzer/core/ByteEscaper.h"
#include "analyzer/core/UtcTime.h"
#include "host/SharedMain.h"

namespace qvsessions {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

IpAddress Ipv4Of(std::uint32_t address) {
  IpAddress ip;
  for (std::size_t index = 0; index < 4; ++index) ip.bytes[index] = static_cast<std::uint8_t>(address >> (24 - 8 * index));
  return ip;
}

__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
}

void AppendTimestamp(std::string& out, std::int64_t micros) {
  const std::int64_t seconds = micros >= 0 ? micros / kMicrosPerSecond : (micros - kMicrosPerSecond + 1) / kMicrosPerSecond;
  qvanalyze::AppendUtcTimestamp(out, seconds, micros - seconds * kMicrosPerSecond, 6);
}

std::string Timestamp(std::int64_t micros) {
  std::string text;
  AppendTimestamp(text, micros);
  return text;
}

// Digits of `value`, at least `width` of them, zeros in front.
void AppendDigits(std::string& out, std::uint64_t value, int width = 1) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto length = static_cast<int>(end - digits); length < width; ++length) out += '0';
  out.append(digits, end);
}

// A whole and a fraction of `fractionDigits` digits: "12.000".
void AppendDecimal(std::string& out, std::int64_t value, std::int64_t unit, int fractionDigits) {
  AppendDigits(out, static_cast<std::uint64_t>(value / unit));
  out += '.';
  AppendDigits(out, static_cast<std::uint64_t>(value % unit), fractionDigits);
}

// Milliseconds with three decimals, "-" for none.
void AppendMillis(std::string& out, std::int64_t micros) {
  if (micros < 0) {
    out += '-';
  } else {
    AppendDecimal(out, micros, 1000, 3);
  }
}

std::string Millis(std::int64_t micros) {
  std::string text;
  AppendMillis(text, micros);
  return text;
}

void AppendSeconds(std::string& out, std::int64_t micros) {
  AppendDecimal(out, std::max<std::int64_t>(micros, 0), kMicrosPerSecond, 6);
}

std::string Seconds(std::int64_t micros) {
  std::string text;
  AppendSeconds(text, micros);
  return text;
}

// IPv4 in dotted decimal without the C library's formatter, which took
// most of a row's time; IPv6 as the core writes it.
void AppendAddress(std::string& out, const IpAddress& address) {
  if (address.version != 4) {
    out += address.ToString();
    return;
  }
  for (std::size_t index = 0; index < 4; ++index) {
    if (index != 0) out += '.';
    AppendDigits(out, address.bytes[index]);
  }
}

void AppendCodes(std::string& out, const Session& session) {
  const std::size_t start = out.size();
  for (const CodeCount& entry : session.codes) {
    if (entry.count == 0) break;
    if (out.size() != start) out += ',';
    AppendDigits(out, entry.code);
    out += ':';
    AppendDigits(out, entry.count);
  }
  if (session.otherCodes != 0) {
    out += ",other:";
    AppendDigits(out, session.otherCodes);
  }
}

void AppendLinks(std::string& out, const Session& session) {
  const std::size_t start = out.size();
  const auto add = [&](const char* label, std::uint64_t number) {
    if (number == 0) return;
    if (out.size() != start) out += ", ";
    out += label;
    out += " #";
    AppendDigits(out, number);
  };
  add("redirected from", session.redirectedFrom);
  add("redirected to", session.redirectedTo);
  add("handoff from", session.handoffFrom);
  add("handoff to", session.handoffTo);
}

void AppendSubscriber(std::string& out, const Session& session) {
  if (session.hasImsi) {
    AppendDigits(out, session.imsi, 15);
  } else if (!session.nai.empty()) {
    qvanalyze::AppendQuotedValue(out, session.Nai());
  } else {
    AppendAddress(out, Ipv4Of(session.homeAddress));
  }
}

std::string_view ProtocolName(Protocol protocol) { return protocol == Protocol::A11 ? "A11" : "MIP"; }

void Row(std::string& out, std::uint64_t count, std::string_view label) {
  out += Printf("  %10" PRIu64 "  ", count);
  out += label;
  out += '\n';
}

}  // namespace

std::string CodesText(const Session& session) {
  std::string text;
  AppendCodes(text, session);
  return text;
}

std::string LinksText(const Session& session) {
  std::string text;
  AppendLinks(text, session);
  return text;
}

std::string AddressText(const IpAddress& address) {
  std::string text;
  AppendAddress(text, address);
  return text;
}

std::string Ipv4Text(std::uint32_t address) { return AddressText(Ipv4Of(address)); }

std::string SubscriberOf(const Session& session) {
  std::string text;
  AppendSubscriber(text, session);
  return text;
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

}  // namespace

// A line of the table written into a buffer of its own, cell by cell, each
// padded to its column, then appended to the output. Longer
// than any row (the longest cells, two IPv6 addresses and an NAI of 63
// bytes escaped, come to some 350 bytes); past it the text is cut.
class RowWriter {
 public:
  // The times of the rows' first frames, and of their last.
  qvanalyze::UtcTimestampWriter firstTimes;
  qvanalyze::UtcTimestampWriter lastTimes;

  void Put(char character) {
    if (end_ < kCapacity) buffer_[end_++] = character;
  }
  void Put(std::string_view text) {
    const std::size_t count = std::min(text.size(), kCapacity - end_);
    std::memcpy(buffer_ + end_, text.data(), count);
    end_ += count;
  }
  // Straight into the buffer where there is room, as most numbers are
  // short: a copy of each took a call of its own.
  void Digits(std::uint64_t value, int width = 1) {
    char digits[24]{};
    char* const last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    auto length = static_cast<std::size_t>(last - digits);
    for (std::size_t count = length; count < static_cast<std::size_t>(width); ++count) Put('0');
    if (end_ + sizeof digits > kCapacity) {
      Put(std::string_view(digits, length));
      return;
    }
    std::memcpy(buffer_ + end_, digits, sizeof digits);
    end_ += length;
  }
  void Millis(std::int64_t micros) {
    if (micros < 0) {
      Put('-');
      return;
    }
    Digits(static_cast<std::uint64_t>(micros / 1000));
    Put('.');
    Digits(static_cast<std::uint64_t>(micros % 1000), 3);
  }
  void Address(const IpAddress& address) {
    if (address.version != 4) {
      Put(address.ToString());
      return;
    }
    for (std::size_t index = 0; index < 4; ++index) {
      if (index != 0) Put('.');
      Digits(address.bytes[index]);
    }
  }
  // `times` keeps the second it wrote last: one for the first times of the
  // rows, one for the last, since each goes on in its own order.
  void Timestamp(qvanalyze::UtcTimestampWriter& times, std::int64_t micros) {
    scratch_.clear();
    const std::int64_t seconds = micros >= 0 ? micros / kMicrosPerSecond : (micros - kMicrosPerSecond + 1) / kMicrosPerSecond;
    times.Append(scratch_, seconds, micros - seconds * kMicrosPerSecond, 6);
    Put(scratch_);
  }
  // Text made by `append(std::string&)`.
  template <typename Append>
  void Text(Append&& append) {
    scratch_.clear();
    append(scratch_);
    Put(scratch_);
  }

  // `append(*this)` writes the cell's text.
  template <typename Append>
  RowWriter& Cell(Append&& append) {
    if (column_ != 0) Put("  ");
    const std::size_t start = end_;
    append(*this);
    const int width = kColumns[column_++].width;
    const auto size = static_cast<std::size_t>(width < 0 ? -width : width);
    const std::size_t length = end_ - start;
    if (length < size && end_ + (size - length) <= kCapacity) {
      const std::size_t pad = size - length;
      if (width < 0) std::memmove(buffer_ + start + pad, buffer_ + start, length);
      std::memset(buffer_ + (width < 0 ? start : end_), ' ', pad);
      end_ += pad;
    }
    return *this;
  }

  // The line without trailing blanks, with its line feed; the writer is
  // then ready for the next line.
  void AppendLine(std::string& out) {
    std::size_t end = end_;
    while (end > 0 && buffer_[end - 1] == ' ') --end;
    out.append(buffer_, end);
    out += '\n';
    end_ = 0;
    column_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1024;
  char buffer_[kCapacity];
  std::size_t end_ = 0;
  std::size_t column_ = 0;
  std::string scratch_;
};

std::string SessionTableHeading() {
  RowWriter row;
  for (const Column& column : kColumns) row.Cell([&](RowWriter& out) { out.Put(column.title); });
  std::string heading = "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n";
  row.AppendLine(heading);
  return heading;
}

SessionRowWriter::SessionRowWriter() : row_(std::make_unique<RowWriter>()) {}
SessionRowWriter::~SessionRowWriter() = default;

void SessionRowWriter::Append(std::string& table, const Session& session, bool open) {
  const auto number = [](std::uint64_t value) { return [value](RowWriter& out) { out.Digits(value); }; };
  const auto slashed = [](std::initializer_list<std::uint32_t> counts) {
    return [counts](RowWriter& out) {
      bool first = true;
      for (const std::uint32_t count : counts) {
        if (!first) out.Put('/');
        first = false;
        out.Digits(count);
      }
    };
  };
  RowWriter& row = *row_;
  row.Cell(number(session.number))
      .Cell([&](RowWriter& out) { out.Put(ProtocolName(session.protocol)); })
      .Cell([&](RowWriter& out) { out.Timestamp(out.firstTimes, session.firstMicros); })
      .Cell([&](RowWriter& out) { out.Timestamp(out.lastTimes, session.lastMicros); })
      .Cell([&](RowWriter& out) {
        const std::int64_t duration = std::max<std::int64_t>(0, session.lastMicros - session.firstMicros);
        out.Digits(static_cast<std::uint64_t>(duration / kMicrosPerSecond));
        out.Put('.');
        out.Digits(static_cast<std::uint64_t>(duration % kMicrosPerSecond), 6);
      })
      .Cell([&](RowWriter& out) {
        out.Address(session.pcf);
        out.Put(" -> ");
        out.Address(session.pdsn);
      })
      .Cell([&](RowWriter& out) {
        if (session.protocol == Protocol::A11) {
          out.Digits(session.psi);
        } else {
          out.Put('-');
        }
      })
      .Cell([&](RowWriter& out) {
        if (session.hasImsi) {
          out.Digits(session.imsi, 15);
        } else {
          out.Text([&](std::string& text) { AppendSubscriber(text, session); });
        }
      })
      .Cell([&](RowWriter& out) {
        out.Put(StateName(session.state, session.protocol));
        if (open) out.Put(" (open)");
      })
      .Cell(number(session.requests))
      .Cell(number(session.retransmissions))
      .Cell(number(session.unanswered))
      .Cell([&](RowWriter& out) {
        bool any = false;
        for (const CodeCount& entry : session.codes) {
          if (entry.count == 0) break;
          if (any) out.Put(',');
          any = true;
          out.Digits(entry.code);
          out.Put(':');
          out.Digits(entry.count);
        }
        if (session.otherCodes != 0) {
          out.Put(",other:");
          out.Digits(session.otherCodes);
        }
        if (!any && session.otherCodes == 0) out.Put('-');
      })
      .Cell(slashed({session.updates, session.acknowledges}))
      .Cell(number(session.reregistrations))
      .Cell([&](RowWriter& out) {
        out.Millis(session.minResponse);
        out.Put('/');
        out.Millis(session.MedianResponse());
        out.Put('/');
        out.Millis(session.maxResponse);
      })
      .Cell(slashed({session.airlink[kConnectionSetup], session.airlink[kActiveStart], session.airlink[kActiveStop],
                     session.airlink[kShortDataBurst]}))
      .Cell([&](RowWriter& out) {
        if (session.redirectedFrom != 0 || session.redirectedTo != 0 || session.handoffFrom != 0 ||
            session.handoffTo != 0) {
          out.Text([&](std::string& text) { AppendLinks(text, session); });
        }
      });
  row.AppendLine(table);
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
  if (session.hasImsi) StringMember(out, "imsi", SubscriberOf(session));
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
  Member(out, "last_denial");
  if (session.lastDenial == 0) {
    out += "null";
  } else {
    out += '{';
    NumberMember(out, "code", session.lastDenial);
    StringMember(out, "label", ReplyCodeLabel(session.protocol, session.lastDenial));
    out += '}';
  }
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
