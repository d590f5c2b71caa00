/*
 * Builds the summary document by appending JSON text to one string, and writes it to a file that
 * was opened beforehand. The statistics and the counters append their own objects, and the
 * sessions' object is put together here. Commas are placed by the helpers, which rely on what the
 * string already ends with.
 */
#include "analyzer/metrics/SummaryJson.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/metrics/Exposition.h"

namespace qvmetrics {

namespace {

constexpr char kOption[] = "--summary-json ";

std::string Cause() { return std::strerror(errno); }

void AppendCount(std::string& out, std::string_view name, std::uint64_t count) {
  // Only the first member after an opening brace goes without a comma, so `out` must not be empty.
  // After "{" come "a":1 and then ,"b":2.
  if (out.back() != '{') out += ',';
  qvanalyze::AppendJsonString(out, name);
  out += ':' + std::to_string(count);
}

// Milliseconds with three decimals, null for none.
void AppendMillis(std::string& out, std::string_view name, std::int64_t micros) {
  // The comma is unconditional: another member must come first, as "answered" does below.
  out += ',';
  qvanalyze::AppendJsonString(out, name);
  out += ':';
  // A negative time stands for no value; 1234 microseconds are 1.234 ms.
  if (micros < 0) {
    out += "null";
    return;
  }
  qvanalyze::AppendFixedPoint(out, static_cast<std::uint64_t>(micros), 3);
}

// The sessions' summary as --sessions shows it below the table: each row
// under its label.
void AppendSessions(std::string& out, const qvsessions::SessionSummary& summary) {
  out += '{';
  AppendCount(out, "sessions", summary.sessions);
  AppendCount(out, "still open at the end of the capture", summary.openAtEnd);
  out += ",\"states\":{";
  // Both protocols share one object, and the prefix keeps their keys apart where state names are
  // the same.
  for (const qvsessions::Protocol protocol : {qvsessions::Protocol::A11, qvsessions::Protocol::MobileIp}) {
    const auto& states = protocol == qvsessions::Protocol::A11 ? summary.a11States : summary.mobileIpStates;
    for (std::size_t state = 0; state < states.size(); ++state) {
      // States that no session was in are left out, so a reader of the JSON must take a missing
      // key as 0.
      if (states[state] == 0) continue;
      AppendCount(out,
                  std::string(protocol == qvsessions::Protocol::A11 ? "3GPP2 A11 " : "Mobile IP ") +
                      std::string(qvsessions::StateName(static_cast<qvsessions::SessionState>(state), protocol)),
                  states[state]);
    }
  }
  out += "},\"requests_and_answers\":{";
  for (const qvsessions::SummaryCount& counted : qvsessions::RequestAndAnswerCounts()) {
    AppendCount(out, counted.label, summary.*counted.count);
  }
  out += "},\"response_times_ms\":{";
  AppendCount(out, "answered", summary.responseTimes.Count());
  for (const auto& [label, percent] : {std::pair{"50%", 50.0}, std::pair{"90%", 90.0}, std::pair{"99%", 99.0}}) {
    AppendMillis(out, label, summary.responseTimes.Percentile(percent));
  }
  AppendMillis(out, "max", summary.responseTimes.Max());
  // Closes the response times and then the sessions' object.
  out += "}}";
}

}  // namespace

std::string SummaryDocument(const qvanalyze::Statistics& statistics,
                            const std::vector<prometheus::MetricFamily>& counters,
                            const qvsessions::SessionSummary& sessions) {
  std::string out = "{\"statistics\":";
  statistics.AppendJson(out);
  out += ",\"counters\":";
  AppendCountersJson(out, counters);
  out += ",\"sessions\":";
  AppendSessions(out, sessions);
  out += "}\n";
  return out;
}

// Mode "w" empties an existing file at once, so its old content is gone even if the run later
// stops before Write.
SummaryFile::SummaryFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) throw qvanalyze::AnalyzerError(kOption + path + ": " + Cause());
}

SummaryFile::~SummaryFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void SummaryFile::Write(const std::string& document) {
  // A short write does not return yet: the file is closed first, whatever happened.
  const bool written = std::fwrite(document.data(), 1, document.size(), file_) == document.size();
  // fclose flushes what is still buffered, so an error such as a full disk may show only here.
  const int closed = std::fclose(file_);
  // The stream is gone even when fclose fails. Null keeps the destructor from closing it again,
  // and it also means that Write can be called only once.
  file_ = nullptr;
  if (!written || closed != 0) {
    throw qvanalyze::AnalyzerError(kOption + path_ + ": cannot write: " + Cause(),
                                   qvanalyze::kExitIncompleteInput);
  }
}

}  // namespace qvmetrics
