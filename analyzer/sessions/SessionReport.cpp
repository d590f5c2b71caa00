#include "analyzer/sessions/SessionReport.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/sessions/ReportAssets.h"
#include "analyzer/sessions/ReportColumns.h"
#include "analyzer/sessions/SessionFields.h"

namespace qvsessions {

namespace {

// The page's places for what the analyzer writes into it, in their order.
constexpr std::string_view kChartMarker = "<!--CHART-->";
constexpr std::string_view kFieldsMarker = "<!--FIELDS-->";
constexpr std::string_view kLadderFieldsMarker = "<!--LADDER_FIELDS-->";
constexpr std::string_view kAirlinkNamesMarker = "<!--AIRLINK_NAMES-->";
constexpr std::string_view kContextMarker = "<!--CONTEXT-->";
constexpr std::string_view kSummaryMarker = "<!--SUMMARY-->";
constexpr std::string_view kDataMarker = "<!--DATA-->";
constexpr std::string_view kColumnsMarker = "<!--COLUMNS-->";
constexpr std::string_view kScriptMarker = "<!--SCRIPT-->";

// The response-time histogram's bins: from each edge (microseconds) to the
// next, 1, 2 and 5 of each power of ten, from 0.1 ms to 10 s.
constexpr std::int64_t kResponseBinEdges[] = {100,    200,    500,    1000,    2000,    5000,    10000,   20000,
                                              50000,  100000, 200000, 500000,  1000000, 2000000, 5000000, 10000000};

// The transactions of this many sessions one after another make a block,
// compressed on its own, which the page reads when it draws one of them.
constexpr std::uint64_t kLadderRowsPerBlock = 2048;

// A string for a script element: "<" escaped too, so that no text from the
// capture can close the element.
void AppendScriptString(std::string& out, std::string_view text) {
  std::string json;
  qvanalyze::AppendJsonString(json, text);
  for (const char character : json) {
    if (character == '<') {
      out += "\\u003C";
    } else {
      out += character;
    }
  }
}

void AppendField(std::string& out, std::string_view name) {
  if (out.back() != '{' && out.back() != '[') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

// A transaction as the ladder reads it: these values, each with the name
// the page's script knows it by. A value `from` another is written as the
// difference from it: from one of the same transaction written before, or
// ("previous") from its own value in the transaction before in the block.
struct LadderField {
  std::string_view name;
  Form form;  // Count, or Time
  std::string_view from;
  FieldValue (*value)(const Transaction& transaction);
};

constexpr std::string_view kPrevious = "previous";

FieldValue Present(FieldValue value, bool present) {
  value.present = present;
  return value;
}

template <std::size_t Copy>
FieldValue CopyFrame(const Transaction& t) {
  return CountValue(t.requestFrame + t.copyFrames[Copy], t.copyFrames[Copy] != 0);
}

constexpr LadderField kLadderFields[] = {
    {"kind", Form::Count, {},  // 0: a registration, 1: an update
     [](const Transaction& t) { return CountValue(t.kind == TransactionKind::Registration ? 0 : 1); }},
    {"request_frame", Form::Count, kPrevious, [](const Transaction& t) { return CountValue(t.requestFrame); }},
    {"request_time", Form::Time, kPrevious, [](const Transaction& t) { return MicrosValue(t.requestMicros); }},
    {"lifetime", Form::Count, {}, [](const Transaction& t) { return CountValue(t.lifetime); }},
    {"retransmissions", Form::Count, {}, [](const Transaction& t) { return CountValue(t.retransmissions); }},
    // The frames of the first copy sent again and of the last.
    {"first_copy_frame", Form::Count, "request_frame", CopyFrame<0>},
    {"last_copy_frame", Form::Count, "request_frame", CopyFrame<kCopyFramesKept - 1>},
    {"last_copy_time", Form::Time, "request_time",
     [](const Transaction& t) { return Present(MicrosValue(t.lastRetransmissionMicros), t.retransmissions != 0); }},
    {"answer_frame", Form::Count, "request_frame",
     [](const Transaction& t) { return CountValue(t.answerFrame, t.Answered()); }},
    {"answer_time", Form::Time, "request_time",
     [](const Transaction& t) { return Present(MicrosValue(t.answerMicros), t.Answered()); }},
    {"code", Form::Count, {}, [](const Transaction& t) { return CountValue(t.code); }},
    {"granted", Form::Count, {}, [](const Transaction& t) { return CountValue(t.granted); }},
    {"airlink", Form::Count, {}, [](const Transaction& t) { return CountValue(t.airlinkMask); }},  // a bit a record
    {"timed_out", Form::Count, {}, [](const Transaction& t) { return CountValue(t.timedOut ? 1 : 0); }},
};
constexpr std::size_t kLadderFieldCount = std::size(kLadderFields);

// The place in kLadderFields of the field a value is written from, or
// kLadderFieldCount for one written as it is, or from its own before.
constexpr std::size_t LadderBase(std::size_t index) {
  for (std::size_t other = 0; other < index; ++other) {
    if (kLadderFields[other].name == kLadderFields[index].from) return other;
  }
  return kLadderFieldCount;
}

std::int64_t LadderNumber(const LadderField& field, const FieldValue& value) {
  return field.form == Form::Time ? value.micros : static_cast<std::int64_t>(value.number);
}

// The names of the ladder's values in their order, and what each is
// written from.
std::string LadderFieldNames() {
  std::string out = "[";
  for (const LadderField& field : kLadderFields) {
    if (out.back() != '[') out += ',';
    out += '{';
    AppendField(out, "name");
    AppendScriptString(out, field.name);
    if (!field.from.empty()) {
      AppendField(out, "from");
      AppendScriptString(out, field.from);
    }
    out += '}';
  }
  out += ']';
  return out;
}

// The airlink records' words, a bit of a transaction's airlink each.
std::string AirlinkNames() {
  std::string out = "[";
  for (const AirlinkRecordName& name : kAirlinkRecordNames) {
    if (out.back() != '[') out += ',';
    AppendScriptString(out, name.words);
  }
  return out + ']';
}

// Where a field of the report stands: rows next to each other with the
// same short key make an array.
struct ArrayPlace {
  bool inArray;     // after another of the array
  bool arrayGoesOn;  // another of the array follows
};

ArrayPlace PlaceOf(std::span<const Field> fields, std::size_t index) noexcept {
  const std::string_view key = fields[index].shortKey;
  return {index > 0 && fields[index - 1].shortKey == key, index + 1 < fields.size() && fields[index + 1].shortKey == key};
}

// Each field's name with its short key, or the key and its place in the
// key's array: what the page's script reads the sessions by.
std::string FieldKeys() {
  const std::span<const Field> fields = SessionFields();
  std::string out = "{";
  std::size_t element = 0;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    const Field& field = fields[index];
    if (field.shortKey.empty()) continue;
    const ArrayPlace place = PlaceOf(fields, index);
    AppendField(out, field.name);
    if (!place.inArray && !place.arrayGoesOn) {
      AppendScriptString(out, field.shortKey);
      continue;
    }
    element = place.inArray ? element + 1 : 0;
    out += '[';
    AppendScriptString(out, field.shortKey);
    out += ',';
    qvanalyze::AppendDecimal(out, element);
    out += ']';
  }
  out += '}';
  return out;
}

Coding CodingOf(Form form) noexcept {
  switch (form) {
    case Form::Time:
      return Coding::Delta;
    case Form::Text:
    case Form::Address:
    case Form::Codes:
      return Coding::Text;
    case Form::Count:
    case Form::Seconds:
    case Form::Millis:
    case Form::Flag:
    case Form::Denial:
    case Form::Transactions:
      break;
  }
  return Coding::Number;
}

std::string_view CodingName(Coding coding) noexcept {
  switch (coding) {
    case Coding::Delta:
      return "delta";
    case Coding::Text:
      return "text";
    case Coding::Number:
      break;
  }
  return "number";
}

void AppendLabelCounts(std::string& out, const char* name, const std::vector<std::pair<std::string, std::uint64_t>>& rows) {
  AppendField(out, name);
  out += '[';
  for (const auto& [label, count] : rows) {
    if (out.back() != '[') out += ',';
    out += '[';
    AppendScriptString(out, label);
    out += ',' + std::to_string(count) + ']';
  }
  out += ']';
}

template <typename Numbers>
void AppendCounts(std::string& out, const Numbers& counts) {
  out += '[';
  for (const auto count : counts) {
    if (out.back() != '[') out += ',';
    out += std::to_string(count);
  }
  out += ']';
}

std::string SummaryJson(const SessionSummary& summary, std::int64_t firstMicros, std::int64_t lastMicros) {
  std::string out = "{";
  AppendField(out, "sessions");
  out += std::to_string(summary.sessions);
  AppendField(out, "first_ms");
  AppendMillisOrNull(out, summary.sessions == 0 ? -1 : firstMicros);
  AppendField(out, "last_ms");
  AppendMillisOrNull(out, summary.sessions == 0 ? -1 : lastMicros);

  std::vector<std::pair<std::string, std::uint64_t>> rows = {
      {"sessions", summary.sessions},
      {"still open at the end of the capture", summary.openAtEnd},
  };
  for (const SummaryCount& counted : RequestAndAnswerCounts()) {
    if (counted.inReport) rows.emplace_back(counted.label, summary.*counted.count);
  }
  rows.emplace_back("frames in sessions", summary.framesInSessions);
  for (std::size_t reason = 0; reason < summary.unmatchedFrames.size(); ++reason) {
    rows.emplace_back("frames unmatched: " + std::string(UnmatchedReason(static_cast<Unmatched>(reason))),
                      summary.unmatchedFrames[reason]);
  }
  for (const auto& [label, percent] : {std::pair{"response time 50% (ms)", 50.0}, std::pair{"response time 90% (ms)", 90.0},
                                       std::pair{"response time 99% (ms)", 99.0}}) {
    const std::int64_t micros = summary.responseTimes.Percentile(percent);
    rows.emplace_back(label, micros < 0 ? 0 : static_cast<std::uint64_t>(micros / 1000));
  }
  AppendLabelCounts(out, "totals", rows);

  rows.clear();
  for (const Protocol protocol : {Protocol::A11, Protocol::MobileIp}) {
    const auto& states = protocol == Protocol::A11 ? summary.a11States : summary.mobileIpStates;
    for (std::size_t state = 0; state < states.size(); ++state) {
      if (states[state] == 0) continue;
      rows.emplace_back(std::string(protocol == Protocol::A11 ? "A11 " : "MIP ") +
                            std::string(StateName(static_cast<SessionState>(state), protocol)),
                        states[state]);
    }
  }
  AppendLabelCounts(out, "states", rows);
  rows.clear();
  for (const ReplyCodes::Count& counted : summary.replyCodes.Counted()) {
    rows.emplace_back(std::string(counted.protocol == Protocol::A11 ? "A11 " : "MIP ") +
                          std::to_string(counted.code) + " " + ReplyCodeLabel(counted.protocol, counted.code),
                      counted.count);
  }
  AppendLabelCounts(out, "codes", rows);

  AppendField(out, "response_histogram");
  out += "{\"edges_us\":";
  AppendCounts(out, kResponseBinEdges);
  out += ",\"counts\":";
  AppendCounts(out, summary.responseTimes.Histogram(kResponseBinEdges));
  out += '}';
  AppendField(out, "over_time");
  out += "{\"width_s\":" + std::to_string(summary.activity.WidthMicros() / 1000000) + ",\"sessions\":";
  AppendCounts(out, summary.activity.Counts(ActivitySeries::kSessionsStarted));
  out += ",\"requests\":";
  AppendCounts(out, summary.activity.Counts(ActivitySeries::kRequestsSent));
  out += "}}";
  return out;
}

// A string for a script element of text from the command line: its
// well-formed UTF-8 as it is, every other byte but printable ASCII escaped
// (AppendUtf8Line), and the quote, the backslash and "<" escaped for the
// script.
void AppendScriptText(std::string& out, std::string_view text) {
  std::string line;
  qvanalyze::AppendUtf8Line(line, text);
  out += '"';
  for (const char character : line) {
    if (character == '"' || character == '\\') {
      out += '\\';
      out += character;
    } else if (character == '<') {
      out += "\\u003C";
    } else {
      out += character;
    }
  }
  out += '"';
}

void AppendStrings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (const std::string& text : texts) {
    if (out.back() != '[') out += ',';
    AppendScriptText(out, text);
  }
  out += ']';
}

std::string ContextJson(const ReportContext& context) {
  std::string out = "{";
  AppendField(out, "captures");
  AppendStrings(out, context.captures);
  AppendField(out, "interface");
  AppendScriptText(out, context.interfaceName);
  AppendField(out, "version");
  AppendScriptString(out, context.version);
  AppendField(out, "arguments");
  AppendStrings(out, context.arguments);
  AppendField(out, "made_s");
  out += std::to_string(context.madeSeconds);
  out += '}';
  return out;
}

// [offset, length] of a stream in the page's data.
void AppendExtent(std::string& out, std::int64_t offset, std::int64_t length) {
  out += '[' + std::to_string(offset) + ',' + std::to_string(length) + ']';
}

}  // namespace

