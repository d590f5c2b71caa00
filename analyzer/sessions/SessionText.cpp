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
// The summary's values are right-aligned in this many bytes, or in as many
// as the longest takes.
constexpr std::size_t kSummaryValueWidth = 10;
// A line written as its cells alone starts with kCellsMark and has
// kCellSeparator between its cells: control bytes, which no cell's text
// holds (the capture's bytes in it are escaped).
constexpr char kCellsMark = '\x1e';
constexpr char kCellSeparator = '\x1f';

// The summary's text: headings and lines of a value and what it is, the
// values right-aligned in kSummaryValueWidth bytes or as many as the
// longest takes.
class SummaryText {
 public:
  void Heading(std::string_view heading) { lines_.push_back({std::string(heading), {}, true}); }
  void Line(std::string value, std::string_view label) {
    width_ = std::max(width_, value.size());
    lines_.push_back({std::move(value), std::string(label), false});
  }
  void Count(std::uint64_t count, std::string_view label) {
    std::string digits;
    qvanalyze::AppendDecimal(digits, count);
    Line(std::move(digits), label);
  }
  // Milliseconds with three decimals, kNoValue for none.
  void Millis(std::int64_t micros, std::string_view label) {
    std::string millis(kNoValue);
    if (micros >= 0) {
      millis.clear();
      qvanalyze::AppendFixedPoint(millis, static_cast<std::uint64_t>(micros), kMillisDigits);
    }
    Line(std::move(millis), label);
  }
  // A section without lines.
  void None() { Line({}, "none"); }

  std::string Text() const {
    std::string out;
    for (const SummaryLine& line : lines_) {
      if (line.heading) {
        out += line.text;
        continue;
      }
      out += "  ";
      out.append(width_ - line.text.size(), ' ');
      out += line.text;
      out += "  ";
      out += line.label;
      out += '\n';
    }
    return out;
  }

 private:
  struct SummaryLine {
    std::string text;  // the heading's, or the value's
    std::string label;
    bool heading;
  };
  std::vector<SummaryLine> lines_;
  std::size_t width_ = kSummaryValueWidth;
};

}  // namespace

// A line of the table written cell by cell where it will be written out,
// on bytes that are blank, so that a cell needs only its text: the padding
// is there already. What the line leaves after its line feed is blank.
//
// It notes where each cell's text is and how long, and the longest text of
// each column over all its lines: a line with a cell wider than its column
// is written instead as its cells' texts alone (AsCells), for the table to
// be laid out again, every column as wide as its widest cell.
class RowWriter {
 public:
  RowWriter() : cells_(DefaultTableLayout().widths.size()), widest_(cells_.size(), 0) {}

  // The line is written at `line`: kLongestLine blanks.
  void Start(char* line) noexcept {
    line_ = end_ = line;
    textLimit_ = line + kLongestText;
    cell_ = nullptr;
    written_ = line;
    column_ = 0;
    overflowed_ = false;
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
  // Whether a cell of the line finished was wider than its column.
  bool Overflowed() const noexcept { return overflowed_; }
  // The line finished, ending at `end`, rewritten as kCellsMark and its
  // cells' texts kCellSeparator apart; returns its new end. What it leaves
  // after its line feed is blank.
  char* AsCells(char* end) {
    cellsText_.assign(1, kCellsMark);
    for (std::size_t cell = 0; cell < column_; ++cell) {
      if (cell != 0) cellsText_ += kCellSeparator;
      cellsText_.append(line_ + cells_[cell].start, cells_[cell].length);
    }
    cellsText_ += '\n';
    std::memcpy(line_, cellsText_.data(), cellsText_.size());
    char* const cellsEnd = line_ + cellsText_.size();
    if (cellsEnd < end) std::memset(cellsEnd, ' ', static_cast<std::size_t>(end - cellsEnd));
    return cellsEnd;
  }
  // The longest text of each column so far.
  const std::vector<std::size_t>& Widest() const noexcept { return widest_; }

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
  // Text of any length, cut at the line's bound; an empty cell's has no
  // bytes to copy.
  void Put(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(textLimit_ - end_, std::ptrdiff_t{0})));
    if (count == 0) return;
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
    Put(scratch_.empty() ? kNoValue : std::string_view(scratch_));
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
    const int width = width_ < 0 ? -width_ : width_;
    if (column_ < cells_.size()) {
      const auto text = static_cast<std::size_t>(length);
      cells_[column_] = {static_cast<std::size_t>(end_ - line_) - text, text};
      widest_[column_] = std::max(widest_[column_], text);
      if (width != 0 && length > width) overflowed_ = true;
      ++column_;
    }
    end_ = std::max(end_, cell_ + width);
  }

  // Where a cell's text is in the line.
  struct CellText {
    std::size_t start = 0;
    std::size_t length = 0;
  };

  std::vector<CellText> cells_;
  std::vector<std::size_t> widest_;
  std::size_t column_ = 0;  // the cells ended so far
  bool overflowed_ = false;
  std::string cellsText_;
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
    row.Put(kNoValue);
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
        row.Put(kNoValue);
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

