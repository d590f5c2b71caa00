#include "analyzer/app/Options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/pipeline/ParallelAnalysis.h"
#include "analyzer/sessions/SessionSelection.h"

namespace qvanalyze {

namespace {

// More threads than this would only wait on one another.
constexpr unsigned kMostJobs = 256;
// -B: the most MiB whose bytes fit the int libpcap takes.
constexpr unsigned kMostCaptureBufferMiB = 2047;

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Seconds as microseconds: decimal digits, with a point or not ("5",
// "0.25", ".5") and an exponent or not ("1e3", "2.5e-1"), a whole number of
// microseconds from one up to 10^9 seconds.
constexpr std::uint64_t kMostSeconds = 1000000000;

bool ParseSeconds(std::string_view text, std::int64_t& micros) {
  constexpr std::uint64_t kMostMicros = kMostSeconds * 1000000;
  int exponent = 0;
  if (const std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view power = text.substr(e + 1);
    if (power.starts_with('+')) power.remove_prefix(1);
    if (!ParseNumber(power, exponent) || exponent < -30 || exponent > 30) return false;
    text = text.substr(0, e);
  }
  const std::size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  if (point != std::string_view::npos) {
    digits += text.substr(point + 1);
    exponent -= static_cast<int>(text.size() - point - 1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  digits.erase(0, digits.find_first_not_of('0'));
  exponent += 6;
  // Zeros at the end pay for a point past the microseconds.
  while (exponent < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (digits.empty() || exponent < 0 || digits.size() + static_cast<std::size_t>(exponent) > 16) return false;
  digits.append(static_cast<std::size_t>(exponent), '0');
  std::uint64_t value = 0;
  if (!ParseNumber(digits, value) || value > kMostMicros) return false;
  micros = static_cast<std::int64_t>(value);
  return true;
}

// The refusal of what ParseSeconds does not read.
AnalyzerError NotSeconds(const char* option, const char* argument) {
  return AnalyzerError(std::string(option) + " " + argument + ": not a number of seconds from 0.000001 to " +
                       std::to_string(kMostSeconds) + ", in whole microseconds");
}

// The protocols -d names, as tshark names them, and the port the plug-in
// decodes each on.
struct DecodeAsProtocol {
  const char* name;
  std::uint16_t port;
};

constexpr DecodeAsProtocol kDecodeAsProtocols[] = {{"a11", 699}, {"mip", 434}};

// "udp.port==PORT,PROTOCOL", as tshark's -d spells it.
void AddDecodeAs(Options& options, std::string_view rule) {
  constexpr std::string_view kSelector = "udp.port==";
  const std::size_t comma = rule.find(',');
  std::uint16_t port = 0;
  if (rule.substr(0, kSelector.size()) == kSelector && comma != std::string_view::npos &&
      ParseNumber(rule.substr(kSelector.size(), comma - kSelector.size()), port) && port != 0) {
    for (const DecodeAsProtocol& protocol : kDecodeAsProtocols) {
      if (rule.substr(comma + 1) == protocol.name) {
        options.decodeAs.emplace_back(port, protocol.port);
        return;
      }
    }
  }
  throw AnalyzerError("-d " + std::string(rule) + ": not udp.port==PORT,a11 or udp.port==PORT,mip");
}

// The output format, "text", "json" or "fields", chosen by `spelling`:
// once, or again alike; the first other choice is kept, to be refused.
void ChooseFormat(Options& options, std::string_view format, const std::string& spelling) {
  if (options.formatChoice.empty()) {
    options.formatChoice = spelling;
    options.fields = format == "fields";
    options.json = format == "json";
  } else if (format != (options.fields ? "fields" : options.json ? "json" : "text") &&
             options.otherFormatChoice.empty()) {
    options.otherFormatChoice = spelling;
  }
}

// A file the sessions write, named after `option`: not empty, and not "-",
// since standard output holds the frames (and the table) that the sessions'
// lines would be mixed with.
std::string SessionsFile(std::string_view option, const char* argument) {
  const std::string_view path = argument;
  if (path.empty()) throw AnalyzerError(std::string(option) + ": empty file name");
  if (path == "-") {
    throw AnalyzerError(std::string(option) + " -: not standard output, which holds the frames; name a file");
  }
  return std::string(path);
}

// What an option is for: an action that replaces the decoding, an option
// of the decoding, or one that serves both (which plug-in, its log).
enum class Use { Action, Decoding, Any };

// One option of the command line: its names, its argument, its lines of
// the usage text and what it sets. A new option is a new row.
struct OptionRow {
  const char* longName;
  char shortName;          // '\0' for none
  const char* argument;    // the argument's name in the usage, nullptr for none
  const char* section;     // the usage heading the row opens, or nullptr
  Use use;
  const char* help;        // the usage text; a line feed continues it below
  void (*apply)(Options& options, const char* argument);
  // What stands for each "{}" of the help, in order: defaults, written from
  // the constants that hold them.
  std::vector<std::string> (*facts)() = nullptr;
};

// "pcapng or pcap": the names -F takes.
std::string CaptureFileFormatNames() {
  std::string names;
  for (const CaptureFileFormatName& row : kCaptureFileFormats) names += (names.empty() ? "" : " or ") + std::string(row.name);
  return names;
}

// Whole seconds, or seconds with the decimals they need.
std::string SecondsText(std::int64_t micros) {
  std::string text = std::to_string(micros / 1000000);
  if (const std::int64_t fraction = micros % 1000000; fraction != 0) {
    std::string decimals = std::to_string(1000000 + fraction).substr(1);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += '.' + decimals;
  }
  return text;
}

constexpr OptionRow kOptionRows[] = {
    {"attributes", 'a', nullptr, "Output:", Use::Decoding, "show each frame's attributes after its text",
     [](Options& options, const char*) { options.attributes = true; }},
    {"json", '\0', nullptr, nullptr, Use::Decoding, "JSON Lines, one object per decoded frame",
     [](Options& options, const char*) { ChooseFormat(options, "json", "--json"); }},
    {"no-text", '\0', nullptr, nullptr, Use::Decoding, "decode without building text (no \"text\" in JSON)",
     [](Options& options, const char*) { options.noText = true; }},
    {"stats", '\0', nullptr, nullptr, Use::Decoding, "counts at the end (on stderr with --json or -T fields)",
     [](Options& options, const char*) { options.statistics = true; }},
    {"quiet", 'q', nullptr, nullptr, Use::Decoding,
     "write no frame, only what --stats, --sessions and the\nother summaries print (on stdout)",
     [](Options& options, const char*) { options.quiet = true; }},
    {"line-buffered", 'l', nullptr, nullptr, Use::Decoding,
     "flush the output after each frame, as a live capture's\nis (for a pipe's frames as they come)",
     [](Options& options, const char*) { options.flushEachFrame = true; }},
    {"output-format", 'T', "FORMAT", nullptr, Use::Decoding,
     "fields: one line a frame with the values of -e;\njson: as --json; text: the default",
     [](Options& options, const char* argument) {
       const std::string_view format = argument;
       if (format != "fields" && format != "json" && format != "text") {
         throw AnalyzerError("-T " + std::string(format) + ": expected fields, json or text");
       }
       ChooseFormat(options, format, "-T " + std::string(format));
     }},
    {"field", 'e', "FIELD", nullptr, Use::Decoding, "a field for -T fields (see --fields-list); repeatable",
     [](Options& options, const char* argument) { options.fieldNames.emplace_back(argument); }},
    {"field-option", 'E', "OPTION", nullptr, Use::Decoding,
     "-T fields format, as tshark's: header=y|n,\nseparator=/t|/s|C, quote=d|s|n, occurrence=f|l|a,\n"
     "aggregator=C (or yes, no, tab, comma, double, first, ...)",
     [](Options& options, const char* argument) { options.fieldOptions.emplace_back(argument); }},
    {"write", 'w', "FILE", "Capture file:", Use::Decoding,
     "write the frames shown to FILE as they were captured;\nnothing is printed of them but with -P; - is standard\noutput (--stats and --sessions then on stderr)",
     [](Options& options, const char* argument) {
       if (*argument == '\0') throw AnalyzerError("-w: empty path");
       options.writePath = argument;
     }},
    {"write-format", 'F', "FORMAT", nullptr, Use::Decoding,
     "-w's format: pcapng (the default) or pcap, which holds\none link type and timestamp resolution",
     [](Options& options, const char* argument) {
       options.writeFormat = CaptureFileFormatNamed(argument);
       if (!options.writeFormat) {
         throw AnalyzerError(std::string("-F ") + argument + ": expected " + CaptureFileFormatNames());
       }
     }},
    {"print", 'P', nullptr, nullptr, Use::Decoding, "with -w, print the frames as well",
     [](Options& options, const char*) { options.printFrames = true; }},
    {"sessions", '\0', nullptr, "Sessions:", Use::Decoding, "a table of the sessions and a summary at the end (on\nstderr with --json)",
     [](Options& options, const char*) { options.sessions = true; }},
    {"sessions-json", '\0', "FILE", nullptr, Use::Decoding, "JSON Lines, one object per session, written as it ends",
     [](Options& options, const char* argument) { options.sessionsJsonPath = SessionsFile("--sessions-json", argument); }},
    {"sessions-rows", '\0', "FILE", nullptr, Use::Decoding,
     "a row a session for a column database (ClickHouse's\nJSONEachRow, the tables in share/qvo-analyze/clickhouse)",
     [](Options& options, const char* argument) { options.sessionsRowsPath = SessionsFile("--sessions-rows", argument); }},
    {"transactions-rows", '\0', "FILE", nullptr, Use::Decoding,
     "a row a transaction kept, with its session's keys,\nas --sessions-rows",
     [](Options& options, const char* argument) {
       options.transactionsRowsPath = SessionsFile("--transactions-rows", argument);
     }},
    {"report", '\0', "FILE", nullptr, Use::Decoding, "an HTML report of the sessions: charts, table, ladders",
     [](Options& options, const char* argument) { options.reportPath = SessionsFile("--report", argument); }},
    {"ladder", '\0', nullptr, nullptr, Use::Decoding,
     "at the end, the message ladder of each session\nselected, as text (the first --ladder-limit)",
     [](Options& options, const char*) { options.ladder.enabled = true; }},
    {"ladder-limit", '\0', "N", nullptr, Use::Decoding,
     "draw the ladders of the first N sessions (default {},\nat most {})",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.ladder.limit) || options.ladder.limit == 0 ||
           options.ladder.limit > qvsessions::LadderOptions::kMostLimit) {
         throw AnalyzerError(std::string("--ladder-limit ") + argument + ": not a number of sessions from 1 to " +
                             std::to_string(qvsessions::LadderOptions::kMostLimit));
       }
     },
     [] {
       return std::vector<std::string>{std::to_string(qvsessions::LadderOptions::kDefaultLimit),
                                       std::to_string(qvsessions::LadderOptions::kMostLimit)};
     }},
    {"ascii", '\0', nullptr, nullptr, Use::Decoding, "draw the ladders in ASCII, not Unicode",
     [](Options& options, const char*) { options.ladder.ascii = true; }},
    {"color", '\0', "WHEN", nullptr, Use::Decoding,
     "colour the ladders: auto (on a terminal, unless\nNO_COLOR is set; the default), always or never",
     [](Options& options, const char* argument) {
       const std::string_view when = argument;
       if (when == "auto") {
         options.ladder.colour = qvsessions::LadderColour::Auto;
       } else if (when == "always") {
         options.ladder.colour = qvsessions::LadderColour::Always;
       } else if (when == "never") {
         options.ladder.colour = qvsessions::LadderColour::Never;
       } else {
         throw AnalyzerError("--color " + std::string(when) + ": expected auto, always or never");
       }
     }},
    {"subscriber", '\0', "ID", nullptr, Use::Decoding,
     "only this subscriber's sessions and their frames\n(an IMSI's digits, with or without its leading\nzeros, as -Y imsi == takes them; or an NAI;\nrepeatable)",
     [](Options& options, const char* argument) {
       qvsessions::CheckSubscriber("--subscriber", argument);
       options.subscribers.emplace_back(argument);
     }},
    {"psi", '\0', "N", nullptr, Use::Decoding,
     "only the sessions with this PCF Session Identifier\n(decimal or 0x hexadecimal) and their frames\n(repeatable)",
     [](Options& options, const char* argument) { options.psis.push_back(qvsessions::ParsePsi("--psi", argument)); }},
    {"reply-timeout", '\0', "S", nullptr, Use::Decoding,
     "a Request with no Reply S seconds (capture time)\nafter its last copy is unanswered, and a later Reply\nlate, not among the response times (default {})",
     [](Options& options, const char* argument) {
       if (!ParseSeconds(argument, options.replyTimeoutMicros)) {
         throw NotSeconds("--reply-timeout", argument);
       }
     },
     [] { return std::vector<std::string>{SecondsText(Options{}.replyTimeoutMicros)}; }},
    {"metrics", '\0', "[ADDR:]PORT", "Monitoring:", Use::Decoding,
     "serve the counters to Prometheus, GET /metrics over\nHTTP on ADDR (default 127.0.0.1), while the run goes on",
     [](Options& options, const char* argument) {
       options.metrics = qvmetrics::ParseListenAddress(argument, "--metrics");
     }},
    {"metrics-linger", '\0', "S", nullptr, Use::Decoding,
     "once the capture is read, serve the final counters\nS seconds more (default {})",
     [](Options& options, const char* argument) {
       std::uint32_t whole = 0;
       if (!ParseSeconds(argument, options.metricsLingerMicros) && !(ParseNumber(argument, whole) && whole == 0)) {
         throw AnalyzerError(std::string("--metrics-linger ") + argument + ": not a number of seconds");
       }
     },
     [] { return std::vector<std::string>{SecondsText(Options{}.metricsLingerMicros)}; }},
    {"metrics-peers", '\0', "N", nullptr, Use::Decoding,
     "series of their own for the N busiest peers, the\nrest as \"other\" (default {}, at most {})",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.metricsPeers) || options.metricsPeers > qvmetrics::kMostNamedPeers) {
         throw AnalyzerError(std::string("--metrics-peers ") + argument + ": not a number of peers from 0 to " +
                             std::to_string(qvmetrics::kMostNamedPeers));
       }
     },
     [] {
       return std::vector<std::string>{std::to_string(qvmetrics::kDefaultNamedPeers),
                                       std::to_string(qvmetrics::kMostNamedPeers)};
     }},
    {"summary-json", '\0', "FILE", nullptr, Use::Decoding,
     "the statistics and the counters as one JSON document,\nwritten at the end of the run",
     [](Options& options, const char* argument) { options.summaryJsonPath = argument; }},
    {"filter", 'f', "EXPR", "Selection:", Use::Decoding, "BPF filter applied before decoding",
     [](Options& options, const char* argument) { options.filter = argument; }},
    {"display-filter", 'Y', "EXPR", nullptr, Use::Decoding, "show only the decoded frames EXPR selects",
     [](Options& options, const char* argument) { options.displayFilter = argument; }},
    {"fields-list", '\0', nullptr, nullptr, Use::Action, "the fields -Y can test, with their types",
     [](Options& options, const char*) { options.action = Options::Action::FieldsList; }},
    {"count", 'c', "N", nullptr, Use::Decoding, "stop after N decoded frames shown",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.maxDecodedFrames) || options.maxDecodedFrames == 0) {
         throw AnalyzerError(std::string("-c ") + argument + ": not a positive number of frames");
       }
     }},
    {"read-file", 'r', "FILE", nullptr, Use::Decoding, "a capture file to read, as CAPTURE is (repeatable)",
     [](Options& options, const char* argument) { options.capturePaths.emplace_back(argument); }},
    {"decode-as", 'd', "RULE", nullptr, Use::Decoding,
     "udp.port==PORT,a11 (or ,mip): decode PORT as A11 (or\nMobile IP), as if on port 699 (or 434); repeatable",
     [](Options& options, const char* argument) { AddDecodeAs(options, argument); }},
    {"fragment-memory", '\0', "N", nullptr, Use::Decoding,
     "hold at most N bytes of IP fragments waiting for\nthe rest of their datagram (default {})",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.reassembly.mostBytesHeld) || options.reassembly.mostBytesHeld == 0) {
         throw AnalyzerError(std::string("--fragment-memory ") + argument + ": not a positive number of bytes");
       }
     },
     [] { return std::vector<std::string>{std::to_string(ReassemblyLimits{}.mostBytesHeld)}; }},
    {"fragment-timeout", '\0', "S", nullptr, Use::Decoding,
     "drop a datagram not whole S seconds (capture time)\nafter its first fragment (default {})",
     [](Options& options, const char* argument) {
       if (!ParseSeconds(argument, options.reassembly.timeoutMicroseconds)) {
         throw NotSeconds("--fragment-timeout", argument);
       }
     },
     [] { return std::vector<std::string>{SecondsText(ReassemblyLimits{}.timeoutMicroseconds)}; }},
    {"interface", 'i', "IF", nullptr, Use::Decoding, "decode live traffic from IF until interrupted or -c",
     [](Options& options, const char* argument) { options.interfaceName = argument; }},
    {"buffer-size", 'B', "MIB", nullptr, Use::Decoding,
     "-i's kernel buffer, in MiB (default {}): what a live\ncapture holds while it is not read",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.captureBufferMiB) || options.captureBufferMiB == 0 ||
           options.captureBufferMiB > kMostCaptureBufferMiB) {
         throw AnalyzerError(std::string("-B ") + argument + ": not a number of MiB from 1 to " +
                             std::to_string(kMostCaptureBufferMiB));
       }
     },
     [] { return std::vector<std::string>{std::to_string(Options{}.captureBufferMiB)}; }},
    {"jobs", 'j', "N", "Speed:", Use::Decoding,
     "decode a capture file on N threads, at most one per\nprocessor (0: one per processor but one, at most {};\ndefault {}); the output is the same, in capture order",
     [](Options& options, const char* argument) {
       if (!ParseNumber(argument, options.jobs) || options.jobs > kMostJobs) {
         throw AnalyzerError(std::string("-j ") + argument + ": not a number of threads from 0 to " +
                             std::to_string(kMostJobs));
       }
     },
     [] { return std::vector<std::string>{std::to_string(kMostAutomaticWorkers), std::to_string(Options{}.jobs)}; }},
    {"plugin", '\0', "PATH", "Plug-in:", Use::Any, "the plug-in to load (default: the one beside qvo-analyze)",
     [](Options& options, const char* argument) {
       if (*argument == '\0') throw AnalyzerError("--plugin: empty path");
       options.pluginPath = argument;
     }},
    {"xml", '\0', nullptr, nullptr, Use::Action, "print the plug-in's configuration document",
     [](Options& options, const char*) { options.action = Options::Action::ShowXml; }},
    {"plugin-info", '\0', nullptr, nullptr, Use::Action, "print the plug-in file's version block",
     [](Options& options, const char*) { options.action = Options::Action::PluginInfo; }},
    {"log-level", '\0', "N", nullptr, Use::Any, "log messages at level N and above to stderr (default {})",
     [](Options& options, const char* argument) {
       std::int32_t threshold = 0;
       if (!ParseNumber(argument, threshold)) {
         throw AnalyzerError(std::string("--log-level ") + argument + ": not a level number");
       }
       options.logThreshold = threshold;
     },
     [] { return std::vector<std::string>{std::to_string(kDefaultLogThreshold)}; }},
    {"help", 'h', nullptr, "Other:", Use::Action, "this text",
     [](Options& options, const char*) { options.action = Options::Action::Help; }},
    {"version", '\0', nullptr, nullptr, Use::Action, "the analyzer's and libpcap's versions",
     [](Options& options, const char*) { options.action = Options::Action::Version; }},
};

