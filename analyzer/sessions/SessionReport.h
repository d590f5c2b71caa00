// --report: one self-contained HTML file. Each session's fields go, as it
// ends, into compressed columns, and its transactions into compressed
// blocks of a few thousand sessions (ReportColumns.h); at the end the page
// is written around them: what it was made from, the summary, its charts
// (Chart.js, compiled into the analyzer), the session table, and the
// ladder of a session opened, whose block alone is read then.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analyzer/sessions/ReportContext.h"
#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

class ReportColumn;
class LadderBlocks;

class ReportSpool final : public SessionSink {
 public:
  // Throws AnalyzerError (status 2) when the file cannot be created.
  ReportSpool(const std::string& path, ReportContext context);
  ~ReportSpool() override;
  void SessionEnded(const Session& session, bool open) override;
  // Throws AnalyzerError when the file cannot be written.
  void Write(const SessionSummary& summary);

 private:
  OutputFile file_;
  ReportContext context_;
  // A column for each field of the report but the transactions, in the
  // fields' order.
  std::vector<std::unique_ptr<ReportColumn>> columns_;
  std::unique_ptr<LadderBlocks> ladders_;
  std::string scratch_;    // the text of a field's value
  std::string valueText_;  // the text of an address or of the codes
  std::string text_;       // a text as the page shows it
  std::uint64_t sessions_ = 0;
  std::int64_t firstMicros_ = 0;
  std::int64_t lastMicros_ = 0;
};

}  // namespace qvsessions
