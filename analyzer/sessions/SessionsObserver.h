// The sessions feature of qvo-analyze: an observer whose lanes condense
// every decoded frame into what the sessions read of it, and whose part in
// capture order correlates the frames into sessions, writes the sessions as
// they end (JSON Lines, the rows for a column database, the report's data, the table's rows); with a
// selection by subscriber or PSI, of the sessions selected only, whose
// frames alone it lets through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/pipeline/FrameObserver.h"
#include "analyzer/sessions/FrameCondenser.h"
#include "analyzer/sessions/SessionLadder.h"
#include "analyzer/sessions/SessionSelection.h"
#include "analyzer/sessions/ReportContext.h"
#include "analyzer/sessions/SessionTracker.h"
#include "analyzer/sessions/TrackerThread.h"

namespace qvsessions {

struct SessionOptions {
  bool table = false;                    // --sessions
  std::string jsonPath;                  // --sessions-json
  std::string rowsPath;                  // --sessions-rows
  std::string transactionRowsPath;       // --transactions-rows
  std::string reportPath;                // --report
  LadderOptions ladder;                  // --ladder
  ReportContext report;                  // what the report says of how it was made
  std::vector<std::string> subscribers;  // --subscriber, as CheckSubscriber accepts them
  std::vector<std::uint32_t> psis;       // --psi
  std::int64_t replyTimeoutMicros = TrackerSettings::kDefaultReplyTimeoutMicros;
  // Correlate on a thread of its own when no frame is selected, the output
  // not waiting for it; what the frames in between may take.
  bool trackerThread = false;
  std::size_t ringBytes = TrackerThread::kDefaultRingBytes;
  // Told what the tracker sees (the monitoring counters); tracking runs
  // for it alone, writing nothing, when no other option asks for it.
  TrackerEvents* events = nullptr;

  bool Selects() const noexcept { return !subscribers.empty() || !psis.empty(); }

  bool Enabled() const noexcept {
    return table || !jsonPath.empty() || !rowsPath.empty() || !transactionRowsPath.empty() || !reportPath.empty() ||
           ladder.enabled || Selects() || events != nullptr;
  }
};

class TableSpool;
class ReportSpool;
class LinesSink;

class SessionsObserver final : public qvanalyze::FrameObserver {
 public:
  // Opens the output files; throws AnalyzerError (status 2) naming one that cannot be.
  explicit SessionsObserver(const SessionOptions& options);
  ~SessionsObserver() override;

  // The attributes, which a lane can take as they are decoded.
  qvanalyze::FrameReads Reads() const override { return {.attributes = true}; }
  std::unique_ptr<qvanalyze::ObserverLane> NewLane() const override;
  std::unique_ptr<qvanalyze::FrameNote> NewNote() const override;
  bool InOrder(const qvanalyze::FrameNote& note) override;

  // At the end of the run: every frame accepted correlated, the open
  // sessions written out, the files completed. Throws AnalyzerError when
  // one cannot be written, and what the tracker thread threw.
  void Finish();
  // The totals over the sessions, complete once Finish has run.
  const SessionSummary& Summary() const noexcept { return tracker_.Summary(); }
  // The table and the summary, with --sessions.
  void WriteTable(std::FILE* out);
  // The ladders, with --ladder, drawn for `out`.
  void WriteLadders(std::FILE* out);

 private:
  SessionOptions options_;
  FrameCondenser condenser_;
  SessionSelection selection_;
  SessionTracker tracker_;
  std::unique_ptr<TableSpool> table_;
  std::unique_ptr<LinesSink> json_;
  std::unique_ptr<LinesSink> rows_;
  std::unique_ptr<LinesSink> transactionRows_;
  std::unique_ptr<ReportSpool> report_;
  std::unique_ptr<LadderSink> ladder_;
  // Last, so that it is joined before the tracker and its sinks go.
  std::unique_ptr<TrackerThread> thread_;
  bool finished_ = false;
};

}  // namespace qvsessions
