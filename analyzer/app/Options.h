// The command line of qvo-analyze.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/metrics/MetricsSettings.h"
#include "analyzer/capture/CaptureWriter.h"
#include "analyzer/parse/Reassembly.h"
#include "analyzer/sessions/SessionLadder.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvanalyze {

// Messages at the level a logger writes by default, and above, are shown.
inline constexpr std::int32_t kDefaultLogThreshold = 40000;

struct Options {
  enum class Action { Analyze, Help, Version, ShowXml, PluginInfo, FieldsList };
  Action action = Action::Analyze;

  // CAPTURE... and -r FILE, in the order given: read one after the other
  // as one stream; empty with -i.
  std::vector<std::string> capturePaths;
  std::string interfaceName;   // -i
  unsigned captureBufferMiB = 2;  // -B: libpcap's default
  std::optional<std::string> filter;  // -f
  std::optional<std::string> displayFilter;  // -Y
  std::uint64_t maxDecodedFrames = 0;  // -c; 0 for no limit
  bool attributes = false;     // -a
  bool json = false;           // --json, -T json
  bool fields = false;         // -T fields
  // The --json or -T that chose the output format, as given ("-T text"),
  // and the first that chose another, to be refused; empty if none.
  std::string formatChoice;
  std::string otherFormatChoice;
  std::vector<std::string> fieldNames;    // -e, in order
  std::vector<std::string> fieldOptions;  // -E
  bool noText = false;         // --no-text
  bool statistics = false;     // --stats
  bool quiet = false;          // -q: no frame written, the summaries alone
  bool flushEachFrame = false;  // -l: the output flushed after every frame
  // -w: the frames shown written as captured; "-" for standard output.
  std::string writePath;
  std::optional<CaptureFileFormat> writeFormat;  // -F; the first of kCaptureFileFormats when not given
  bool printFrames = false;    // -P: printed as well as written
  std::string pluginPath;      // --plugin; empty for the default
  std::optional<std::int32_t> logThreshold;  // --log-level
  unsigned jobs = 1;           // -j; 0 for one per core
  // Sessions: the table, the JSON Lines file, the HTML report, the selection.
  bool sessions = false;                 // --sessions
  std::string sessionsJsonPath;          // --sessions-json
  std::string sessionsRowsPath;          // --sessions-rows
  std::string transactionsRowsPath;      // --transactions-rows
  std::string reportPath;                // --report
  qvsessions::LadderOptions ladder;      // --ladder, --ladder-limit, --ascii, --color
  std::vector<std::string> subscribers;  // --subscriber, repeatable
  std::vector<std::uint32_t> psis;       // --psi, repeatable
  std::int64_t replyTimeoutMicros = qvsessions::TrackerSettings::kDefaultReplyTimeoutMicros;  // --reply-timeout
  ReassemblyLimits reassembly;           // --fragment-memory, --fragment-timeout
  // Monitoring: the endpoint of the counters, how long it serves once a
  // file is read, the peers with series of their own; the JSON of the
  // run's summaries.
  std::optional<qvmetrics::ListenAddress> metrics;             // --metrics
  std::int64_t metricsLingerMicros = 0;                         // --metrics-linger
  std::size_t metricsPeers = qvmetrics::kDefaultNamedPeers;     // --metrics-peers
  std::string summaryJsonPath;                                  // --summary-json
  // -d udp.port==PORT,PROTOCOL: (PORT, the protocol's port), repeatable.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> decodeAs;
};

// Throws AnalyzerError (exit status 2) with a one-line cause.
Options ParseOptions(int argc, char** argv);

std::string UsageText();

}  // namespace qvanalyze
