#include "analyzer/metrics/SummaryJson.h"

#include <cerrno>
#include <cstring>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/metrics/Exposition.h"

namespace qvmetrics {

namespace {

constexpr char kOption[] = "--summary-json ";

std::string Cause() { return std::strerror(errno); }

}  // namespace

std::string SummaryDocument(const qvanalyze::Statistics& statistics,
                            const std::vector<prometheus::MetricFamily>& counters) {
  std::string out = "{\"statistics\":";
  statistics.AppendJson(out);
  out += ",\"counters\":";
  AppendCountersJson(out, counters);
  out += "}\n";
  return out;
}

SummaryFile::SummaryFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) throw qvanalyze::AnalyzerError(kOption + qvanalyze::OneLine(path) + ": " + Cause());
}

SummaryFile::~SummaryFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void SummaryFile::Write(const std::string& document) {
  const bool written = std::fwrite(document.data(), 1, document.size(), file_) == document.size();
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (!written || closed != 0) {
    throw qvanalyze::AnalyzerError(kOption + qvanalyze::OneLine(path_) + ": cannot write: " + Cause(),
                                   qvanalyze::kExitIncompleteInput);
  }
}

}  // namespace qvmetrics
