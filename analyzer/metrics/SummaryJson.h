// --summary-json: the run's summaries as one JSON document, written at the
// end of the run for scripts that would otherwise read the text:
//
//   {"statistics": {...}, "counters": {...}, "sessions": {...}}
//
// "statistics" holds what --stats counts, "counters" the monitoring
// counters, family by family, as GET /metrics serves them at that moment,
// "sessions" the totals of the summary below --sessions' table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <prometheus/metric_family.h>

#include "analyzer/sessions/SessionSummary.h"
#include "analyzer/statistics/Statistics.h"

namespace qvmetrics {

std::string SummaryDocument(const qvanalyze::Statistics& statistics,
                            const std::vector<prometheus::MetricFamily>& counters,
                            const qvsessions::SessionSummary& sessions);

// The file, opened when the run starts so that one that cannot be written
// stops it before anything is read.
class SummaryFile {
 public:
  // Throws AnalyzerError (status 2) naming the file.
  explicit SummaryFile(const std::string& path);
  ~SummaryFile();
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;

  // Throws AnalyzerError (status 1) when it cannot be written whole.
  void Write(const std::string& document);

 private:
  std::string path_;
  std::FILE* file_;
};

}  // namespace qvmetrics
