#include "analyzer/sessions/SessionText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <charconv>
#include <initializer_list>
#include <cstdio>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/base/UtcTime.h"
#include "host/SharedMain.h"
#include "platform/FormatDigits.h"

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
    qvanalyze::AppendQuotedValue(out, session.nai);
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

// The digit count of a value, without a loop or a division.
int DigitCount(std::uint64_t value) noexcept {
  return static_cast<int>(format_digits::DecimalDigitCount(value));
}

// `value` as exactly `count` digits (its lowest ones), ending at `end`.
void WriteDigits(char* end, std::uint64_t value, int count) noexcept {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &format_digits::kDecimalPairs[static_cast<std::size_t>(value % 100) * 2], 2);
    value /= 100;
  }
  if (count != 0) end[-1] = static_cast<char>('0' + value % 10);
}

// The longest line of the table, with room to spare: the longest cells,
// two IPv6 addresses, an NAI of 63 bytes escaped, four session links and
// every count at its largest, make under 1,000 bytes with their padding.
// Text of variable length is cut at kLongestText all the same; what else a
// line holds, numbers of at most 20 digits and fixed text, needs no check.
constexpr std::size_t kLongestLine = 2048;
constexpr std::size_t kLongestText = 1200;
// Lines go into a block of this and are written out together.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

// 9999-12-31T23:59:59Z, the last second with a year of four digits.
constexpr std::int64_t kLastFourDigitYearMicros = 253402300799 * kMicrosPerSecond + (kMicrosPerSecond - 1);
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kDateLength = 11;  // "2023-11-14T"

}  // namespace

// The times of the rows as the table shows them, 2023-11-14T22:13:20.000000Z:
// the text of the day written last is kept, for rows mostly follow one
// another within a day.
class TableTimes {
 public:
  // The time at `at`, 27 bytes, and where it ends; nullptr for a time before
  // 1970 or after 9999.
  char* Write(char* at, std::int64_t micros) {
    if (micros < 0 || micros > kLastFourDigitYearMicros) return nullptr;
    const std::int64_t seconds = micros / kMicrosPerSecond;
    const std::int64_t day = seconds / kSecondsPerDay;
    if (day != day_) {
      std::string text;
      qvanalyze::AppendUtcTimestamp(text, day * kSecondsPerDay, 0, 0);
      std::memcpy(date_, text.data(), kDateLength);
      day_ = day;
    }
    std::memcpy(at, date_, kDateLength);
    const auto secondOfDay = static_cast<std::uint64_t>(seconds % kSecondsPerDay);
    WriteDigits(at + 13, secondOfDay / 3600, 2);
    at[13] = ':';
    WriteDigits(at + 16, secondOfDay / 60 % 60, 2);
    at[16] = ':';
    WriteDigits(at + 19, secondOfDay % 60, 2);
    at[19] = '.';
    WriteDigits(at + 26, static_cast<std::uint64_t>(micros % kMicrosPerSecond), 6);
    at[26] = 'Z';
    return at + 27;
  }

 private:
  std::int64_t day_ = -1;
  char date_[kDateLength] = {};
};

// A line of the table written cell by cell where it will be written out,
// on bytes that are blank, so that a cell needs only its text: the padding
// is there already. What the line leaves after its line feed is blank.
class RowWriter {
 public:
  // The line is written at `line`: kLongestLine blanks.
  void Start(char* line) noexcept {
    line_ = end_ = line;
    textLimit_ = line + kLongestText;
    column_ = 0;
    written_ = line;
  }
  // The line without trailing blanks, with its line feed: where the next
  // line starts.
  char* Finish() noexcept {
    char* end = written_;
    while (end > line_ && end[-1] == ' ') --end;
    *end++ = '\n';
    return end;
  }

  // Cells: each begun, written, then ended, which moves on to the next
  // column (or past a cell that is wider than its column).
  void BeginCell() noexcept {
    if (column_ != 0) end_ += 2;
    cell_ = end_;
  }
  void EndCell() noexcept {
    if (end_ != cell_) written_ = end_;
    const int width = kColumns[column_++].width;
    end_ = std::max(end_, cell_ + (width < 0 ? -width : width));
  }
  // Right-aligns the cell's text of `length` bytes, written next, if its
  // column is right-aligned.
  void RightAlign(int length) noexcept { end_ += std::max(0, -kColumns[column_].width - length); }