consteval const OptionRow* Row(std::string_view longName) {
  for (const OptionRow& row : kOptionRows) {
    if (longName == row.longName) return &row;
  }
  throw "no option of that name";
}

// Settings that each make sense alone but not together, whichever options
// made them, and the one line that says so.
struct Contradiction {
  bool (*holds)(const Options& options);
  const char* message;
};

constexpr Contradiction kContradictions[] = {
    {[](const Options& options) { return options.attributes && options.json; },
     "-a and JSON output (--json, -T json) cannot be used together (JSON always holds the attributes)"},
    {[](const Options& options) { return options.quiet && (options.attributes || options.json || options.fields); },
     "-q and a frame output (-a, --json, -T json, -T fields) cannot be used together (-q writes no frame)"},
    {[](const Options& options) { return options.metricsLingerMicros != 0 && !options.metrics; },
     "--metrics-linger needs --metrics"},
    {[](const Options& options) { return options.captureBufferMiB != Options{}.captureBufferMiB && options.interfaceName.empty(); },
     "-B needs -i"},
    {[](const Options& options) { return options.writePath.empty() && options.writeFormat.has_value(); },
     "-F needs -w"},
    {[](const Options& options) { return options.writePath.empty() && options.printFrames; }, "-P needs -w"},
    {[](const Options& options) { return options.writePath == "-" && options.printFrames; },
     "-w - and -P cannot be used together: both would write to standard output"},
    {[](const Options& options) {
       return !options.writePath.empty() && !options.printFrames && (options.attributes || options.json || options.fields);
     },
     "-a, --json and -T say how frames are printed; with -w they are printed only with -P"},
};

