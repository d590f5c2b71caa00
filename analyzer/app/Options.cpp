#include "analyzer/app/Options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "analyzer/core/AnalyzerError.h"

namespace qvanalyze {

namespace {

// More threads than this would only wait on one another.
constexpr unsigned kMostJobs = 256;

enum LongOnly : int {
  kJson = 1000,
  kNoText,
  kStats,
  kXml,
  kPluginInfo,
  kVersion,
  kLogLevel,
  kPlugin,
  kSessions,
  kSessionsJson,
  kReport,
  kSubscriber,
  kPsi,
  kReplyTimeout,
};

constexpr option kLongOptions[] = {
    {"attributes", no_argument, nullptr, 'a'},
    {"count", required_argument, nullptr, 'c'},
    {"filter", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"interface", required_argument, nullptr, 'i'},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, kJson},
    {"no-text", no_argument, nullptr, kNoText},
    {"stats", no_argument, nullptr, kStats},
    {"xml", no_argument, nullptr, kXml},
    {"plugin-info", no_argument, nullptr, kPluginInfo},
    {"version", no_argument, nullptr, kVersion},
    {"log-level", required_argument, nullptr, kLogLevel},
    {"plugin", required_argument, nullptr, kPlugin},
    {"sessions", no_argument, nullptr, kSessions},
    {"sessions-json", required_argument, nullptr, kSessionsJson},
    {"report", required_argument, nullptr, kReport},
    {"subscriber", required_argument, nullptr, kSubscriber},
    {"psi", required_argument, nullptr, kPsi},
    {"reply-timeout", required_argument, nullptr, kReplyTimeout},
    {nullptr, 0, nullptr, 0},
};

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Seconds with up to six decimals, as microseconds: "5", "0.25".
bool ParseSeconds(std::string_view text, std::int64_t& micros) {
  const std::size_t point = text.find('.');
  std::uint32_t whole = 0;
  if (!ParseNumber(text.substr(0, point), whole) || whole > 1000000000) return false;
  std::uint32_t fraction = 0;
  if (point != std::string_view::npos) {
    std::string digits(text.substr(point + 1));
    if (digits.empty() || digits.size() > 6) return false;
    digits.resize(6, '0');
    if (!ParseNumber(digits, fraction)) return false;
  }
  micros = std::int64_t{whole} * 1000000 + fraction;
  return micros > 0;
}

// The option getopt_long just refused, as the user wrote it. A short option
// is named by optopt; a long one only by its word on the command line.
std::string OptionText(char** argv) {
  if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
  return argv[optind - 1];
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  opterr = 0;
  optind = 1;
  int choice = 0;
  // The leading colon makes a missing argument distinguishable from an
  // unknown option.
  while ((choice = getopt_long(argc, argv, ":ac:f:hi:j:", kLongOptions, nullptr)) != -1) {
    switch (choice) {
      case 'a': options.attributes = true; break;
      case 'c':
        if (!ParseNumber(optarg, options.maxDecodedFrames) || options.maxDecodedFrames == 0) {
          throw AnalyzerError(std::string("-c ") + optarg + ": not a positive number of frames");
        }
        break;
      case 'f': options.filter = optarg; break;
      case 'h': options.action = Options::Action::Help; break;
      case 'i': options.interfaceName = optarg; break;
      case 'j':
        if (!ParseNumber(optarg, options.jobs) || options.jobs > kMostJobs) {
          throw AnalyzerError(std::string("-j ") + optarg + ": not a number of threads from 0 to " +
                              std::to_string(kMostJobs));
        }
        break;
      case kJson: options.json = true; break;
      case kNoText: options.noText = true; break;
      case kStats: options.statistics = true; break;
      case kXml: options.action = Options::Action::ShowXml; break;
      case kPluginInfo: options.action = Options::Action::PluginInfo; break;
      case kVersion: options.action = Options::Action::Version; break;
      case kLogLevel: {
        std::int32_t threshold = 0;
        if (!ParseNumber(optarg, threshold)) {
          throw AnalyzerError(std::string("--log-level ") + optarg + ": not a level number");
        }
        options.logThreshold = threshold;
        break;
      }
      case kPlugin:
        if (*optarg == '\0') throw AnalyzerError("--plugin: empty path");
        options.pluginPath = optarg;
        break;
      case kSessions: options.sessions = true; break;
      case kSessionsJson: options.sessionsJsonPath = optarg; break;
      case kReport: options.reportPath = optarg; break;
      case kSubscriber: options.subscribers.emplace_back(optarg); break;
      case kPsi: {
        std::uint32_t psi = 0;
        if (!ParseNumber(optarg, psi)) throw AnalyzerError(std::string("--psi ") + optarg + ": not a PCF Session Identifier");
        options.psis.push_back(psi);
        break;
      }
      case kReplyTimeout:
        if (!ParseSeconds(optarg, options.replyTimeoutMicros)) {
          throw AnalyzerError(std::string("--reply-timeout ") + optarg + ": not a positive number of seconds");
        }
        break;
      case ':': throw AnalyzerError(OptionText(argv) + ": missing argument");
      default: throw AnalyzerError("unknown option " + OptionText(argv));
    }
  }
  if (options.action != Options::Action::Analyze) return options;

  const int operands = argc - optind;
  if (!options.interfaceName.empty()) {
    if (operands != 0) throw AnalyzerError("-i reads an interface; a capture file cannot be given as well");
  } else if (operands == 0) {
    throw AnalyzerError("no capture file given (see --help)");
  } else if (operands > 1) {
    throw AnalyzerError(std::string("one capture file at a time; unexpected ") + argv[optind + 1]);
  } else {
    options.capturePath = argv[optind];
  }
  return options;
}

std::string UsageText() {
  return "Usage: qvo-analyze [OPTIONS] CAPTURE\n"
         "       qvo-analyze [OPTIONS] -i INTERFACE\n"
         "Decodes the Mobile IP and A11 signalling of a capture file (pcap or pcapng)\n"
         "or of live traffic with the protocol-decoder plug-in.\n"
         "\n"
         "Output:\n"
         "  -a, --attributes    show each frame's attributes after its text\n"
         "      --json          JSON Lines, one object per decoded frame\n"
         "      --no-text       decode without building text (no \"text\" in JSON)\n"
         "      --stats         counts at the end (on stderr with --json)\n"
         "Sessions:\n"
         "      --sessions      a table of the sessions and a summary at the end (on\n"
         "                      stderr with --json)\n"
         "      --sessions-json FILE  JSON Lines, one object per session as it ends\n"
         "      --report FILE   an HTML report of the sessions, with charts and ladders\n"
         "      --subscriber ID show only the frames of this subscriber's sessions (IMSI\n"
         "                      or NAI; repeatable)\n"
         "      --psi N         show only the frames of sessions with this PCF Session\n"
         "                      Identifier (repeatable)\n"
         "      --reply-timeout S  a Request unanswered this long is unanswered (default 5)\n"
         "Selection:\n"
         "  -f, --filter EXPR   BPF filter applied before decoding\n"
         "  -c, --count N       stop after N decoded frames\n"
         "  -i, --interface IF  decode live traffic from IF until interrupted or -c\n"
         "Speed:\n"
         "  -j, --jobs N        decode a capture file on N threads (0: one per core;\n"
         "                      default 1); the output is the same, in capture order\n"
         "Plug-in:\n"
         "      --plugin PATH   the plug-in to load (default: the one beside qvo-analyze)\n"
         "      --xml           print the plug-in's configuration document\n"
         "      --plugin-info   print the plug-in file's version block\n"
         "      --log-level N   log messages at level N and above to stderr (default 40000)\n"
         "Other:\n"
         "  -h, --help          this text\n"
         "      --version       the analyzer's and libpcap's versions\n"
         "\n"
         "Exit status: 0 done, 1 the capture ended in the middle of a record (the\n"
         "frames before it were printed), 2 bad usage or unusable input.\n";
}

}  // namespace qvanalyze