const TableLayout& DefaultTableLayout() {
  static const TableLayout layout = [] {
    TableLayout made;
    for (const Field& field : SessionFields()) {
      if (!field.title.empty()) made.widths.push_back(field.width);
    }
    return made;
  }();
  return layout;
}

std::string SessionTableHeading(const TableLayout& layout) {
  std::string heading = "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n";
  char line[kLongestLine];
  std::memset(line, ' ', sizeof line);
  RowWriter row;
  row.Start(line);
  std::size_t column = 0;
  for (const Field& field : SessionFields()) {
    if (field.title.empty()) continue;
    row.BeginCell(layout.widths[column++]);
    row.Put(field.title);
  }
  heading.append(line, row.Finish());
  return heading;
}

namespace {

// The texts of a line's cells, from a line a TableWriter wrote: a line of
// its cells alone, or one laid out in DefaultTableLayout(), each cell in
// its column.
void CellsOf(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  if (!line.empty() && line.front() == kCellsMark) {
    line.remove_prefix(1);
    for (std::size_t separator; (separator = line.find(kCellSeparator)) != std::string_view::npos;) {
      cells.push_back(line.substr(0, separator));
      line.remove_prefix(separator + 1);
    }
    cells.push_back(line);
    return;
  }
  std::size_t start = 0;
  for (const int width : DefaultTableLayout().widths) {
    const std::size_t size = width == 0 ? std::string_view::npos : static_cast<std::size_t>(width < 0 ? -width : width);
    std::string_view cell = start < line.size() ? line.substr(start, size) : std::string_view();
    const std::size_t first = cell.find_first_not_of(' ');
    cell = first == std::string_view::npos ? std::string_view() : cell.substr(first, cell.find_last_not_of(' ') + 1 - first);
    cells.push_back(cell);
    start += size + kCellGap;
  }
}

}  // namespace

TableWriter::TableWriter(std::FILE* out)
    : out_(out), row_(std::make_unique<RowWriter>()), block_(std::make_unique<char[]>(kBlockBytes + kLongestLine)) {
  std::memset(block_.get(), ' ', kBlockBytes + kLongestLine);
}

// Lines gathered since the last full block reach the file only here, so `out` must still be open
// when the writer is destroyed. The file isn't closed.
TableWriter::~TableWriter() { Flush(); }

// Writes the block's lines and blanks the bytes they took, so that each
// line is laid over blanks.
void TableWriter::Flush() {
  std::fwrite(block_.get(), 1, used_, out_);
  // Blanking used_ bytes is enough, because Finish leaves nothing but blanks behind the last line
  // feed. It must come before used_ is reset, or old text would show through the padding of later
  // lines.
  std::memset(block_.get(), ' ', used_);
  used_ = 0;
}

TableLayout TableWriter::Layout() const {
  TableLayout layout = DefaultTableLayout();
  const std::vector<std::size_t>& widest = row_->Widest();
  for (std::size_t column = 0; column < layout.widths.size(); ++column) {
    int& width = layout.widths[column];
    const auto needed = static_cast<int>(widest[column]);
    if (width > 0) width = std::max(width, needed);
    if (width < 0) width = std::min(width, -needed);
  }
  return layout;
}