// The transactions of each session, in blocks of kLadderRowsPerBlock
// sessions, each block a compressed stream of its own: the number of each
// session's transactions, then for each of kLadderFields its value in every
// transaction of the block, one after another, so that values alike stand
// together. A value written from "previous" is the difference from its
// value in the transaction before in the session, or for a session's
// first, in the first transaction of the session before in the block.
class LadderBlocks {
 public:
  void Add(const Session& session) {
    if (rows_ % kLadderRowsPerBlock == 0 && rows_ != 0) EndBlock();
    ++rows_;
    AppendVarint(counts_, session.transactions.size());
    std::array<std::int64_t, kLadderFieldCount> numbers{};
    std::array<std::int64_t, kLadderFieldCount> previous = firstOfLast_;
    bool first = true;
    for (const Transaction& transaction : session.transactions) {
      for (std::size_t index = 0; index < kLadderFieldCount; ++index) {
        const LadderField& field = kLadderFields[index];
        const FieldValue value = field.value(transaction);
        numbers[index] = LadderNumber(field, value);
        std::string& section = sections_[index];
        if (!value.present) {
          AppendVarint(section, 0);
        } else if (field.from.empty()) {
          AppendVarint(section, ValueCode(value.number));
        } else {
          const std::size_t base = LadderBase(index);
          AppendVarint(section, DifferenceCode(numbers[index], base == kLadderFieldCount ? previous[index] : numbers[base]));
          if (base == kLadderFieldCount) previous[index] = numbers[index];
          if (base == kLadderFieldCount && first) firstOfLast_[index] = numbers[index];
        }
      }
      first = false;
    }
  }

