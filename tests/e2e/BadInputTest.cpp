// Every kind of bad input ends with one line on stderr naming the file or
// argument and the cause, the documented exit status, and no output.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

struct BadInput {
  const char* what;
  std::vector<std::string> arguments;
  std::string message;  // the whole line, without "qvo-analyze: " and the line feed
};

std::string Scratch(const std::string& name) { return ScratchDirectory() + "/" + name; }

// The start of a sample, cut inside its third record: the file header, two
// records of 210 and 111 bytes with their headers, and 100 of the third's
// 210 bytes.
std::string CutShortCapture() {
  const std::string path = Scratch("cut-short.pcap");
  WriteFile(path, ReadFile(GeneratedCapture("a11-session")).substr(0, 24 + (16 + 210) + (16 + 111) + 16 + 100));
  return path;
}

TEST(BadInputTest, RefusedWithOneLineAndStatusTwo) {
  WriteFile(Scratch("text.txt"), "not a capture\n");
  WriteFile(Scratch("empty.pcap"), "");
  WriteFile(Scratch("not-a-library.so"), std::string(256, 'x'));
  WriteFile(Scratch("header-only.pcap"), ReadFile(GeneratedCapture("a11-session")).substr(0, 10));
  const std::string echo = EchoPlugin();
  const std::string capture = GeneratedCapture("a11-session");
  const std::string unsupported = GeneratedCapture("unsupported-link", ".pcapng");
  const std::vector<BadInput> cases = {
      {"missing file", {"--plugin", echo, Scratch("missing.pcap")}, Scratch("missing.pcap") + ": No such file or directory"},
      {"a folder", {"--plugin", echo, ScratchDirectory()}, ScratchDirectory() + ": Is a directory"},
      {"not a capture", {"--plugin", echo, Scratch("text.txt")},
       Scratch("text.txt") + ": not a readable capture file (unknown file format)"},
      {"empty file", {"--plugin", echo, Scratch("empty.pcap")},
       Scratch("empty.pcap") + ": not a readable capture file (truncated dump file; tried to read 4 file header "
                               "bytes, only got 0)"},
      {"cut in the file header", {"--plugin", echo, Scratch("header-only.pcap")},
       Scratch("header-only.pcap") + ": not a readable capture file (truncated dump file; tried to read 24 file "
                                     "header bytes, only got 6)"},
      {"unsupported link type", {"--plugin", echo, unsupported}, unsupported + ": unsupported link type 147"},
      {"plug-in missing", {"--plugin", Scratch("none.so"), capture},
       "plug-in " + Scratch("none.so") + ": cannot load: " + Scratch("none.so") +
           ": cannot open shared object file: No such file or directory"},
      {"plug-in not a library", {"--plugin", Scratch("not-a-library.so"), capture},
       "plug-in " + Scratch("not-a-library.so") + ": cannot load: " + Scratch("not-a-library.so") +
           ": invalid ELF header"},
      {"plug-in without the decoder function", {"--plugin", EchoPlugin("incomplete"), capture},
       "plug-in " + EchoPlugin("incomplete") + ": no function QvoProtocolModuleGetDecoder"},
      {"document without UDP bindings", {"--plugin", EchoPlugin("unbound"), capture},
       "plug-in " + EchoPlugin("unbound") + ": configuration document binds no UDP port"},
      {"invalid filter", {"--plugin", echo, "-f", "udp port", capture},
       "filter 'udp port': can't parse filter expression: syntax error"},
      {"interface that does not exist", {"--plugin", echo, "-i", "qvnosuch0"},
       "interface qvnosuch0: cannot capture: No such device exists"},
      {"no capture", {"--plugin", echo}, "no capture file given (see --help)"},
      {"a later capture of a set missing", {"--plugin", echo, capture, "-r", Scratch("missing.pcap")},
       Scratch("missing.pcap") + ": No such file or directory"},
      {"file and interface", {"--plugin", echo, "-i", "lo", capture},
       "-i reads an interface; a capture file cannot be given as well"},
      {"unknown short option", {"-x", capture}, "unknown option -x (see qvo-analyze --help)"},
      {"unknown long option", {"--frobnicate", capture}, "unknown option --frobnicate (see qvo-analyze --help)"},
      {"two output formats", {"-T", "text", "--json", capture}, "-T text and --json cannot be used together"},
      {"two output formats by -T", {"--json", "-T", "json", "-T", "text", capture},
       "--json and -T text cannot be used together"},
      {"standard input twice", {"-", capture, "-r", "-"}, "- given twice: standard input can be read once"},
      {"a timeout finer than a microsecond", {"--reply-timeout", "1e-7", capture},
       "--reply-timeout 1e-7: not a number of seconds from 0.000001 to 1000000000, in whole microseconds"},
      {"a timeout beyond 10^9 seconds", {"--fragment-timeout", "1e10", capture},
       "--fragment-timeout 1e10: not a number of seconds from 0.000001 to 1000000000, in whole microseconds"},
      // Printable UTF-8 as it is, a control byte escaped.
      {"a UTF-8 file name", {"--plugin", echo, Scratch("Übersicht-日本.pcap")},
       Scratch("Übersicht-日本.pcap") + ": No such file or directory"},
      {"count of zero", {"-c", "0", capture}, "-c 0: not a positive number of frames"},
      {"a kernel buffer of none", {"-i", "lo", "-B", "0"}, "-B 0: not a number of MiB from 1 to 2047"},
      {"a kernel buffer past an int", {"-i", "lo", "-B", "2048"}, "-B 2048: not a number of MiB from 1 to 2047"},
      {"a kernel buffer for a file", {"-B", "8", capture}, "-B needs -i"},
      {"count not a number", {"-c", "many", capture}, "-c many: not a positive number of frames"},
      {"count without its argument", {capture, "-c"}, "-c: missing argument"},
      {"log level not a number", {"--log-level", "loud", capture}, "--log-level loud: not a level number"},
      {"two actions", {"--xml", "--plugin-info"}, "--xml and --plugin-info cannot be used together"},
      {"an action and a decoding option", {"--plugin-info", "--stats"},
       "--plugin-info and --stats cannot be used together"},
      {"an action and a capture", {"--xml", capture}, "--xml takes no capture file"},
      {"attributes in JSON", {"-a", "--json", capture},
       "-a and JSON output (--json, -T json) cannot be used together (JSON always holds the attributes)"},
      {"attributes in JSON by -T", {"-T", "json", "-a", capture},
       "-a and JSON output (--json, -T json) cannot be used together (JSON always holds the attributes)"},
      {"-q and a frame output", {"-q", "-T", "fields", "-e", "frame", capture},
       "-q and a frame output (-a, --json, -T json, -T fields) cannot be used together (-q writes no frame)"},
      {"-q and the attributes", {"-a", "-q", capture},
       "-q and a frame output (-a, --json, -T json, -T fields) cannot be used together (-q writes no frame)"},
      {"control bytes in an argument", {"--plugin", echo, Scratch("a\x1b[2Jb")},
       Scratch("a\\x1b[2Jb") + ": No such file or directory"},
      {"control bytes in --metrics", {"--metrics", "a\x1b[2Jb:1", capture},
       "--metrics a\\x1b[2Jb:1: not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)"},
      {"control bytes in --summary-json", {"--summary-json", Scratch("none/a\x1b[2Jb"), capture},
       "--summary-json " + Scratch("none/a\\x1b[2Jb") + ": No such file or directory"},
      {"plug-in info of a non-ELF file", {"--plugin", Scratch("text.txt"), "--plugin-info"},
       "plug-in " + Scratch("text.txt") + ": not an ELF file"},
      {"plug-in info without a version block", {"--plugin", echo, "--plugin-info"},
       "plug-in " + echo + ": no .qvp_version section"},
  };
  for (const BadInput& bad : cases) {
    const ProcessResult result = RunProgram(Analyzer(), bad.arguments);
    EXPECT_EQ(result.exitStatus, 2) << bad.what;
    EXPECT_EQ(result.err, "qvo-analyze: " + bad.message + "\n") << bad.what;
    EXPECT_EQ(result.out, "") << bad.what;
  }
}

// The frames before the cut are decoded and shown whole; then the error.
TEST(BadInputTest, CaptureCutShortMidRecordShowsTheFramesBeforeAndEndsWithStatusOne) {
  const std::string cut = CutShortCapture();
  const ProcessResult whole = AnalyzeWith(EchoPlugin(), {"-c", "2", GeneratedCapture("a11-session")});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const ProcessResult result = AnalyzeWith(EchoPlugin(), {cut});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, whole.out);
  EXPECT_EQ(result.err, "qvo-analyze: " + cut +
                            ": capture cut short: truncated dump file; tried to read 210 captured bytes, only got 100\n");
}

TEST(BadInputTest, StatisticsStillFollowTheFramesOfACaptureCutShort) {
  const ProcessResult result = AnalyzeWith(EchoPlugin(), {"--no-text", "--stats", CutShortCapture()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("Statistics\n           2  frames read\n           2  frames decoded\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace e2e
