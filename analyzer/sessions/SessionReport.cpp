#include "analyzer/sessions/SessionReport.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/sessions/ReportAssets.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

constexpr std::string_view kChartMarker = "<!--CHART-->";
constexpr std::string_view kSummaryMarker = "<!--SUMMARY-->";
constexpr std::string_view kSessionsMarker = "<!--SESSIONS-->";
constexpr std::string_view kScriptMarker = "<!--SCRIPT-->";
// The response-time histogram: buckets of this many milliseconds, the last
// one taking the rest.
constexpr std::int64_t kHistogramBucketMicros = 5000;
constexpr std::size_t kHistogramBuckets = 40;

void AppendMillis(std::string& out, std::int64_t micros) {
  if (micros < 0) {
    out += "null";
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, micros / 1000, micros % 1000);
  out += text;
}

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

void AppendField(std::string& out, const char* name) {
  if (out.back() != '{' && out.back() != '[') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void AppendTransaction(std::string& out, const Transaction& t) {
  out += '[';
  out += t.kind == TransactionKind::Registration ? '0' : '1';
  out += ',' + std::to_string(t.requestFrame) + ',';
  AppendMillis(out, t.requestMicros);
  out += ',' + std::to_string(t.lifetime) + ',' + std::to_string(t.retransmissions) + ',';
  AppendMillis(out, t.lastRetransmissionMicros);
  out += ',' + std::to_string(t.answerFrame) + ',';
  AppendMillis(out, t.answerMicros);
  out += ',' + std::to_string(t.code) + ',' + std::to_string(t.granted) + ',' + std::to_string(t.airlinkMask) + ',';
  out += t.timedOut ? '1' : '0';
  out += ']';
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
  AppendMillis(out, summary.sessions == 0 ? -1 : firstMicros);
  AppendField(out, "last_ms");
  AppendMillis(out, summary.sessions == 0 ? -1 : lastMicros);

  std::vector<std::pair<std::string, std::uint64_t>> rows = {
      {"sessions", summary.sessions},
      {"still open at the end of the capture", summary.openAtEnd},
      {"requests", summary.requests},
      {"requests retransmitted", summary.retransmittedRequests},
      {"requests unanswered", summary.unanswered},
      {"replies", summary.replies},
      {"replies and acknowledges answering no request captured", summary.unmatchedReplies},
      {"updates", summary.updates},
      {"acknowledges", summary.acknowledges},
      {"duplicated frames", summary.duplicates},
      {"frames in sessions", summary.framesInSessions},
  };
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
  AppendMillis(out, kHistogramBucketMicros);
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

ReportSpool::ReportSpool(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    throw qvanalyze::AnalyzerError("--report " + path + ": " + std::strerror(errno), qvanalyze::kExitUsageOrInput);
  }
}

ReportSpool::~ReportSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

void ReportSpool::SessionEnded(const Session& session, bool open) {
  if (!started_) {
    started_ = true;
    firstMicros_ = session.firstMicros;
    lastMicros_ = session.lastMicros;
  }
  firstMicros_ = std::min(firstMicros_, session.firstMicros);
  lastMicros_ = std::max(lastMicros_, session.lastMicros);

  std::string& out = line_;
  out.assign("{");
  AppendField(out, "n");
  out += std::to_string(session.number);
  AppendField(out, "p");
  out += session.protocol == Protocol::A11 ? "\"A11\"" : "\"MIP\"";
  AppendField(out, "s");
  AppendScriptString(out, StateName(session.state, session.protocol));
  AppendField(out, "o");
  out += open ? "true" : "false";
  AppendField(out, "f");
  AppendMillis(out, session.firstMicros);
  AppendField(out, "l");
  AppendMillis(out, session.lastMicros);
  AppendField(out, "pcf");
  AppendScriptString(out, AddressText(session.pcf));
  AppendField(out, "pdsn");
  AppendScriptString(out, AddressText(session.pdsn));
  AppendField(out, "psi");
  out += session.protocol == Protocol::A11 ? std::to_string(session.psi) : "null";
  AppendField(out, "sub");
  AppendScriptString(out, session.hasImsi || session.nai.empty() ? SubscriberOf(session) : std::string(session.Nai()));
  for (const auto& [name, value] : {std::pair{"req", session.requests}, std::pair{"rtx", session.retransmissions},
                                    std::pair{"un", session.unanswered}, std::pair{"dup", session.duplicates},
                                    std::pair{"upd", session.updates}, std::pair{"ack", session.acknowledges},
                                    std::pair{"rr", session.reregistrations}}) {
    AppendField(out, name);
    out += std::to_string(value);
  }
  AppendField(out, "codes");
  AppendScriptString(out, CodesText(session));
  AppendField(out, "rt");
  out += '[';
  AppendMillis(out, session.minResponse);
  out += ',';
  AppendMillis(out, session.MedianResponse());
  out += ',';
  AppendMillis(out, session.maxResponse);
  out += ']';
  AppendField(out, "link");
  AppendScriptString(out, LinksText(session));
  AppendField(out, "t");
  out += '[';
  for (const Transaction& transaction : session.transactions) {
    if (out.back() != '[') out += ',';
    AppendTransaction(out, transaction);
  }
  out += "]},\n";
  std::fwrite(out.data(), 1, out.size(), spool_.Get());
}

void ReportSpool::Write(const SessionSummary& summary) {
  const std::string_view page = ReportPage();
  const auto section = [&](std::string_view from, std::string_view to) {
    const std::size_t start = from.empty() ? 0 : page.find(from) + from.size();
    const std::size_t end = to.empty() ? page.size() : page.find(to);
    return page.substr(start, end - start);
  };
  const auto put = [&](std::string_view text) { std::fwrite(text.data(), 1, text.size(), file_); };
  put(section({}, kChartMarker));
  put(ChartLibrary());
  put(section(kChartMarker, kSummaryMarker));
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
  const bool failed = std::ferror(file_) != 0 || std::ferror(spool) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || closeFailed) {
    throw qvanalyze::AnalyzerError("--report " + path_ + ": cannot write the file", qvanalyze::kExitIncompleteInput);
  }
}

}  // namespace qvsessions