  DeflatedSpool& Finish() {
    EndBlock();
    return blocks_;
  }

 private:
  void EndBlock() {
    blocks_.Append(counts_);
    counts_.clear();
    for (std::string& section : sections_) {
      blocks_.Append(section);
      section.clear();
    }
    blocks_.EndStream();
    firstOfLast_.fill(0);
  }

  DeflatedSpool blocks_;
  std::uint64_t rows_ = 0;
  std::string counts_;
  std::array<std::string, kLadderFieldCount> sections_;
  // The values of the first transaction of the last session with one.
  std::array<std::int64_t, kLadderFieldCount> firstOfLast_{};
};

ReportSpool::ReportSpool(const std::string& path, ReportContext context)
    : file_("--report", path), context_(std::move(context)), ladders_(std::make_unique<LadderBlocks>()) {
  for (const Field& field : SessionFields()) {
    if (field.shortKey.empty() || field.form == Form::Transactions) continue;
    columns_.push_back(std::make_unique<ReportColumn>(CodingOf(field.form)));
  }
}

ReportSpool::~ReportSpool() = default;

void ReportSpool::SessionEnded(const Session& session, bool open) {
  if (sessions_ == 0) {
    firstMicros_ = session.firstMicros;
    lastMicros_ = session.lastMicros;
  }
  ++sessions_;
  firstMicros_ = std::min(firstMicros_, session.firstMicros);
  lastMicros_ = std::max(lastMicros_, session.lastMicros);

  const EndedSession ended{session, open};
  auto column = columns_.begin();
  for (const Field& field : SessionFields()) {
    if (field.shortKey.empty()) continue;
    if (field.form == Form::Transactions) {
      ladders_->Add(session);
      continue;
    }
    ReportColumn& values = **column++;
    const FieldValue value = field.value(ended, scratch_);
    if (!value.present || (field.form == Form::Millis && value.micros < 0)) {
      values.AddNone();
      continue;
    }
    switch (values.GetCoding()) {
      case Coding::Number:
        values.AddNumber(field.form == Form::Millis || field.form == Form::Seconds
                             ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, value.micros))
                             : value.number);
        break;
      case Coding::Delta:
        values.AddDelta(value.micros);
        break;
      case Coding::Text: {
        valueText_.clear();
        if (field.form == Form::Codes) AppendCodes(valueText_, session);
        text_.clear();
        qvanalyze::AppendOneLine(text_, field.form == Form::Codes ? std::string_view(valueText_) : TextOf(value, valueText_));
        values.AddText(text_);
        break;
      }
    }
  }
}

