/*
 * Turns decoded frames into session output in two stages. Lanes condense each frame into a note,
 * and InOrder then feeds the notes to one tracker, either directly or through a tracker thread.
 * The tracker hands ended sessions to the sinks that the options called for. Finish has to run
 * before the table, the ladders or the totals are complete, since it ends the sessions still open.
 */
#include "analyzer/sessions/SessionsObserver.h"

#include <algorithm>
#include <cinttypes>
#include <exception>

#include "analyzer/sessions/SessionReport.h"
#include "analyzer/sessions/SessionRows.h"
#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionText.h"

namespace qvsessions {

namespace {

struct SessionFrameNote final : qvanalyze::FrameNote {
  SessionFrame frame;
};

// Condenses each frame into its note: from the attributes recorded, or
// from the values the decoder gave this lane's sink.
class SessionsLane final : public qvanalyze::ObserverLane {
 public:
  explicit SessionsLane(const FrameCondenser& condenser) : condenser_(condenser), taken_(condenser) {}

  qvanalyze::FrameValueSink* ValueSink() noexcept override { return &taken_; }

  bool See(const qvanalyze::DecodedFrame& frame, qvanalyze::FrameNote* note) override {
    // The cast is unchecked: it holds because NewNote makes every note a SessionFrameNote, and the
    // two must change together.
    SessionFrame& condensed = static_cast<SessionFrameNote*>(note)->frame;
    if (frame.decoded->sink != nullptr) {
      condenser_.Condense(frame, condensed);
    } else {
      taken_.Condense(frame, condensed);
    }
    return true;
  }

 private:
  // Borrowed from the observer that made the lane, so a lane must not outlive it.
  const FrameCondenser& condenser_;
  CondensingSink taken_;
};

}  // namespace

// The tracker keeps plain pointers to the selection and the sinks, which this object owns. An
// output not asked for leaves its pointer null, which the later methods test.
SessionsObserver::SessionsObserver(const SessionOptions& options)
    : options_(options),
      selection_(options.subscribers, options.psis),
      tracker_(TrackerSettings{options.replyTimeoutMicros, options.Selects() ? &selection_ : nullptr}) {
  if (!options.jsonPath.empty()) {
    json_ = std::make_unique<LinesSink>("--sessions-json", options.jsonPath, AppendSessionJson);
    tracker_.AddSink(*json_);
  }
  if (!options.rowsPath.empty()) {
    rows_ = std::make_unique<LinesSink>("--sessions-rows", options.rowsPath, AppendSessionRow);
    tracker_.AddSink(*rows_);
  }
  if (!options.transactionRowsPath.empty()) {
    transactionRows_ = std::make_unique<LinesSink>("--transactions-rows", options.transactionRowsPath, AppendTransactionRows);
    tracker_.AddSink(*transactionRows_);
  }
  if (!options.reportPath.empty()) {
    report_ = std::make_unique<ReportSpool>(options.reportPath, options.report);
    tracker_.AddSink(*report_);
  }
  if (options.table) {
    table_ = std::make_unique<TableSpool>();
    tracker_.AddSink(*table_);
  }
  if (options.ladder.enabled) {
    ladder_ = std::make_unique<LadderSink>(options.ladder.limit);
    tracker_.AddSink(*ladder_);
  }
  if (options.events != nullptr) tracker_.SetEvents(*options.events);
  // Made last, once the sinks and events are set on the tracker it drives. A selection rules it
  // out even when trackerThread is set: with one PSI given, InOrder needs each verdict before it
  // can return.
  if (options.trackerThread && !options.Selects()) thread_ = std::make_unique<TrackerThread>(tracker_, options.ringBytes);
}

// Defined here because the header only forward-declares the sink types, and unique_ptr needs them
// complete to delete them.
SessionsObserver::~SessionsObserver() = default;

std::unique_ptr<qvanalyze::ObserverLane> SessionsObserver::NewLane() const {
  return std::make_unique<SessionsLane>(condenser_);
}

std::unique_ptr<qvanalyze::FrameNote> SessionsObserver::NewNote() const { return std::make_unique<SessionFrameNote>(); }

// Each frame goes to the tracker thread, or is correlated here when the
// frames shown depend on the sessions selected.
bool SessionsObserver::InOrder(const qvanalyze::FrameNote& note) {
  const SessionFrame& frame = static_cast<const SessionFrameNote&>(note).frame;
  if (thread_) {
    thread_->Push(frame);
    return true;
  }
  const FrameVerdict verdict = tracker_.Feed(frame);
  if (!options_.Selects()) return true;
  // The verdict's session is valid only until the next Feed, so it is read at once. Under a
  // selection, a frame in no session is held back too.
  return verdict.session != nullptr && verdict.session->selected;
}

void SessionsObserver::Finish() {
  if (finished_) return;
  // Set before the work, so that a second call does nothing even when the first one threw.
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
  // Must follow the thread's Finish, and precede the closing of the files: it still passes open
  // sessions to the sinks and settles the totals the report takes.
  tracker_.Finish();
  if (json_) json_->Close();
  if (rows_) rows_->Close();
  if (transactionRows_) transactionRows_->Close();
  if (report_) report_->Write(tracker_.Summary());
  if (failure) std::rethrow_exception(failure);
}

void SessionsObserver::WriteTable(std::FILE* out) {
  if (!table_) return;
  const std::string heading = table_->Heading();
  std::fputs(heading.c_str(), out);
  table_->WriteRows(out);
  const std::string summary = SummaryReport(tracker_.Summary());
  std::fputs(summary.c_str(), out);
}

void SessionsObserver::WriteLadders(std::FILE* out) {
  if (ladder_) ladder_->Write(out, LadderStyleFor(out, options_.ladder));
}

}  // namespace qvsessions
