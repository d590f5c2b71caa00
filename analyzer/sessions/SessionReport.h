// --report: one self-contained HTML file. Sessions are spooled as they end
// (compact JSON, one a line, to a temporary file); at the end the page is
// written around them: the summary, its charts (Chart.js, compiled into the
// analyzer), the session table, and ladders drawn when a session is opened.
#pragma once

#include <string>

#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionSummary.h"

namespace qvsessions {

class ReportSpool final : public SessionSink {
 public:
  // Throws AnalyzerError (status 2) when the file cannot be created.
  explicit ReportSpool(const std::string& path);
  void SessionEnded(const Session& session, bool open) override;
  // Throws AnalyzerError when the file cannot be written.
  void Write(const SessionSummary& summary);

 private:
  OutputFile file_;
  TemporaryFile spool_;
  std::string line_;
  std::string scratch_;  // the text of a field's value
  bool started_ = false;
  std::int64_t firstMicros_ = 0;
  std::int64_t lastMicros_ = 0;
};

}  // namespace qvsessions