  void Put(char character) noexcept { *end_++ = character; }
  // Text of any length, cut at the line's bound.
  void Put(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(textLimit_ - end_, std::ptrdiff_t{0})));
    std::memcpy(end_, text.data(), count);
    end_ += count;
  }
  void Digits(std::uint64_t value) noexcept { Digits(value, DigitCount(value)); }
  // At least `width` digits, zeros in front.
  void Digits(std::uint64_t value, int width) noexcept {
    const int count = std::max(width, DigitCount(value));
    end_ += count;
    WriteDigits(end_, value, count);
  }
  // A whole and a fraction of `fractionDigits` digits: "12.000".
  void Decimal(std::uint64_t value, std::uint64_t unit, int fractionDigits) noexcept {
    Digits(value / unit);
    Put('.');
    Digits(value % unit, fractionDigits);
  }
  // Milliseconds with three decimals, "-" for none.
  void Millis(std::int64_t micros) noexcept {
    if (micros < 0) {
      Put('-');
    } else {
      Decimal(static_cast<std::uint64_t>(micros), 1000, 3);
    }
  }
  void Address(const IpAddress& address) {
    if (address.version != 4) {
      Put(address.ToString());
      return;
    }
    const std::uint32_t value = std::uint32_t{address.bytes[0]} << 24 | std::uint32_t{address.bytes[1]} << 16 |
                                std::uint32_t{address.bytes[2]} << 8 | address.bytes[3];
    end_ = qvanalyze::WriteIpv4Address(end_, value);
    // The last octet's copy writes up to four bytes from its start: the
    // spare ones after the address, blank again.
    std::memset(end_, ' ', 4);
  }
  void Timestamp(TableTimes& times, std::int64_t micros) {
    if (char* const end = times.Write(end_, micros)) {
      end_ = end;
      return;
    }
    // Before 1970 or after 9999.
    Text([&](std::string& text) {
      const std::int64_t seconds =
          micros >= 0 ? micros / kMicrosPerSecond : (micros - kMicrosPerSecond + 1) / kMicrosPerSecond;
      qvanalyze::AppendUtcTimestamp(text, seconds, micros - seconds * kMicrosPerSecond, 6);
    });
  }
  // Text made by `append(std::string&)`.
  template <typename Append>
  void Text(Append&& append) {
    scratch_.clear();
    append(scratch_);
    Put(scratch_);
  }

  void RightAlignedDigits(std::uint64_t value) noexcept {
    const int count = DigitCount(value);
    RightAlign(count);
    Digits(value, count);
  }
  // "1/0/2"
  void Counts(std::initializer_list<std::uint32_t> counts) noexcept {
    bool first = true;
    for (const std::uint32_t count : counts) {
      if (!first) Put('/');
      first = false;
      Digits(count);
    }
  }

 private:
  char* line_ = nullptr;
  char* end_ = nullptr;
  char* textLimit_ = nullptr;
  char* cell_ = nullptr;
  char* written_ = nullptr;  // the end of the last cell with text
  std::size_t column_ = 0;
  std::string scratch_;
};

std::string SessionTableHeading() {
  std::string heading = "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n";
  char line[kLongestLine];
  std::memset(line, ' ', sizeof line);
  RowWriter row;
  row.Start(line);
  for (const Column& column : kColumns) {
    const std::string_view title = column.title;
    row.BeginCell();
    row.RightAlign(static_cast<int>(title.size()));
    row.Put(title);
    row.EndCell();
  }
  heading.append(line, row.Finish());
  return heading;
}

TableWriter::TableWriter(std::FILE* out)
    : out_(out),
      row_(std::make_unique<RowWriter>()),
      firstTimes_(std::make_unique<TableTimes>()),
      lastTimes_(std::make_unique<TableTimes>()),
      block_(std::make_unique<char[]>(kBlockBytes + kLongestLine)) {
  std::memset(block_.get(), ' ', kBlockBytes + kLongestLine);
}

TableWriter::~TableWriter() { Flush(); }

// The block is made blank again where lines were written: once for many
// lines, where blanking each line before it took a tenth of its time.
void TableWriter::Flush() {
  std::fwrite(block_.get(), 1, used_, out_);
  std::memset(block_.get(), ' ', used_);
  used_ = 0;
}