void TableWriter::WriteLaidOut(std::string_view lines, const TableLayout& layout) {
  RowWriter& row = *row_;
  for (std::size_t end; !lines.empty(); lines.remove_prefix(end + 1)) {
    end = std::min(lines.find('\n'), lines.size());
    CellsOf(lines.substr(0, end), cells_);
    if (used_ >= kBlockBytes) Flush();
    row.Start(block_.get() + used_);
    for (std::size_t cell = 0; cell < cells_.size() && cell < layout.widths.size(); ++cell) {
      row.BeginCell(layout.widths[cell]);
      row.Put(cells_[cell]);
    }
    used_ = static_cast<std::size_t>(row.Finish() - block_.get());
  }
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
  char* const end = row.Finish();
  return row.Overflowed() ? row.AsCells(end) : end;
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
  SummaryText out;
  out.Heading("\nSession summary\n");
  out.Count(summary.sessions, "sessions");
  out.Count(summary.openAtEnd, "still open at the end of the capture");
  out.Heading("\nSessions by final state\n");
  bool any = false;
  for (const Protocol protocol : {Protocol::A11, Protocol::MobileIp}) {
    const auto& states = protocol == Protocol::A11 ? summary.a11States : summary.mobileIpStates;
    for (std::size_t state = 0; state < states.size(); ++state) {
      if (states[state] == 0) continue;
      any = true;
      out.Count(states[state], std::string(protocol == Protocol::A11 ? "3GPP2 A11  " : "Mobile IP  ") +
                                   std::string(StateName(static_cast<SessionState>(state), protocol)));
    }
  }
  if (!any) out.None();
  out.Heading("\nReply codes\n");
  const std::vector<ReplyCodes::Count> codes = summary.replyCodes.Counted();
  for (const ReplyCodes::Count& counted : codes) {
    std::string code = std::to_string(counted.code);
    code.resize(3, ' ');
    out.Count(counted.count, std::string(counted.protocol == Protocol::A11 ? "3GPP2 A11  " : "Mobile IP  ") + code +
                                 "  " + ReplyCodeLabel(counted.protocol, counted.code));
  }
  if (codes.empty()) out.None();
  out.Heading("\nResponse times (ms)\n");
  if (summary.responseTimes.Count() == 0) {
    out.None();
  } else {
    out.Count(summary.responseTimes.Count(), "answered");
    for (const auto& [label, percent] : {std::pair{"50%", 50.0}, std::pair{"90%", 90.0}, std::pair{"99%", 99.0}}) {
      out.Millis(summary.responseTimes.Percentile(percent), label);
    }
    out.Millis(summary.responseTimes.Max(), "max");
  }
  out.Heading("\nRequests and answers\n");
  for (const SummaryCount& counted : RequestAndAnswerCounts()) out.Count(summary.*counted.count, counted.label);
  out.Heading("\nFrames\n");
  constexpr std::string_view kKindNames[] = {"other messages", "Registration Requests", "Registration Replies",
                                             "Registration Updates", "Registration Acknowledges"};
  static_assert(std::size(kKindNames) == kMessageKinds);
  for (std::size_t kind = 1; kind <= kMessageKinds; ++kind) {
    // The four registration messages first, as the statistics list them.
    out.Count(summary.framesByKind[kind % kMessageKinds], kKindNames[kind % kMessageKinds]);
  }
  out.Count(summary.framesInSessions, "in sessions");
  for (std::size_t reason = 0; reason < summary.unmatchedFrames.size(); ++reason) {
    out.Count(summary.unmatchedFrames[reason],
              std::string("unmatched: ") + std::string(UnmatchedReason(static_cast<Unmatched>(reason))));
  }
  return out.Text();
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
  qvanalyze::AppendJsonString(out, TransactionKindName(transaction.kind));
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
    // As the times stand, below zero for an answer time-stamped before its
    // Request.
    Member(out, "response_ms");
    AppendSignedMillis(out, transaction.answerMicros - transaction.requestMicros);
    Member(out, "response_from_last_copy_ms");
    AppendMillisOrNull(out, std::max<std::int64_t>(0, transaction.answerMicros - lastCopy));
    if (transaction.Late()) {
      Member(out, "late");
      out += "true";
    }
  } else {
    Member(out, "answer_frame");
    out += "null";
  }
  if (transaction.airlinkMask != 0) {
    Member(out, "airlink");
    out += '[';
    for (std::size_t kind = 0; kind < kAirlinkRecordKinds; ++kind) {
      if ((transaction.airlinkMask & (1u << kind)) == 0) continue;
      if (out.back() != '[') out += ", ";
      out += '"';
      out += kAirlinkRecordNames[kind].key;
      out += '"';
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
