#include "analyzer/sessions/SessionText.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/base/UtcTime.h"

namespace qvsessions {

namespace {

// The longest line of the table, with room to spare: the longest cells,
// two IPv6 addresses, an NAI of 63 bytes escaped, four session links and
// every count at its largest, make under 1,000 bytes with their padding.
// Text of variable length is cut at kLongestText all the same; what else a
// line holds, numbers of at most 20 digits and fixed text, needs no check.
constexpr std::size_t kLongestLine = 2048;
constexpr std::size_t kLongestText = 1200;
// Lines go into a block of this and are written out together.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
// Cells are two blanks apart.
constexpr std::size_t kCellGap = 2;
// The summary's values are right-aligned in this many bytes.
constexpr std::size_t kSummaryValueWidth = 10;

// A line of the summary: a value and what it is.
void SummaryLine(std::string& out, std::string_view value, std::string_view label) {
  out += "  ";
  if (value.size() < kSummaryValueWidth) out.append(kSummaryValueWidth - value.size(), ' ');
  out += value;
  out += "  ";
  out += label;
  out += '\n';
}

void Row(std::string& out, std::uint64_t count, std::string_view label) {
  std::string digits;
  qvanalyze::AppendDecimal(digits, count);
  SummaryLine(out, digits, label);
}

// Milliseconds with three decimals, "-" for none.
void MillisRow(std::string& out, std::int64_t micros, std::string_view label) {
  std::string millis = "-";
  if (micros >= 0) {
    millis.clear();
    qvanalyze::AppendFixedPoint(millis, static_cast<std::uint64_t>(micros), kMillisDigits);
  }
  SummaryLine(out, millis, label);
}

}  // namespace

// A line of the table written cell by cell where it will be written out,
// on bytes that are blank, so that a cell needs only its text: the padding
// is there already. What the line leaves after its line feed is blank.
class RowWriter {
 public:
  // The line is written at `line`: kLongestLine blanks.
  void Start(char* line) noexcept {
    line_ = end_ = line;
    textLimit_ = line + kLongestText;
    cell_ = nullptr;
    written_ = line;
  }
  // The line without trailing blanks, with its line feed: where the next
  // line starts.
  char* Finish() noexcept {
    EndCell();
    char* end = written_;
    while (end > line_ && end[-1] == ' ') --end;
    *end++ = '\n';
    return end;
  }

  // A cell of `width` bytes (negative: right-aligned), or as wide as its
  // text; the cell before is ended.
  void BeginCell(int width) noexcept {
    if (cell_ != nullptr) {
      EndCell();
      end_ += kCellGap;
    }
    cell_ = end_;
    width_ = width;
  }

  void Put(char character) noexcept { *end_++ = character; }
  // Text of any length, cut at the line's bound.
  void Put(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(textLimit_ - end_, std::ptrdiff_t{0})));
    std::memcpy(end_, text.data(), count);
    end_ += count;
  }
  // Bytes from the capture, quoted and escaped.
  void Quoted(std::string_view bytes) {
    scratch_.clear();
    qvanalyze::AppendQuotedValue(scratch_, bytes);
    Put(scratch_);
  }
  void Number(std::uint64_t value) noexcept { end_ = qvanalyze::WriteDecimal(end_, value); }
  void FixedPoint(std::uint64_t value, int fractionDigits) noexcept {
    end_ = qvanalyze::WriteFixedPoint(end_, value, fractionDigits);
  }
  void Address(const IpAddress& address) {
    if (address.version != 4) {
      Put(address.ToString());
      return;
    }
    end_ = qvanalyze::WriteIpv4Address(end_, Ipv4Value(address));
    // The last octet's copy writes up to four bytes from its start: the
    // spare ones after the address, blank again.
    std::memset(end_, ' ', 4);
  }
  void Time(std::int64_t micros) {
    char* const start = end_;
    end_ = times_.WriteMicros(start, micros);
    // The writer copies its text of the second whole: what it leaves after
    // the time, blank again.
    std::memset(end_, ' ', qvanalyze::kLongestUtcTimestamp - static_cast<std::size_t>(end_ - start));
  }
  void Codes(const Session& session) {
    scratch_.clear();
    AppendCodes(scratch_, session);
    Put(scratch_.empty() ? std::string_view("-") : std::string_view(scratch_));
  }

 private:
  // Right-aligns the cell's text if its column is right-aligned, and moves
  // on past its width.
  void EndCell() noexcept {
    const auto length = end_ - cell_;
    if (width_ < 0 && length < -width_) {
      const auto shift = -width_ - length;
      std::memmove(cell_ + shift, cell_, static_cast<std::size_t>(length));
      std::memset(cell_, ' ', static_cast<std::size_t>(shift));
      end_ += shift;
    }
    if (end_ != cell_) written_ = end_;
    end_ = std::max(end_, cell_ + (width_ < 0 ? -width_ : width_));
  }

  char* line_ = nullptr;
  char* end_ = nullptr;
  char* textLimit_ = nullptr;
  char* cell_ = nullptr;  // nullptr before the first cell
  int width_ = 0;
  char* written_ = nullptr;  // the end of the last cell with text
  qvanalyze::UtcTimestampWriter times_;
  std::string scratch_;
};

