#include "analyzer/sessions/SessionLadder.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/sessions/SessionFields.h"
#include "host/SharedMain.h"

namespace qvsessions {

namespace {

// The glyphs of a set, each one column wide.
struct Glyphs {
  std::string_view lane;
  std::string_view line;       // an arrow's
  std::string_view dashed[2];  // a copy sent again: the two cells that alternate
  std::string_view toPdsn;     // the heads of the arrows
  std::string_view toPcf;
  std::string_view airlink;     // on the PCF lane, at a Request with airlink records
  std::string_view unanswered;  // before "no answer"
  std::string_view gapLane;     // where transactions were left out
  std::string_view cut;         // the end of a text cut to its column
};

constexpr Glyphs kUnicodeGlyphs{"\u2502", "\u2500", {"\u254c", "\u254c"}, "\u25b6", "\u25c0",
                                "\u25c6", "\u2715", "\u250a", "\u2026"};
constexpr Glyphs kAsciiGlyphs{"|", "-", {"-", " "}, ">", "<", "*", "x", ":", "~"};

// What a piece of a line is coloured as, and its ANSI SGR sequence.
enum class Tone : std::uint8_t { Plain, Heading, Denied, Late, Copy, Airlink, Gap };
constexpr std::string_view kToneSgr[] = {"", "\x1b[1m", "\x1b[31m", "\x1b[33m", "\x1b[36m", "\x1b[32m", "\x1b[2m"};
constexpr std::string_view kSgrReset = "\x1b[0m";

// The columns before the lanes: the time since the session's first frame
// ("+75.001000", a blank before it) and the frame ("#12345"), each wider
// where a row needs it, and the blanks after them.
constexpr int kTimeColumns = 11;
constexpr int kFrameColumns = 6;
constexpr int kGutter = 2;
// An arrow: its line before the label, a blank, the label, a blank, the
// line on to the head. A label has what remains.
constexpr int kArrowTail = 2;
constexpr int kArrowAroundLabel = kArrowTail + 3;
// The decimals of the times since the first frame, as the report shows them.
constexpr int kSinceDigits = kSecondsDigits;

// The lanes' names: the PCF and the PDSN, or the mobile node's side and
// the home agent.
constexpr std::string_view kLaneNames[2][2] = {{"PCF ", "PDSN "}, {"MN/FA ", "HA "}};

// The columns a text of ASCII and of the glyphs above takes: a column for
// each byte that does not continue a UTF-8 sequence.
int Columns(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A text of the ladder's own (ASCII, the glyphs, escaped bytes) in at most
// `columns` columns: cut between characters, `cut` marking where.
std::string Cut(std::string_view text, int columns, std::string_view cut) {
  if (Columns(text) <= columns) return std::string(text);
  std::string kept;
  int used = 0;
  for (std::size_t at = 0; at < text.size() && columns > 0;) {
    std::size_t next = at + 1;
    while (next < text.size() && (text[next] & 0xC0) == 0x80) ++next;
    if (used + 1 + Columns(cut) > columns) break;
    kept += text.substr(at, next - at);
    ++used;
    at = next;
  }
  if (columns >= Columns(cut)) kept += cut;
  return kept;
}

// A text of a session's field (SessionFields.h), as the table shows it;
// `fromCapture`: bytes from the wire, quoted.
struct FieldTextValue {
  std::string text;
  bool fromCapture = false;
};

FieldTextValue FieldText(std::string_view name, const EndedSession& ended) {
  std::string scratch;
  for (const Field& field : SessionFields()) {
    if (field.name != name) continue;
    const FieldValue value = field.value(ended, scratch);
    return {std::string(TextOf(value, scratch)), value.fromCapture};
  }
  return {};
}

// Bytes escaped as the table escapes them: quoted when from the capture,
// else as one line.
std::string Escaped(std::string_view bytes, bool quoted) {
  std::string text;
  if (!quoted) return qvanalyze::OneLine(bytes);
  qvanalyze::AppendQuotedValue(text, bytes);
  return text;
}

// A text that may hold any byte, escaped (every byte but printable ASCII
// as \xNN; quoted when from the capture), in at most `columns` columns:
// cut between escapes, `cut` marking where.
std::string Fitted(const FieldTextValue& value, int columns, std::string_view cut) {
  std::string escaped = Escaped(value.text, value.fromCapture);
  if (static_cast<int>(escaped.size()) <= columns) return escaped;
  const int room = columns - Columns(cut);
  if (room < 1) return columns >= Columns(cut) ? std::string(cut) : std::string();
  std::string fitted = value.fromCapture ? "\"" : "";
  for (const char byte : value.text) {
    std::string piece = Escaped(std::string_view(&byte, 1), value.fromCapture);
    // A byte quoted alone comes between its own quotes.
    if (value.fromCapture) piece = piece.substr(1, piece.size() - 2);
    if (static_cast<int>(fitted.size() + piece.size()) > room) break;
    fitted += piece;
  }
  if (room >= 0) fitted += cut;
  return fitted;
}

std::string Fitted(std::string_view text, int columns, std::string_view cut) {
  return Fitted(FieldTextValue{std::string(text), false}, columns, cut);
}

// "+75.001000": a time's distance from the session's first frame, in
// seconds; below zero for a frame time-stamped before it.
std::string Since(std::int64_t micros, std::int64_t first) {
  const std::int64_t distance = micros - first;
  std::string text(1, distance < 0 ? '-' : '+');
  const std::uint64_t magnitude = distance < 0 ? 0 - static_cast<std::uint64_t>(distance) : static_cast<std::uint64_t>(distance);
  qvanalyze::AppendFixedPoint(text, magnitude, kSinceDigits);
  return text;
}

std::string Millis(std::int64_t micros) {
  std::string text;
  AppendSignedMillis(text, micros);
  return text + " ms";
}

std::string FrameText(std::uint64_t frame) {
  if (frame == 0) return {};
  std::string text = "#";
  qvanalyze::AppendDecimal(text, frame);
  return text;
}

// The host's label of an Acknowledge's status.
std::string StatusLabel(std::uint8_t status) {
  CString text;
  const double value = status;
  GetFormatGroupManager()->fgFormatValue(text, kFormatGroupUpdateStatusValue, value, 0, kUnitNone);
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// A piece of a label, of the ladder's own text (a text from the capture or
// the host escaped): kept always (priority 0), or when the label has room
// for it, the lower priorities first.
struct LabelPart {
  std::string text;
  int priority = 0;
};
constexpr int kMostPriority = 2;

// The label's parts in their order, with as many of those it may leave out
// as fit in `columns`; cut if what it must keep does not. `kept`, where
// given, is the highest priority kept.
std::string FittedLabel(const std::vector<LabelPart>& parts, int columns, std::string_view cut, int* kept = nullptr) {
  int used = 0;
  for (const LabelPart& part : parts) used += part.priority == 0 ? Columns(part.text) : 0;
  int highest = 0;
  for (int priority = 1; priority <= kMostPriority; ++priority) {
    int more = 0;
    for (const LabelPart& part : parts) more += part.priority == priority ? Columns(part.text) : 0;
    if (used + more > columns) break;
    used += more;
    highest = priority;
  }
  if (kept != nullptr) *kept = highest;
  std::string label;
  for (const LabelPart& part : parts) {
    if (part.priority <= highest) label += part.text;
  }
  return Cut(label, columns, cut);
}

// One row of the ladder, in time order with the others.
enum class Message : std::uint8_t { Request, Copy, Answer, NoAnswer, Gap };

struct LadderRow {
  std::int64_t micros = 0;
  std::uint64_t frame = 0;  // 0 for none
  Message message = Message::Request;
  bool fromPcf = true;
  Tone tone = Tone::Plain;
  std::vector<LabelPart> label;
  std::uint8_t airlink = 0;
  // A denial's label, on a line of its own under the arrow when the arrow
  // has no room for it: what a denied session is looked at for.
  std::string denial = {};
};

bool Denial(Protocol protocol, std::uint8_t code) {
  // Mobile IP's code 1 accepts, the simultaneous bindings unsupported.
  return code != 0 && !(protocol == Protocol::MobileIp && code == 1);
}

// "sent again 3 times: #5, ..., #9": the frames of the first copy and of
// the last, where the transaction keeps them.
std::string CopiesText(const Transaction& t, std::string_view cut) {
  std::string text = "sent again ";
  if (t.retransmissions == 1) {
    text += "once";
  } else {
    qvanalyze::AppendDecimal(text, t.retransmissions);
    text += " times";
  }
  std::vector<std::uint64_t> frames;
  for (const std::uint32_t distance : t.copyFrames) {
    if (distance != 0) frames.push_back(t.requestFrame + distance);
  }
  for (std::size_t index = 0; index < frames.size(); ++index) {
    text += index == 0 ? ": " : ", ";
    if (index + 1 == frames.size() && index > 0 && t.retransmissions > frames.size()) {
      text += cut;
      text += ", ";
    }
    text += FrameText(frames[index]);
  }
  return text;
}

// The host's label of an answer's code, escaped.
std::string CodeLabel(Protocol protocol, const Transaction& t) {
  return qvanalyze::OneLine(t.kind == TransactionKind::Registration ? ReplyCodeLabel(protocol, t.code)
                                                                    : StatusLabel(t.code));
}

std::vector<LabelPart> AnswerLabel(Protocol protocol, const Transaction& t) {
  const bool registration = t.kind == TransactionKind::Registration;
  std::string code = registration ? "Reply " : "Acknowledge ";
  qvanalyze::AppendDecimal(code, t.code);
  std::vector<LabelPart> parts{{code}};
  parts.push_back({" (" + CodeLabel(protocol, t) + ")", 2});
  if (registration) parts.push_back({", lifetime " + std::to_string(t.granted)});
  parts.push_back({", " + Millis(t.answerMicros - t.requestMicros)});
  if (t.retransmissions != 0) {
    parts.push_back({", " + Millis(t.answerMicros - t.lastRetransmissionMicros) + " from the last copy", 1});
  }
  if (t.Late()) parts.push_back({", late"});
  return parts;
}

// A transaction's rows: its Request (or Update), the last copy sent again,
// and its answer, or that none came within the reply timeout.
void AddTransaction(std::vector<LadderRow>& rows, Protocol protocol, const Transaction& t, std::string_view cut) {
  const bool registration = t.kind == TransactionKind::Registration;
  rows.push_back({.micros = t.requestMicros,
                  .frame = t.requestFrame,
                  .fromPcf = registration,
                  .label = {{registration ? "Request, lifetime " + std::to_string(t.lifetime) : "Update"}},
                  .airlink = t.airlinkMask});
  if (t.retransmissions != 0) {
    const std::uint32_t last = *std::max_element(t.copyFrames.begin(), t.copyFrames.end());
    rows.push_back({.micros = t.lastRetransmissionMicros,
                    .frame = last != 0 ? t.requestFrame + last : 0,
                    .message = Message::Copy,
                    .fromPcf = registration,
                    .tone = Tone::Copy,
                    .label = {{CopiesText(t, cut)}}});
  }
  if (t.Answered()) {
    rows.push_back({.micros = t.answerMicros,
                    .frame = t.answerFrame,
                    .message = Message::Answer,
                    .fromPcf = !registration,
                    .tone = Denial(protocol, t.code) ? Tone::Denied : t.Late() ? Tone::Late : Tone::Plain,
                    .label = AnswerLabel(protocol, t),
                    .denial = Denial(protocol, t.code) ? CodeLabel(protocol, t) : std::string()});
  } else if (t.timedOut) {
    rows.push_back({.micros = t.retransmissions != 0 ? t.lastRetransmissionMicros : t.requestMicros,
                    .message = Message::NoAnswer,
                    .fromPcf = registration,
                    .tone = Tone::Denied,
                    .label = {{"no answer"}}});
  }
}

// The rows of every message kept, and of the transactions left out, in
// time order; those of one time as they came.
std::vector<LadderRow> Rows(const Session& session, std::string_view cut) {
  std::vector<LadderRow> rows;
  for (const Transaction& transaction : session.transactions) AddTransaction(rows, session.protocol, transaction, cut);
  if (const OmittedTransactions* omitted = session.omitted.Get()) {
    std::string text = std::to_string(omitted->count) + " transactions not drawn, to " + FrameText(omitted->lastFrame) +
                       " at " + Since(omitted->lastMicros, session.firstMicros);
    rows.push_back({.micros = omitted->firstMicros,
                    .frame = omitted->firstFrame,
                    .message = Message::Gap,
                    .tone = Tone::Gap,
                    .label = {{std::move(text)}}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LadderRow& a, const LadderRow& b) { return a.micros < b.micros; });
  return rows;
}

// Where the columns and the lanes of one session's ladder stand.
struct Geometry {
  int timeColumns = kTimeColumns;
  int frameColumns = kFrameColumns;
  int pcfLane = 0;
  int pdsnLane = 0;

  // The cells between the lanes.
  int Span() const noexcept { return pdsnLane - pcfLane - 1; }
  int LabelColumns() const noexcept { return std::max(0, Span() - kArrowAroundLabel); }
};

Geometry GeometryOf(const Session& session, const std::vector<LadderRow>& rows, int width) {
  Geometry geometry;
  for (const LadderRow& row : rows) {
    geometry.timeColumns = std::max(geometry.timeColumns, Columns(Since(row.micros, session.firstMicros)));
    geometry.frameColumns = std::max(geometry.frameColumns, Columns(FrameText(row.frame)));
  }
  geometry.pcfLane = geometry.timeColumns + 1 + geometry.frameColumns + kGutter;
  geometry.pdsnLane = std::max(width - 1, geometry.pcfLane + 1 + kArrowAroundLabel);
  return geometry;
}

// A line of the ladder as it is written: its text, the columns it takes,
// its colours where the style has them.
class Line {
 public:
  Line(std::string& out, const LadderStyle& style) : out_(out), style_(style) {}

  void Add(std::string_view text, Tone tone = Tone::Plain) {
    const bool painted = style_.colour && tone != Tone::Plain && !text.empty();
    if (painted) out_ += kToneSgr[static_cast<std::size_t>(tone)];
    out_ += text;
    if (painted) out_ += kSgrReset;
    columns_ += Columns(text);
  }
  void Repeat(std::string_view glyph, int count, Tone tone = Tone::Plain) {
    std::string text;
    for (int cell = 0; cell < count; ++cell) text += glyph;
    Add(text, tone);
  }
  // Blanks up to `column`.
  void To(int column) { Repeat(" ", column - columns_); }
  void RightAligned(std::string_view text, int columns, Tone tone = Tone::Plain) {
    To(columns_ + columns - Columns(text));
    Add(text, tone);
  }
  int Columns() const noexcept { return columns_; }
  void End() { out_ += '\n'; }

 private:
  static int Columns(std::string_view text) { return qvsessions::Columns(text); }

  std::string& out_;
  const LadderStyle& style_;
  int columns_ = 0;
};

class LadderPainter {
 public:
  LadderPainter(std::string& out, const Session& session, const std::vector<LadderRow>& rows, const LadderStyle& style)
      : out_(out),
        session_(session),
        style_(style),
        glyphs_(style.ascii ? kAsciiGlyphs : kUnicodeGlyphs),
        geometry_(GeometryOf(session, rows, style.width)) {}

  void Heading(bool open) {
    const EndedSession ended{session_, open};
    std::string title = "Session " + std::to_string(session_.number) +
                        (session_.protocol == Protocol::A11 ? "  A11  PSI " + std::to_string(session_.psi) : "  Mobile IP") +
                        "  ";
    title += Fitted(FieldText("subscriber", ended), style_.width - static_cast<int>(title.size()), glyphs_.cut);
    Line line(out_, style_);
    line.Add(title, Tone::Heading);
    line.End();

    std::vector<LabelPart> about{{"  " + Fitted(FieldText("state_open", ended), style_.width, glyphs_.cut)}};
    if (const FieldTextValue link = FieldText("link", ended); !link.text.empty()) {
      about.push_back({", " + Fitted(link, style_.width, glyphs_.cut)});
    }
    const std::size_t kept = session_.transactions.size();
    about.push_back({", " + (session_.TransactionsOmitted() != 0
                                 ? std::to_string(kept) + " of " + std::to_string(kept + session_.TransactionsOmitted()) +
                                       " transactions drawn"
                                 : std::to_string(kept) + (kept == 1 ? " transaction" : " transactions"))});
    Line state(out_, style_);
    state.Add(FittedLabel(about, style_.width, glyphs_.cut));
    state.End();
    Lanes();
  }

  void Row(const LadderRow& row) {
    switch (row.message) {
      case Message::Gap: return Gap(row);
      case Message::NoAnswer: return NoAnswer(row);
      case Message::Request:
      case Message::Copy:
      case Message::Answer: break;
    }
    Arrow(row);
    if (row.airlink != 0) Airlink(row.airlink);
  }

 private:
  // The lanes' names over them, beside the columns' headings.
  void Lanes() {
    const std::string_view* names = kLaneNames[session_.protocol == Protocol::A11 ? 0 : 1];
    const int room = (geometry_.Span() + 2) / 2 - 1;
    std::string pcf(names[0]);
    AppendAddress(pcf, session_.pcf);
    std::string pdsn(names[1]);
    AppendAddress(pdsn, session_.pdsn);
    Line line(out_, style_);
    line.RightAligned("time s", geometry_.timeColumns);
    line.Add(" ");
    line.RightAligned("frame", geometry_.frameColumns);
    line.To(geometry_.pcfLane);
    line.Add(Fitted(pcf, room, glyphs_.cut), Tone::Heading);
    const std::string right = Fitted(pdsn, room, glyphs_.cut);
    line.To(geometry_.pdsnLane + 1 - Columns(right));
    line.Add(right, Tone::Heading);
    line.End();
  }

  // The time and frame columns of a row, up to the PCF lane.
  void Start(Line& line, const LadderRow* row) {
    if (row != nullptr) {
      line.RightAligned(Since(row->micros, session_.firstMicros), geometry_.timeColumns);
      line.Add(" ");
      line.RightAligned(FrameText(row->frame), geometry_.frameColumns);
    }
    line.To(geometry_.pcfLane);
  }

  void Arrow(const LadderRow& row) {
    Line line(out_, style_);
    Start(line, &row);
    if (row.airlink != 0) {
      line.Add(glyphs_.airlink, Tone::Airlink);
    } else {
      line.Add(glyphs_.lane);
    }
    int kept = 0;
    const std::string label = FittedLabel(row.label, geometry_.LabelColumns(), glyphs_.cut, &kept);
    const int after = geometry_.Span() - kArrowAroundLabel - Columns(label);
    std::string cells;
    int cell = 0;
    const auto fill = [&](int count) {
      for (int end = cell + count; cell < end; ++cell) {
        cells += row.message == Message::Copy ? glyphs_.dashed[cell % 2] : glyphs_.line;
      }
    };
    if (row.fromPcf) {
      fill(kArrowTail);
    } else {
      cells += glyphs_.toPcf;
      ++cell;
      fill(kArrowTail - 1);
    }
    cells += ' ';
    cells += label;
    cells += ' ';
    cell += 2 + Columns(label);
    if (row.fromPcf) {
      fill(after);
      cells += glyphs_.toPdsn;
    } else {
      fill(after + 1);
    }
    line.Add(cells, row.tone);
    line.Add(glyphs_.lane);
    line.End();
    if (!row.denial.empty() && kept < kMostPriority) Note(row.denial, row.tone);
  }

  // A text under the arrow before it, between the lanes.
  void Note(const std::string& text, Tone tone) {
    Line line(out_, style_);
    Start(line, nullptr);
    line.Add(glyphs_.lane);
    line.To(geometry_.pcfLane + 1 + kArrowTail + 1);
    line.Add(Cut(text, geometry_.LabelColumns(), glyphs_.cut), tone);
    line.To(geometry_.pdsnLane);
    line.Add(glyphs_.lane);
    line.End();
  }

  // The records a Request carried, under its mark on the PCF lane.
  void Airlink(std::uint8_t mask) {
    std::string names = "airlink:";
    for (std::size_t kind = 0; kind < kAirlinkRecordKinds; ++kind) {
      if ((mask & (1u << kind)) == 0) continue;
      names += names.back() == ':' ? " " : ", ";
      names += kAirlinkRecordNames[kind].words;
    }
    Line line(out_, style_);
    Start(line, nullptr);
    line.Add(glyphs_.lane);
    line.To(geometry_.pcfLane + 1 + kArrowTail + 1);
    line.Add(Cut(names, geometry_.LabelColumns(), glyphs_.cut), Tone::Airlink);
    line.To(geometry_.pdsnLane);
    line.Add(glyphs_.lane);
    line.End();
  }

  // No answer: a mark beside the sender's lane.
  void NoAnswer(const LadderRow& row) {
    const std::string text = std::string(glyphs_.unanswered) + " " +
                             FittedLabel(row.label, geometry_.LabelColumns() - 2, glyphs_.cut);
    Line line(out_, style_);
    Start(line, &row);
    line.Add(glyphs_.lane);
    line.To(row.fromPcf ? geometry_.pcfLane + 1 + kArrowTail + 1 : geometry_.pdsnLane - kArrowTail - 1 - Columns(text));
    line.Add(text, row.tone);
    line.To(geometry_.pdsnLane);
    line.Add(glyphs_.lane);
    line.End();
  }

  // The transactions left out: the lanes broken.
  void Gap(const LadderRow& row) {
    Line line(out_, style_);
    Start(line, &row);
    line.Add(glyphs_.gapLane, Tone::Gap);
    line.To(geometry_.pcfLane + 1 + kArrowTail + 1);
    line.Add(FittedLabel(row.label, geometry_.LabelColumns(), glyphs_.cut), Tone::Gap);
    line.To(geometry_.pdsnLane);
    line.Add(glyphs_.gapLane, Tone::Gap);
    line.End();
  }

  std::string& out_;
  const Session& session_;
  const LadderStyle& style_;
  const Glyphs& glyphs_;
  const Geometry geometry_;
};

// COLUMNS as a number of columns, 0 when unset or not one.
int ColumnsVariable() {
  const char* value = std::getenv("COLUMNS");
  if (value == nullptr) return 0;
  const std::string_view text = value;
  int columns = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), columns);
  return error == std::errc() && end == text.data() + text.size() && columns > 0 ? columns : 0;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

LadderStyle LadderStyleFor(std::FILE* out, const LadderOptions& options) {
  LadderStyle style;
  style.ascii = options.ascii;
  const bool terminal = isatty(fileno(out)) != 0;
  int width = ColumnsVariable();
  winsize size{};
  if (width == 0 && terminal && ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col != 0) width = size.ws_col;
  if (width != 0) style.width = std::clamp(width, LadderStyle::kNarrowest, LadderStyle::kWidest);
  const char* term = std::getenv("TERM");
  style.colour = options.colour == LadderColour::Always ||
                 (options.colour == LadderColour::Auto && terminal && !Set("NO_COLOR") &&
                  !(term != nullptr && std::string_view(term) == "dumb"));
  return style;
}

std::string LadderText(const Session& session, bool open, const LadderStyle& style) {
  const std::vector<LadderRow> rows = Rows(session, style.ascii ? kAsciiGlyphs.cut : kUnicodeGlyphs.cut);
  std::string out;
  LadderPainter painter(out, session, rows, style);
  painter.Heading(open);
  for (const LadderRow& row : rows) painter.Row(row);
  return out;
}

namespace {

constexpr auto kLowerNumber = [](const auto& a, const auto& b) { return a.session.number < b.session.number; };

}  // namespace

void LadderSink::SessionEnded(const Session& session, bool open) {
  if (kept_.size() < limit_) {
    kept_.push_back({session, open});
    std::push_heap(kept_.begin(), kept_.end(), kLowerNumber);
    return;
  }
  ++leftOut_;
  if (kept_.empty() || session.number > kept_.front().session.number) return;
  std::pop_heap(kept_.begin(), kept_.end(), kLowerNumber);
  kept_.back() = {session, open};
  std::push_heap(kept_.begin(), kept_.end(), kLowerNumber);
}

void LadderSink::Write(std::FILE* out, const LadderStyle& style) {
  std::sort_heap(kept_.begin(), kept_.end(), kLowerNumber);
  std::string text = kept_.empty() ? "No session to draw a ladder of\n"
                                   : "Ladders (time s: since the session's first frame)\n";
  for (const Kept& kept : kept_) {
    text += '\n';
    text += LadderText(kept.session, kept.open, style);
  }
  if (leftOut_ != 0) {
    text += "\n" + std::to_string(leftOut_) + (leftOut_ == 1 ? " session" : " sessions") +
            " more not drawn (--ladder-limit " + std::to_string(limit_) + ")\n";
  }
  std::fputs(text.c_str(), out);
}

}  // namespace qvsessions
