// qvo-analyze: decodes the Mobile IP and A11 signalling of a capture file or
// of live traffic with the protocol-decoder plug-in, as the host does.
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "analyzer/app/Options.h"
#include "analyzer/app/OutputGuard.h"
#include "analyzer/app/ProgressLine.h"
#include "analyzer/pipeline/Analysis.h"
#include "analyzer/pipeline/ReadAndParse.h"
#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/pipeline/ParallelAnalysis.h"
#include "analyzer/plugin/PluginVersionBlock.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/fields/FieldsWriter.h"
#include "analyzer/filter/DisplayFilter.h"
#include "analyzer/logservice/LoggingService.h"
#include "analyzer/metrics/RunMetrics.h"
#include "analyzer/metrics/MetricsServer.h"
#include "analyzer/metrics/SummaryJson.h"
#include "analyzer/sessions/SessionsObserver.h"

namespace qvanalyze {

namespace {

constexpr const char kPluginFileName[] = "Qvp_RFC_3344_MIP.so";

// What the signal handler reaches: the flag the decode loop tests between
// frames, the signal that set it, and the source whose wait for live
// traffic it must end.
std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_stopSignal{0};
std::atomic<CaptureSource*> g_interruptibleSource{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<CaptureSource*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void RequestStop(int signalNumber) {
  g_stopSignal.store(signalNumber, std::memory_order_relaxed);
  g_stopRequested.store(true, std::memory_order_relaxed);
  if (CaptureSource* source = g_interruptibleSource.load()) source->Interrupt();
}

// A file whose reading a signal cut short exits as the shell shows a
// process that signal ended, 128 + its number (130 for SIGINT, 143 for
// SIGTERM), so that a partial run does not look complete; a live capture
// ends by a signal, as tcpdump's does, and exits 0.
int ExitStatusAfterReading(bool live) noexcept {
  constexpr int kSignalExitBase = 128;
  const int stopSignal = g_stopSignal.load(std::memory_order_relaxed);
  return live || stopSignal == 0 ? kExitSuccess : kSignalExitBase + stopSignal;
}

// Makes `source` interruptible by the signal handler while it lives.
class InterruptibleSource {
 public:
  // A stop asked before is passed on: a live capture ends only so.
  explicit InterruptibleSource(CaptureSource& source) noexcept {
    g_interruptibleSource.store(&source);
    if (g_stopRequested.load()) source.Interrupt();
  }
  ~InterruptibleSource() { g_interruptibleSource.store(nullptr); }
  InterruptibleSource(const InterruptibleSource&) = delete;
  InterruptibleSource& operator=(const InterruptibleSource&) = delete;
};

// `completesFiles`: the run writes files of its own, which a standard
// output closed early (a pager quit, head) must not leave unwritten: the
// writes to it then fail instead of ending the process.
void InstallStopHandlers(bool completesFiles) {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  // Writes to a slow pipe go on; the wait for live traffic ends anyway, as
  // the handler breaks libpcap's loop and poll is never restarted.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (completesFiles) std::signal(SIGPIPE, SIG_IGN);
}

// Serves the final counters for `micros` more, or until a signal asks the
// run to stop.
void Linger(std::int64_t micros) {
  constexpr auto kStep = std::chrono::milliseconds(50);
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (!g_stopRequested.load(std::memory_order_relaxed)) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
  }
}

// The plug-in built beside the analyzer, or the installed one: the
// analyzer in bin/, its plug-in and libraries in lib/qvo-analyze/.
std::string DefaultPluginPath() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kPluginFileName;
  const std::filesystem::path directory = executable.parent_path();
  const std::filesystem::path candidates[] = {
      directory / kPluginFileName,
      directory / ".." / "lib" / "qvo-analyze" / kPluginFileName,
  };
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  return candidates[0].string();
}

void PrintVersion() {
  std::printf("qvo-analyze %s\n%s\n", QV_ANALYZER_VERSION, pcap_lib_version());
}

void PrintPluginInfo(const std::string& pluginPath) {
  std::string out;
  for (const std::string& entry : ReadPluginVersionBlock(pluginPath)) out += OneLine(entry) + '\n';
  std::fputs(out.c_str(), stdout);
}

OutputFormat FormatOf(const Options& options) {
  if (options.json) return OutputFormat::JsonLines;
  return options.attributes ? OutputFormat::TextWithAttributes : OutputFormat::Text;
}

// The frames went through `out`, the summaries straight to stdout.
void FinishOutput(const StdioOutput& out) {
  const bool flushed = std::fflush(stdout) == 0;
  const int cause = out.WriteError() != 0 ? out.WriteError() : errno != 0 ? errno : EIO;
  if (!flushed || std::ferror(stdout)) {
    throw AnalyzerError(std::string("cannot write the output: ") + std::strerror(cause), kExitIncompleteInput);
  }
}

// A message on one line: printable UTF-8 (a file name's) as it is, control
// bytes escaped.
std::string MessageLine(const char* message) {
  std::string line;
  AppendUtf8Line(line, message);
  return line;
}

// When the report says it was made: SOURCE_DATE_EPOCH's seconds where it is
// set, as reproducible builds take it, so that the same run makes the same
// page; else now.
std::int64_t ReportSeconds() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  // At most 18 digits: a number of seconds that fits.
  constexpr std::size_t kLongest = 18;
  const std::string_view digits = epoch;
  if (digits.empty() || digits.size() > kLongest ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw AnalyzerError("SOURCE_DATE_EPOCH " + std::string(digits) + ": not a number of seconds");
  }
  std::int64_t seconds = 0;
  for (const char digit : digits) seconds = seconds * 10 + (digit - '0');
  return seconds;
}

