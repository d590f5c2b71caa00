#include "analyzer/sessions/SessionReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/sessions/ReportAssets.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

constexpr std::string_view kChartMarker = "<!--CHART-->";
constexpr std::string_view kFieldsMarker = "<!--FIELDS-->";
constexpr std::string_view kLadderFieldsMarker = "<!--LADDER_FIELDS-->";
constexpr std::string_view kSummaryMarker = "<!--SUMMARY-->";
constexpr std::string_view kSessionsMarker = "<!--SESSIONS-->";
constexpr std::string_view kScriptMarker = "<!--SCRIPT-->";
// The response-time histogram: buckets of this many milliseconds, the last
// one taking the rest.
constexpr std::int64_t kHistogramBucketMicros = 5000;
constexpr std::size_t kHistogramBuckets = 40;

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

// A transaction as the ladder reads it: an array of these values, each
// with the name the page's script knows it by.
struct LadderField {
  std::string_view name;
  Form form;  // Count, or Time
  FieldValue (*value)(const Transaction& transaction);
};

constexpr LadderField kLadderFields[] = {
    {"kind", Form::Count,  // 0: a registration, 1: an update
     [](const Transaction& t) { return CountValue(t.kind == TransactionKind::Registration ? 0 : 1); }},
    {"request_frame", Form::Count, [](const Transaction& t) { return CountValue(t.requestFrame); }},
    {"request_ms", Form::Time, [](const Transaction& t) { return MicrosValue(t.requestMicros); }},
    {"lifetime", Form::Count, [](const Transaction& t) { return CountValue(t.lifetime); }},
    {"retransmissions", Form::Count, [](const Transaction& t) { return CountValue(t.retransmissions); }},
    {"last_copy_ms", Form::Time, [](const Transaction& t) { return MicrosValue(t.lastRetransmissionMicros); }},
    {"answer_frame", Form::Count, [](const Transaction& t) { return CountValue(t.answerFrame); }},  // 0: none
    {"answer_ms", Form::Time, [](const Transaction& t) { return MicrosValue(t.answerMicros); }},
    {"code", Form::Count, [](const Transaction& t) { return CountValue(t.code); }},
    {"granted", Form::Count, [](const Transaction& t) { return CountValue(t.granted); }},
    {"airlink", Form::Count, [](const Transaction& t) { return CountValue(t.airlinkMask); }},  // a bit a record
    {"timed_out", Form::Count, [](const Transaction& t) { return CountValue(t.timedOut ? 1 : 0); }},
};

void AppendTransaction(std::string& out, const Transaction& transaction) {
  out += '[';
  for (const LadderField& field : kLadderFields) {
    if (out.back() != '[') out += ',';
    const FieldValue value = field.value(transaction);
    if (!AppendJsonNumber(out, field.form, value)) AppendMillisOrNull(out, value.micros);
  }
  out += ']';
}

// The names of the ladder's values, in their order.
std::string LadderFieldNames() {
  std::string out = "[";
  for (const LadderField& field : kLadderFields) {
    if (out.back() != '[') out += ',';
    AppendScriptString(out, field.name);
  }
  out += ']';
  return out;
}

void AppendValue(std::string& out, Form form, const FieldValue& value, const Session& session) {
  if (!value.present) {
    out += "null";
    return;
  }
  if (AppendJsonNumber(out, form, value)) return;
  if (form == Form::Time) {
    AppendMillisOrNull(out, value.micros);
  } else if (form == Form::Transactions) {
    AppendArray(out, session.transactions, ",", AppendTransaction);
  } else if (form == Form::Codes) {
    std::string codes;
    AppendCodes(codes, session);
    AppendScriptString(out, codes);
  } else {
    std::string text;
    AppendScriptString(out, TextOf(value, text));
  }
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

// The session as an object of the fields with a short key, and a comma.
void AppendReportSession(std::string& out, const EndedSession& ended, std::string& scratch) {
  const std::span<const Field> fields = SessionFields();
  out += '{';
  for (std::size_t index = 0; index < fields.size(); ++index) {
    const Field& field = fields[index];
    if (field.shortKey.empty()) continue;
    const ArrayPlace place = PlaceOf(fields, index);
    if (place.inArray) {
      out += ',';
    } else {
      AppendField(out, field.shortKey);
      if (place.arrayGoesOn) out += '[';
    }
    AppendValue(out, field.form, field.value(ended, scratch), ended.session);
    if (place.inArray && !place.arrayGoesOn) out += ']';
  }
  out += "},\n";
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

void AppendCounts(std::string& out, const std::vector<std::uint64_t>& counts) {
  out += '[';
  for (std::size_t index = 0; index < counts.size(); ++index) {
    if (index != 0) out += ',';
    out += std::to_string(counts[index]);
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
  out += "{\"width_ms\":";
  AppendMillisOrNull(out, kHistogramBucketMicros);
  out += ",\"counts\":";
  AppendCounts(out, summary.responseTimes.Histogram(kHistogramBucketMicros, kHistogramBuckets));
  out += '}';
  AppendField(out, "over_time");
  out += "{\"width_s\":" + std::to_string(summary.activity.WidthMicros() / 1000000) + ",\"sessions\":";
  AppendCounts(out, summary.activity.Counts(ActivitySeries::kSessionsStarted));
  out += ",\"requests\":";
  AppendCounts(out, summary.activity.Counts(ActivitySeries::kRequestsSent));
  out += "}}";
  return out;
}

}  // namespace

ReportSpool::ReportSpool(const std::string& path) : file_("--report", path) {}

void ReportSpool::SessionEnded(const Session& session, bool open) {
  if (!started_) {
    started_ = true;
    firstMicros_ = session.firstMicros;
    lastMicros_ = session.lastMicros;
  }
  firstMicros_ = std::min(firstMicros_, session.firstMicros);
  lastMicros_ = std::max(lastMicros_, session.lastMicros);

  line_.clear();
  AppendReportSession(line_, EndedSession{session, open}, scratch_);
  std::fwrite(line_.data(), 1, line_.size(), spool_.Get());
}

void ReportSpool::Write(const SessionSummary& summary) {
  const std::string_view page = ReportPage();
  const auto section = [&](std::string_view from, std::string_view to) {
    const std::size_t start = from.empty() ? 0 : page.find(from) + from.size();
    const std::size_t end = to.empty() ? page.size() : page.find(to);
    return page.substr(start, end - start);
  };
  const auto put = [&](std::string_view text) { std::fwrite(text.data(), 1, text.size(), file_.Get()); };
  put(section({}, kChartMarker));
  put(ChartLibrary());
  put(section(kChartMarker, kFieldsMarker));
  put(FieldKeys());
  put(section(kFieldsMarker, kLadderFieldsMarker));
  put(LadderFieldNames());
  put(section(kLadderFieldsMarker, kSummaryMarker));
  put(SummaryJson(summary, firstMicros_, lastMicros_));
  put(section(kSummaryMarker, kSessionsMarker));
  std::FILE* spool = spool_.Get();
  std::fflush(spool);
  std::rewind(spool);
  char buffer[1 << 16];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, spool)) > 0;) put({buffer, read});
  put(section(kSessionsMarker, kScriptMarker));
  put(ReportScript());
  put(section(kScriptMarker, {}));
  file_.Close(std::ferror(spool) != 0);
}

}  // namespace qvsessions