namespace {

void PutTableValue(RowWriter& row, Form form, const FieldValue& value, const Session& session) {
  if (!value.present) {
    row.Put('-');
    return;
  }
  switch (form) {
    case Form::Count:
      row.Number(value.number);
      break;
    case Form::Time:
      row.Time(value.micros);
      break;
    case Form::Seconds:
      row.FixedPoint(static_cast<std::uint64_t>(std::max<std::int64_t>(0, value.micros)), kSecondsDigits);
      break;
    case Form::Millis:
      if (value.micros < 0) {
        row.Put('-');
      } else {
        row.FixedPoint(static_cast<std::uint64_t>(value.micros), kMillisDigits);
      }
      break;
    case Form::Text:
      if (value.fromCapture) {
        row.Quoted(value.text);
      } else {
        row.Put(value.text);
      }
      break;
    case Form::Address:
      row.Address(*value.address);
      break;
    case Form::Codes:
      row.Codes(session);
      break;
    case Form::Flag:
    case Form::Denial:
    case Form::Transactions:
      break;  // not in the table
  }
}

}  // namespace

std::string SessionTableHeading() {
  std::string heading = "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n";
  char line[kLongestLine];
  std::memset(line, ' ', sizeof line);
  RowWriter row;
  row.Start(line);
  for (const Field& field : SessionFields()) {
    if (field.title.empty()) continue;
    row.BeginCell(field.width);
    row.Put(field.title);
  }
  heading.append(line, row.Finish());
  return heading;
}

TableWriter::TableWriter(std::FILE* out)
    : out_(out), row_(std::make_unique<RowWriter>()), block_(std::make_unique<char[]>(kBlockBytes + kLongestLine)) {
  std::memset(block_.get(), ' ', kBlockBytes + kLongestLine);
}

TableWriter::~TableWriter() { Flush(); }

// The block is made blank again where lines were written: once for many
// lines rather than before each.
void TableWriter::Flush() {
  std::fwrite(block_.get(), 1, used_, out_);
  std::memset(block_.get(), ' ', used_);
  used_ = 0;
}

// The line at `line`, kLongestLine blanks; returns its end.
char* TableWriter::WriteLine(char* line, const Session& session, bool open) {
  RowWriter& row = *row_;
  row.Start(line);
  const EndedSession ended{session, open};
  std::string& scratch = scratch_;
  for (const Field& field : SessionFields()) {
    if (!field.InTable()) continue;
    if (field.title.empty()) {
      row.Put(field.joiner);
    } else {
      row.BeginCell(field.width);
    }
    PutTableValue(row, field.form, field.value(ended, scratch), session);
  }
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
    Row(out, summary.responseTimes.Count(), "answered");
    for (const auto& [label, percent] : {std::pair{"50%", 50.0}, std::pair{"90%", 90.0}, std::pair{"99%", 99.0}}) {
      MillisRow(out, summary.responseTimes.Percentile(percent), label);
    }
    MillisRow(out, summary.responseTimes.Max(), "max");
  }
  out += "\nRequests and answers\n";
  for (const SummaryCount& counted : RequestAndAnswerCounts()) Row(out, summary.*counted.count, counted.label);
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

void Member(std::string& out, std::string_view name) {
  if (out.back() != '{' && out.back() != '[') out += ", ";
  out += '"';
  out += name;
  out += "\": ";
}

void AppendJsonTime(std::string& out, std::int64_t micros) {
  out += '"';
  qvanalyze::AppendUtcMicros(out, micros);
  out += '"';
}