qvsessions::SessionOptions SessionOptionsOf(const Options& options, const std::vector<std::string>& arguments,
                                            const CaptureSource& source) {
  qvsessions::SessionOptions sessions;
  sessions.table = options.sessions;
  sessions.jsonPath = options.sessionsJsonPath;
  sessions.rowsPath = options.sessionsRowsPath;
  sessions.transactionRowsPath = options.transactionsRowsPath;
  sessions.reportPath = options.reportPath;
  sessions.ladder = options.ladder;
  if (!options.reportPath.empty()) {
    sessions.report = {.captures = options.capturePaths,
                       .interfaceName = options.interfaceName,
                       .version = QV_ANALYZER_VERSION,
                       .arguments = arguments,
                       .madeSeconds = ReportSeconds()};
  }
  sessions.subscribers = options.subscribers;
  sessions.psis = options.psis;
  sessions.replyTimeoutMicros = options.replyTimeoutMicros;
  // A live capture's sessions, and those of a pipe, which may come as
  // slowly, are correlated frame by frame as they come, for the counters
  // served meanwhile; a regular file's in batches beside the output.
  sessions.trackerThread = !source.IsLive() && source.Position().has_value();
  return sessions;
}

// Whether the frames go to a capture file alone, nothing printed of them.
bool WritesCaptureAlone(const Options& options) { return !options.writePath.empty() && !options.printFrames; }

// Whether standard output carries the capture (-w -), which leaves the
// statistics and the session table to stderr.
bool WritesCaptureToStandardOutput(const Options& options) { return options.writePath == "-"; }

// How the frames are written: not at all, reading nothing of them (-q, or
// a capture file alone); fields for scripts, read from the attributes with
// no text built for them; or the text and JSON forms.
FrameWriting WritingOf(const Options& options, const FieldsFormat& fieldsFormat) {
  if (options.quiet || WritesCaptureAlone(options)) return NoWriting();
  if (!options.fields) return StandardWriting(FormatOf(options), !options.noText);
  FrameWriting writing;
  writing.reads.attributes = true;
  writing.makeWriter = [&fieldsFormat](OutputStream& stream) { return MakeFieldsWriter(fieldsFormat, stream); };
  return writing;
}