constexpr int kFirstLongOnlyValue = 1000;

// getopt_long's value for row `index`: its short name, or a number past
// every character.
int OptionValue(const OptionRow& row, std::size_t index) {
  return row.shortName != '\0' ? row.shortName : kFirstLongOnlyValue + static_cast<int>(index);
}

const OptionRow* RowOfValue(int value) {
  for (std::size_t index = 0; index < std::size(kOptionRows); ++index) {
    if (OptionValue(kOptionRows[index], index) == value) return &kOptionRows[index];
  }
  return nullptr;
}

// The name a message gives an option: its short form where it has one.
std::string Spelling(const OptionRow& row) {
  return row.shortName != '\0' ? std::string("-") + row.shortName : std::string("--") + row.longName;
}

// The option getopt_long just refused, as the user wrote it. A short option
// is named by optopt; a long one only by its word on the command line.
std::string OptionText(char** argv) {
  if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
  return argv[optind - 1];
}

std::string ContradictionMessage(const OptionRow& first, const OptionRow& second) {
  return Spelling(first) + " and " + Spelling(second) + " cannot be used together";
}

// Refuses options that contradict each other: two actions, an action with
// an option of the decoding or an operand, or settings of the table above.
void RefuseContradictions(const std::vector<const OptionRow*>& given, int operands, const Options& options) {
  const OptionRow* action = nullptr;
  const OptionRow* decoding = nullptr;
  for (const OptionRow* row : given) {
    if (row->use == Use::Action && action == nullptr) action = row;
    if (row->use == Use::Action && action != row) throw AnalyzerError(ContradictionMessage(*action, *row));
    if (row->use == Use::Decoding && decoding == nullptr) decoding = row;
  }
  if (action != nullptr && decoding != nullptr) throw AnalyzerError(ContradictionMessage(*action, *decoding));
  if (action != nullptr && operands != 0) throw AnalyzerError(Spelling(*action) + " takes no capture file");
  // How the ladders are drawn, given without them.
  constexpr const OptionRow* kLadderStyleRows[] = {Row("ladder-limit"), Row("ascii"), Row("color")};
  for (const OptionRow* row : kLadderStyleRows) {
    if (!options.ladder.enabled && std::find(given.begin(), given.end(), row) != given.end()) {
      throw AnalyzerError(Spelling(*row) + " needs --ladder");
    }
  }
  for (const Contradiction& contradiction : kContradictions) {
    if (contradiction.holds(options)) throw AnalyzerError(contradiction.message);
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  std::vector<option> longOptions;
  // The leading '-' hands over each operand in its place among the options
  // (as value 1), so that capture files given plainly and with -r keep the
  // order given; the colon makes a missing argument distinguishable from an
  // unknown option.
  std::string shortOptions = "-:";
  for (std::size_t index = 0; index < std::size(kOptionRows); ++index) {
    const OptionRow& row = kOptionRows[index];
    const int takesArgument = row.argument != nullptr ? required_argument : no_argument;
    longOptions.push_back({row.longName, takesArgument, nullptr, OptionValue(row, index)});
    if (row.shortName == '\0') continue;
    shortOptions += row.shortName;
    if (row.argument != nullptr) shortOptions += ':';
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  Options options;
  std::vector<const OptionRow*> given;
  opterr = 0;
  optind = 1;
  int value = 0;
  int operands = 0;
  while ((value = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
    if (value == 1) {
      options.capturePaths.emplace_back(optarg);
      ++operands;
      continue;
    }
    if (value == ':') throw AnalyzerError(OptionText(argv) + ": missing argument");
    const OptionRow* row = RowOfValue(value);
    if (row == nullptr) throw AnalyzerError("unknown option " + OptionText(argv) + " (see qvo-analyze --help)");
    row->apply(options, optarg);
    given.push_back(row);
  }
  // Help is shown whatever else the command line holds.
  if (std::find(given.begin(), given.end(), Row("help")) != given.end()) {
    options.action = Options::Action::Help;
    return options;
  }

  // Those after "--".
  for (int index = optind; index < argc; ++index, ++operands) options.capturePaths.emplace_back(argv[index]);
  RefuseContradictions(given, operands, options);
  if (!options.otherFormatChoice.empty()) {
    throw AnalyzerError(options.formatChoice + " and " + options.otherFormatChoice + " cannot be used together");
  }
  if (options.action != Options::Action::Analyze) return options;
  if (options.fields && options.fieldNames.empty()) throw AnalyzerError("-T fields: no field given (-e FIELD)");
  if (options.fields && options.attributes) throw AnalyzerError("-T fields and -a cannot be used together");
  if (!options.fields && !(options.fieldNames.empty() && options.fieldOptions.empty())) {
    throw AnalyzerError(std::string(options.fieldNames.empty() ? "-E" : "-e") + " needs -T fields");
  }
  if (!options.interfaceName.empty()) {
    if (!options.capturePaths.empty()) {
      throw AnalyzerError("-i reads an interface; a capture file cannot be given as well");
    }
  } else if (options.capturePaths.empty()) {
    throw AnalyzerError("no capture file given (see --help)");
  } else if (std::count(options.capturePaths.begin(), options.capturePaths.end(), "-") > 1) {
    throw AnalyzerError("- given twice: standard input can be read once");
  }
  return options;
}

std::string UsageText() {
  constexpr std::size_t kHelpColumn = 22;
  std::string text =
      "Usage: qvo-analyze [OPTIONS] CAPTURE...\n"
      "       qvo-analyze [OPTIONS] -i INTERFACE\n"
      "Decodes the Mobile IP and A11 signalling of capture files (pcap or pcapng,\n"
      "plain or compressed with gzip, zstd or lz4; - for standard input), read one\n"
      "after the other as one stream, or of live traffic with the protocol-decoder\n"
      "plug-in.\n"
      "\n";
  for (const OptionRow& row : kOptionRows) {
    if (row.section != nullptr) text += std::string(row.section) + '\n';
    std::string names = row.shortName != '\0' ? std::string("  -") + row.shortName + ", " : std::string(6, ' ');
    names += std::string("--") + row.longName;
    if (row.argument != nullptr) names += std::string(" ") + row.argument;
    // Names too long for the column put the help on the lines below them.
    if (names.size() + 2 > kHelpColumn) names += '\n';
    names.resize(names.back() == '\n' ? names.size() + kHelpColumn : kHelpColumn, ' ');
    text += names;
    const std::vector<std::string> facts = row.facts != nullptr ? row.facts() : std::vector<std::string>();
    std::size_t fact = 0;
    for (const char* character = row.help; *character != '\0'; ++character) {
      if (character[0] == '{' && character[1] == '}' && fact < facts.size()) {
        text += facts[fact++];
        ++character;
        continue;
      }
      text += *character;
      if (*character == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0    done\n"
      "  1    the capture ended in the middle of a record (the frames before it were\n"
      "       printed), or the output could not be written\n"
      "  2    bad usage or unusable input (file, plug-in, filter, interface)\n"
      "  130  a capture file's reading stopped by SIGINT (the statistics are printed)\n"
      "  143  a capture file's reading stopped by SIGTERM (likewise)\n";
  return text;
}

}  // namespace qvanalyze
