#include "analyzer/sessions/SessionsTap.h"

#include <algorithm>
#include <cinttypes>
#include <exception>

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
  if (options.trackerThread && !options.Selects()) thread_ = std::make_unique<TrackerThread>(tracker_, options.ringBytes);
}

SessionsTap::~SessionsTap() = default;

std::unique_ptr<qvanalyze::FrameTapRecord> SessionsTap::NewRecord() const {
  return std::make_unique<SessionFrameRecord>();
}

std::unique_ptr<qvanalyze::FrameValueSink> SessionsTap::NewValueSink() const { return condenser_.NewValueSink(); }

void SessionsTap::Condense(const qvanalyze::DecodedFrame& frame, qvanalyze::FrameTapRecord& record) const {
  condenser_.Condense(frame, static_cast<SessionFrameRecord&>(record).frame);
}

// The record, condensed where the processor's cache holds it, goes into the
// ring by whole lines: condensed there, field by field, the stores into
// memory the tracker thread read last held up the decoding.
bool SessionsTap::Accept(const qvanalyze::FrameTapRecord& record) {
  const SessionFrame& frame = static_cast<const SessionFrameRecord&>(record).frame;
  if (thread_) {
    thread_->Hand(frame);
    return true;
  }
  const FrameVerdict verdict = tracker_.Feed(frame);
  if (!options_.Selects()) return true;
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
  // The files are completed even so, as when the tracker throws on this
  // thread; the thread's error is the one the run ends with.
  std::exception_ptr failure;
  if (thread_) {
    try {
      thread_->Finish();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  tracker_.Finish();
  if (json_) json_->Close();
  if (report_) report_->Write(tracker_.Summary());
  if (failure) std::rethrow_exception(failure);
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