void ReportSpool::Write(const SessionSummary& summary) {
  std::FILE* out = file_.Get();
  const std::string_view page = ReportPage();
  std::size_t written = 0;  // of the page
  // The page up to `marker`, which is passed.
  const auto upTo = [&](std::string_view marker) {
    const std::size_t at = page.find(marker, written);
    if (at == std::string_view::npos) throw qvanalyze::AnalyzerError("the report's page lacks a mark of its data");
    std::fwrite(page.data() + written, 1, at - written, out);
    written = at + marker.size();
  };
  const auto put = [&](std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); };
  upTo(kChartMarker);
  put(ChartLibrary());
  upTo(kFieldsMarker);
  put(FieldKeys());
  upTo(kLadderFieldsMarker);
  put(LadderFieldNames());
  upTo(kAirlinkNamesMarker);
  put(AirlinkNames());
  upTo(kContextMarker);
  put(ContextJson(context_));
  upTo(kSummaryMarker);
  put(SummaryJson(summary, firstMicros_, lastMicros_));

  // Each stream's base64, one after another; the columns say where.
  upTo(kDataMarker);
  bool failed = false;
  std::int64_t offset = 0;
  const auto copy = [&](std::FILE* streams, std::uint64_t size, std::string& extents) {
    const std::int64_t length = streams == nullptr ? -1 : CopyAsBase64(streams, size, out);
    failed = failed || length < 0;
    AppendExtent(extents, offset, std::max<std::int64_t>(length, 0));
    offset += std::max<std::int64_t>(length, 0);
  };
  std::string columns = "{";
  AppendField(columns, "sessions");
  columns += std::to_string(sessions_);
  AppendField(columns, "columns");
  columns += '{';
  const std::span<const Field> fields = SessionFields();
  auto column = columns_.begin();
  for (std::size_t index = 0; index < fields.size(); ++index) {
    const Field& field = fields[index];
    if (field.shortKey.empty()) continue;
    const ArrayPlace place = PlaceOf(fields, index);
    if (place.inArray) {
      columns += ',';
    } else {
      AppendField(columns, field.shortKey);
      if (place.arrayGoesOn) columns += '[';
    }
    columns += '{';
    if (field.form == Form::Transactions) {
      DeflatedSpool& blocks = ladders_->Finish();
      AppendField(columns, "coding");
      columns += "\"ladder\"";
      AppendField(columns, "rows_per_block");
      columns += std::to_string(kLadderRowsPerBlock);
      AppendField(columns, "blocks");
      columns += '[';
      std::FILE* streams = blocks.Streams();
      for (const std::uint64_t size : blocks.StreamSizes()) {
        if (columns.back() != '[') columns += ',';
        copy(streams, size, columns);
      }
      columns += ']';
    } else {
      ReportColumn& values = **column++;
      AppendField(columns, "coding");
      columns += '"';
      columns += CodingName(values.GetCoding());
      columns += '"';
      AppendField(columns, "largest");
      columns += std::to_string(values.Largest());
      const std::vector<DeflatedSpool*> spools = values.Finish();
      for (std::size_t part = 0; part < spools.size(); ++part) {
        AppendField(columns, part == 0 ? "at" : "lines");
        copy(spools[part]->Streams(), spools[part]->StreamSizes().front(), columns);
      }
    }
    columns += '}';
    if (place.inArray && !place.arrayGoesOn) columns += ']';
  }
  columns += "}}";
  upTo(kColumnsMarker);
  put(columns);
  upTo(kScriptMarker);
  put(ReportScript());
  put(page.substr(written));
  file_.Close(failed);
}

}  // namespace qvsessions