void AppendTransactionJson(std::string& out, const Transaction& transaction) {
  const bool registration = transaction.kind == TransactionKind::Registration;
  const auto number = [&](std::string_view name, std::uint64_t value) {
    Member(out, name);
    qvanalyze::AppendDecimal(out, value);
  };
  out += '{';
  Member(out, "kind");
  qvanalyze::AppendJsonString(out, registration ? "registration" : "update");
  number("identification", transaction.identification);
  number("request_frame", transaction.requestFrame);
  Member(out, "request_time");
  AppendJsonTime(out, transaction.requestMicros);
  if (registration) number("lifetime", transaction.lifetime);
  number("retransmissions", transaction.retransmissions);
  if (transaction.Answered()) {
    number("answer_frame", transaction.answerFrame);
    Member(out, "answer_time");
    AppendJsonTime(out, transaction.answerMicros);
    number("code", transaction.code);
    if (registration) number("granted_lifetime", transaction.granted);
    const std::int64_t lastCopy =
        transaction.retransmissions != 0 ? transaction.lastRetransmissionMicros : transaction.requestMicros;
    Member(out, "response_ms");
    AppendMillisOrNull(out, std::max<std::int64_t>(0, transaction.answerMicros - transaction.requestMicros));
    Member(out, "response_from_last_copy_ms");
    AppendMillisOrNull(out, std::max<std::int64_t>(0, transaction.answerMicros - lastCopy));
  } else {
    Member(out, "answer_frame");
    out += "null";
  }
  if (transaction.airlinkMask != 0) {
    Member(out, "airlink");
    out += '[';
    constexpr std::string_view kNames[] = {"\"setup\"", "\"active_start\"", "\"active_stop\"", "\"short_data_burst\""};
    for (std::size_t kind = 0; kind < kAirlinkRecordKinds; ++kind) {
      if ((transaction.airlinkMask & (1u << kind)) == 0) continue;
      if (out.back() != '[') out += ", ";
      out += kNames[kind];
    }
    out += ']';
  }
  out += '}';
}

void AppendJsonCodes(std::string& out, const Session& session) {
  out += '{';
  for (const CodeCount& entry : session.codes) {
    if (entry.count == 0) break;
    std::string code;
    qvanalyze::AppendDecimal(code, entry.code);
    Member(out, code);
    qvanalyze::AppendDecimal(out, entry.count);
  }
  if (session.otherCodes != 0) {
    Member(out, "other");
    qvanalyze::AppendDecimal(out, session.otherCodes);
  }
  out += '}';
}

void AppendJsonDenial(std::string& out, const Session& session, std::uint8_t code) {
  out += '{';
  Member(out, "code");
  qvanalyze::AppendDecimal(out, code);
  Member(out, "label");
  qvanalyze::AppendJsonString(out, ReplyCodeLabel(session.protocol, code));
  out += '}';
}

void AppendJsonValue(std::string& out, Form form, const FieldValue& value, const Session& session) {
  if (AppendJsonNumber(out, form, value)) return;
  if (form == Form::Time) {
    AppendJsonTime(out, value.micros);
  } else if (form == Form::Codes) {
    AppendJsonCodes(out, session);
  } else if (form == Form::Denial) {
    AppendJsonDenial(out, session, static_cast<std::uint8_t>(value.number));
  } else if (form == Form::Transactions) {
    AppendArray(out, session.transactions, ", ", AppendTransactionJson);
  } else {
    std::string text;
    qvanalyze::AppendJsonString(out, TextOf(value, text));
  }
}

}  // namespace

void AppendSessionJson(std::string& out, const Session& session, bool open) {
  const EndedSession ended{session, open};
  std::string scratch;
  std::string_view group;  // the group of the fields before
  bool groupOpen = false;  // its object begun: it holds a member
  out += '{';
  for (const Field& field : SessionFields()) {
    if (field.key.empty()) continue;
    if (field.group != group) {
      if (groupOpen) out += '}';
      group = field.group;
      groupOpen = false;
    }
    const FieldValue value = field.value(ended, scratch);
    if (!value.present && !field.nullWhenAbsent) continue;
    // A group is written where it has a member.
    if (!group.empty() && !groupOpen) {
      Member(out, group);
      out += '{';
      groupOpen = true;
    }
    Member(out, session.protocol == Protocol::MobileIp && !field.mobileIpKey.empty() ? field.mobileIpKey : field.key);
    if (value.present) {
      AppendJsonValue(out, field.form, value, session);
    } else {
      out += "null";
    }
  }
  if (groupOpen) out += '}';
  out += "}\n";
}

}  // namespace qvsessions