// The line at `line`, kLongestLine blanks; returns its end.
char* TableWriter::WriteLine(char* line, const Session& session, bool open) {
  RowWriter& row = *row_;
  row.Start(line);
  row.BeginCell();
  row.RightAlignedDigits(session.number);
  row.EndCell();
  row.BeginCell();
  row.Put(ProtocolName(session.protocol));
  row.EndCell();
  row.BeginCell();
  row.Timestamp(*firstTimes_, session.firstMicros);
  row.EndCell();
  row.BeginCell();
  row.Timestamp(*lastTimes_, session.lastMicros);
  row.EndCell();
  row.BeginCell();
  {
    const auto duration = static_cast<std::uint64_t>(std::max<std::int64_t>(0, session.lastMicros - session.firstMicros));
    row.RightAlign(DigitCount(duration / kMicrosPerSecond) + 7);  // the point and six decimals
    row.Decimal(duration, kMicrosPerSecond, 6);
  }
  row.EndCell();
  row.BeginCell();
  row.Address(session.pcf);
  row.Put(" -> ");
  row.Address(session.pdsn);
  row.EndCell();
  row.BeginCell();
  if (session.protocol == Protocol::A11) {
    row.Digits(session.psi);
  } else {
    row.Put('-');
  }
  row.EndCell();
  row.BeginCell();
  if (session.hasImsi) {
    row.Digits(session.imsi, 15);
  } else {
    row.Text([&](std::string& text) { AppendSubscriber(text, session); });
  }
  row.EndCell();
  row.BeginCell();
  row.Put(StateName(session.state, session.protocol));
  if (open) row.Put(" (open)");
  row.EndCell();
  for (const std::uint32_t count : {session.requests, session.retransmissions, session.unanswered}) {
    row.BeginCell();
    row.RightAlignedDigits(count);
    row.EndCell();
  }
  row.BeginCell();
  bool anyCode = false;
  for (const CodeCount& entry : session.codes) {
    if (entry.count == 0) break;
    if (anyCode) row.Put(',');
    anyCode = true;
    row.Digits(entry.code);
    row.Put(':');
    row.Digits(entry.count);
  }
  if (session.otherCodes != 0) {
    row.Put(",other:");
    row.Digits(session.otherCodes);
  }
  if (!anyCode && session.otherCodes == 0) row.Put('-');
  row.EndCell();
  row.BeginCell();
  row.Counts({session.updates, session.acknowledges});
  row.EndCell();
  row.BeginCell();
  row.RightAlignedDigits(session.reregistrations);
  row.EndCell();
  row.BeginCell();
  row.Millis(session.minResponse);
  row.Put('/');
  row.Millis(session.MedianResponse());
  row.Put('/');
  row.Millis(session.maxResponse);
  row.EndCell();
  row.BeginCell();
  row.Counts({session.airlink[kConnectionSetup], session.airlink[kActiveStart], session.airlink[kActiveStop],
              session.airlink[kShortDataBurst]});
  row.EndCell();
  row.BeginCell();
  if (session.redirectedFrom != 0 || session.redirectedTo != 0 || session.handoffFrom != 0 || session.handoffTo != 0) {
    row.Text([&](std::string& text) { AppendLinks(text, session); });
  }
  row.EndCell();
  return row.Finish();
}

void TableWriter::Write(const Session& session, bool open) {
  used_ = static_cast<std::size_t>(WriteLine(block_.get() + used_, session, open) - block_.get());
  if (used_ >= kBlockBytes) Flush();
}

void TableWriter::Format(std::string& out, const Session& session, bool open) {
  char line[kLongestLine];
  std::memset(line, ' ', sizeof line);
  out.append(line, WriteLine(line, session, open));
}

void TableWriter::Write(std::string_view lines) {
  if (used_ + lines.size() > kBlockBytes) Flush();
  if (lines.size() > kBlockBytes) {
    std::fwrite(lines.data(), 1, lines.size(), out_);
    return;
  }
  std::memcpy(block_.get() + used_, lines.data(), lines.size());
  used_ += lines.size();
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
  const std::vector<ReplyCodes::Count> codes = summary.replyCodes.Counted();
  for (const ReplyCodes::Count& counted : codes) {
    std::string code = std::to_string(counted.code);
    code.resize(3, ' ');
    Row(out, counted.count, std::string(counted.protocol == Protocol::A11 ? "3GPP2 A11  " : "Mobile IP  ") + code +
                                "  " + ReplyCodeLabel(counted.protocol, counted.code));
  }
  if (codes.empty()) out += "              none\n";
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
