#include "analyzer/sessions/SessionsTap.h"

#include <algorithm>
#include <cinttypes>

#include "analyzer/sessions/SessionReport.h"
#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

struct SessionFrameRecord final : qvanalyze::FrameTapRecord {
  SessionFrame frame;
};

}  // namespace

SessionsTap::SessionsTap(const SessionOptions& options)
    : options_(options), tracker_(TrackerSettings{options.replyTimeoutMicros}) {
  if (!options.jsonPath.empty()) {
    json_ = std::make_unique<JsonLinesSink>(options.jsonPath);
    tracker_.AddSink(*json_);
  }
  if (!options.reportPath.empty()) {
    report_ = std::make_unique<ReportSpool>(options.reportPath);
    tracker_.AddSink(*report_);
  }
  if (options.table) {
    table_ = std::make_unique<TableSpool>();
    tracker_.AddSink(*table_);
  }
}

SessionsTap::~SessionsTap() = default;

std::unique_ptr<qvanalyze::FrameTapRecord> SessionsTap::NewRecord() const {
  return std::make_unique<SessionFrameRecord>();
}

void SessionsTap::Condense(const qvanalyze::FrameReport& frame, qvanalyze::FrameTapRecord& record) const {
  condenser_.Condense(frame, static_cast<SessionFrameRecord&>(record).frame);
}

bool SessionsTap::Accept(const qvanalyze::FrameTapRecord& record) {
  const FrameVerdict verdict = tracker_.Feed(static_cast<const SessionFrameRecord&>(record).frame);
  if (options_.subscribers.empty() && options_.psis.empty()) return true;
  return verdict.session != nullptr && Selected(*verdict.session);
}

bool SessionsTap::Selected(const Session& session) const {
  if (session.protocol == Protocol::A11 &&
      std::find(options_.psis.begin(), options_.psis.end(), session.psi) != options_.psis.end()) {
    return true;
  }
  for (const std::string& subscriber : options_.subscribers) {
    if (session.hasImsi && subscriber == SubscriberOf(session)) return true;
    if (!session.nai.empty() && subscriber == session.Nai()) return true;
  }
  return false;
}

void SessionsTap::Finish() {
  if (finished_) return;
  finished_ = true;
  tracker_.Finish();
  if (json_) json_->Close();
  if (report_) report_->Write(tracker_.Summary());
}

void SessionsTap::WriteTable(std::FILE* out) {
  if (!table_) return;
  const std::string heading = SessionTableHeading();
  std::fputs(heading.c_str(), out);
  table_->WriteRows(out);
  const std::string summary = SummaryReport(tracker_.Summary());
  std::fputs(summary.c_str(), out);
}

}  // namespace qvsessions