int Analyze(const Options& options, const std::vector<std::string>& arguments, const PluginLibrary& plugin,
            const PortBindings& bindings, ProgressLine& progress, const DisplayFilter* displayFilter,
            const FieldsFormat& fieldsFormat) {
  const bool live = !options.interfaceName.empty();
  // A signal from here on ends the run as its end would: before the
  // endpoint serves, so that a client told it is up may stop the run, and
  // before a pipe's first bytes are awaited.
  InstallStopHandlers(!OutputFilesOf(options).empty());
  // The counters and their endpoint first: opening a pipe waits for its
  // first bytes, and the endpoint serves meanwhile.
  std::unique_ptr<qvmetrics::RunMetrics> metrics;
  if (options.metrics || !options.summaryJsonPath.empty()) {
    metrics = std::make_unique<qvmetrics::RunMetrics>(options.metricsPeers);
  }
  // Destroyed before the counters it serves.
  std::unique_ptr<qvmetrics::MetricsServer> server;
  if (options.metrics) {
    server = std::make_unique<qvmetrics::MetricsServer>(*options.metrics, metrics->Families());
    std::fprintf(stderr, "qvo-analyze: serving the counters on %s\n", server->Url().c_str());
  }
  std::optional<CaptureSource> opened;
  try {
    opened.emplace(live ? CaptureSource::OpenLive(options.interfaceName, static_cast<int>(options.captureBufferMiB << 20))
                        : CaptureSource::OpenFiles(options.capturePaths, &g_stopRequested));
  } catch (const AnalyzerError&) {
    // A pipe stopped before its capture's head came is no error of its.
    if (g_stopRequested.load(std::memory_order_relaxed)) return ExitStatusAfterReading(live);
    throw;
  }
  CaptureSource& source = *opened;
  if (options.filter) source.SetFilter(*options.filter);

  Pipeline pipeline(plugin, bindings, WritingOf(options, fieldsFormat));
  // The observers, in the order they see a frame: the sessions see those
  // the display filter hides too, and tell the monitoring counters of
  // every frame and session.
  qvsessions::SessionOptions sessionOptions = SessionOptionsOf(options, arguments, source);
  if (metrics) sessionOptions.events = metrics.get();
  std::unique_ptr<qvsessions::SessionsObserver> sessions;
  if (sessionOptions.Enabled()) {
    sessions = std::make_unique<qvsessions::SessionsObserver>(sessionOptions);
    pipeline.observers.push_back(sessions.get());
  }
  std::unique_ptr<DisplayFilterObserver> filter;
  if (displayFilter != nullptr) {
    filter = std::make_unique<DisplayFilterObserver>(*displayFilter);
    pipeline.observers.push_back(filter.get());
  }
  std::unique_ptr<qvmetrics::SummaryFile> summary;
  if (!options.summaryJsonPath.empty()) summary = std::make_unique<qvmetrics::SummaryFile>(options.summaryJsonPath);
  // A datagram written as captured is written as its fragments.
  Reassembler reassembler(options.reassembly,
                          options.writePath.empty() ? FragmentFrames::Dropped : FragmentFrames::Kept);
  pipeline.reassembly = &reassembler;
  std::unique_ptr<CaptureWriter> capture;
  if (!options.writePath.empty()) {
    const CaptureWriterSettings settings{options.writeFormat.value_or(kCaptureFileFormats[0].format),
                                         source.DataLinkType(), live};
    capture = CaptureWriter::Open(options.writePath, settings);
    pipeline.capture = capture.get();
  }
  pipeline.maxDecodedFrames = options.maxDecodedFrames;
  pipeline.reading.stopRequested = &g_stopRequested;
  pipeline.reading.progress = [&progress](const ReadPosition& position, std::uint64_t framesRead) {
    progress.Update(position, framesRead);
  };

  // A file's output is written in large blocks; a live capture's is flushed
  // after every frame.
  StdioOutput out(stdout, live || options.flushEachFrame);
  if (options.fields) out.Write(FieldsHeader(fieldsFormat));
  // The counts of values are for the report and the summary only.
  Statistics statistics(options.statistics || summary != nullptr);
  if (displayFilter != nullptr) statistics.ReportDisplayFilter();
  // The reading's counts are sampled as it goes, for the endpoint: for live
  // traffic and from pipes at every frame (a live capture's drops at most
  // every quarter second), from a regular file every few thousand frames.
  if (server) {
    pipeline.reading.beat = [&] { metrics->Beat(statistics, source); };
    if (live || !source.Position()) pipeline.reading.framesBetweenBeats = 1;
  }

  const InterruptibleSource interruptible(source);
  if (live) {
    std::fprintf(stderr, "qvo-analyze: listening on %s, link type %s\n",
                 OneLine(options.interfaceName).c_str(), source.DataLinkDescription().c_str());
  }

  const auto finish = [&] {
    out.Flush();
    progress.Clear();
    reassembler.Finish();
    statistics.SetReassembly(reassembler.Counters());
    if (options.filter && !live) {
      if (const auto advice = TaggedFramesFilterAdvice(statistics, *options.filter)) {
        std::fprintf(stderr, "qvo-analyze: %s\n", advice->c_str());
      }
    }
    if (filter && filter->FramesAtMatchLimit() != 0) {
      statistics.SetFramesAtMatchLimit(filter->FramesAtMatchLimit());
      std::fprintf(stderr,
                   "qvo-analyze: -Y: a regular expression reached PCRE2's match limit on %" PRIu64
                   " frames, which it counted as not matching\n",
                   filter->FramesAtMatchLimit());
    }
    // The sessions complete, and tell the counters the last frames and
    // sessions, before the counters are shown.
    if (sessions) sessions->Finish();
    if (metrics) metrics->Finish(statistics, source);
    // Beside frames a script reads (JSON, fields, a capture), the
    // summaries go to stderr.
    std::FILE* summariesOut = options.json || options.fields || WritesCaptureToStandardOutput(options) ? stderr : stdout;
    if (options.statistics) {
      std::string report = statistics.Report();
      if (metrics) report += qvmetrics::CountersReport(metrics->Families()->Collect());
      std::fputs(report.c_str(), summariesOut);
    }
    if (sessions) {
      sessions->WriteTable(summariesOut);
      sessions->WriteLadders(summariesOut);
    }
    if (summary) {
      summary->Write(qvmetrics::SummaryDocument(statistics, metrics->Families()->Collect(), sessions->Summary()));
    }
    if (capture) capture->Finish();
    FinishOutput(out);
  };
  try {
    // Live traffic is shown frame by frame as it comes, so it is decoded on
    // this thread whatever -j says.
    RunParallelAnalysis(source, pipeline, live ? 1 : WorkersFor(options.jobs), out, statistics);
  } catch (...) {
    // The run's own error is the one reported; one that finishing meets
    // after it (a closed output, say) is not.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
  // As the reading ended, whatever signal ends the lingering.
  const int status = ExitStatusAfterReading(live);
  if (server) Linger(options.metricsLingerMicros);
  return status;
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::Help: std::fputs(UsageText().c_str(), stdout); return kExitSuccess;
    case Options::Action::Version: PrintVersion(); return kExitSuccess;
    default: break;
  }
  const FieldCatalogue catalogue;
  if (options.action == Options::Action::FieldsList) {
    std::fputs(catalogue.ListText().c_str(), stdout);
    return kExitSuccess;
  }
  // Compiled before anything is loaded or read, so that a bad expression
  // stops the run at once.
  std::unique_ptr<DisplayFilter> displayFilter;
  if (options.displayFilter) displayFilter = std::make_unique<DisplayFilter>(*options.displayFilter, catalogue);
  FieldsFormat fieldsFormat;
  if (options.fields) {
    fieldsFormat.fields = ResolveFields(options.fieldNames, catalogue);
    for (const std::string& option : options.fieldOptions) ApplyFieldsOption(fieldsFormat, option);
  }
  // Before any output is opened, so that a refused one is left as it was.
  RefuseOutputsOverInputs(OutputFilesOf(options), options.capturePaths);
  // A capture's bytes are the wire's: none reaches a terminal.
  if (WritesCaptureToStandardOutput(options) && options.action == Options::Action::Analyze &&
      isatty(STDOUT_FILENO) != 0) {
    throw AnalyzerError("-w -: standard output is a terminal; refusing to write a capture to it");
  }
  const std::string pluginPath = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
  if (options.action == Options::Action::PluginInfo) {
    PrintPluginInfo(pluginPath);
    return kExitSuccess;
  }

  // The progress line shares stderr with the log, which writes through it.
  ProgressLine progress(options.action == Options::Action::Analyze && options.interfaceName.empty() &&
                        ProgressLine::WantedForThisTerminal());
  // The plug-in connects to the logging service on its first call, so the
  // service is registered first and outlives the library.
  std::unique_ptr<qvo_log::LoggingServiceRegistration> logging;
  try {
    logging = std::make_unique<qvo_log::LoggingServiceRegistration>(
        [&progress](std::string_view line) { return progress.WriteLine(line); },
        options.logThreshold.value_or(kDefaultLogThreshold));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qvo-analyze: decoding without the plug-in's log: %s\n", error.what());
  }
  const PluginLibrary plugin(pluginPath);
  const std::string document = plugin.XmlConfig();
  if (options.action == Options::Action::ShowXml) {
    std::fputs(document.c_str(), stdout);
    if (!document.empty() && document.back() != '\n') std::fputc('\n', stdout);
    return kExitSuccess;
  }
  PortBindings bindings = PortBindings::FromXmlConfig(document, "plug-in " + pluginPath);
  for (const auto& [port, protocolPort] : options.decodeAs) bindings.DecodeAs(port, protocolPort);
  return Analyze(options, std::vector<std::string>(argv + 1, argv + argc), plugin, bindings, progress,
                 displayFilter.get(), fieldsFormat);
}

}  // namespace

}  // namespace qvanalyze

int main(int argc, char** argv) {
  try {
    return qvanalyze::Run(argc, argv);
  } catch (const qvanalyze::FilterError& error) {
    std::fflush(stdout);
    std::fputs(qvanalyze::FormatFilterError("qvo-analyze: -Y ", error.Expression(), error).c_str(), stderr);
    return error.ExitStatus();
  } catch (const qvanalyze::AnalyzerError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qvo-analyze: %s\n", qvanalyze::MessageLine(error.what()).c_str());
    return error.ExitStatus();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qvo-analyze: %s\n", qvanalyze::MessageLine(error.what()).c_str());
    return qvanalyze::kExitIncompleteInput;
  }
}
