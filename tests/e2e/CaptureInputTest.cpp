// Captures handed over as operators keep them: through a pipe, a FIFO or
// /dev/stdin, compressed with gzip, zstd or lz4, or as a rotated set of
// files; each decodes what tshark decodes from the plain file.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

std::string Scratch(const std::string& name) { return ScratchDirectory() + "/" + name; }

ProcessResult Shell(const std::string& command) { return RunProgram("/bin/sh", {"-c", command}); }

// `capture` compressed by `tool` ("gzip", "zstd" or "lz4"), beside it.
std::string Compressed(const std::string& capture, const std::string& tool) {
  const std::string path = capture + "." + tool;
  const ProcessResult made = Shell(tool + " -c " + capture + " > " + path);
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  return path;
}

struct Handover {
  const char* what;
  // A shell command that runs ANALYZE (qvo-analyze with its options) on
  // the capture CAPTURE.
  std::string command;
};

std::string Expand(std::string command, const std::string& analyze, const std::string& capture) {
  for (const auto& [name, value] : {std::pair{std::string("ANALYZE"), analyze}, {"CAPTURE", capture}}) {
    for (std::size_t at; (at = command.find(name)) != std::string::npos;) command.replace(at, name.size(), value);
  }
  return command;
}

TEST(CaptureInputTest, EveryWayOfHandingOverACaptureDecodesWhatTsharkDecodes) {
  const std::string fifo = Scratch("capture.fifo");
  const std::vector<Handover> handovers = {
      {"a file", "ANALYZE CAPTURE"},
      {"standard input from a pipe", "cat CAPTURE | ANALYZE -"},
      {"/dev/stdin", "ANALYZE /dev/stdin < CAPTURE"},
      {"a FIFO", "rm -f " + fifo + " && mkfifo " + fifo + " && (cat CAPTURE > " + fifo + " &) && ANALYZE " + fifo},
      {"gzip", "ANALYZE CAPTURE.gzip"},
      {"zstd", "ANALYZE CAPTURE.zstd"},
      {"lz4", "ANALYZE CAPTURE.lz4"},
      {"gzip through a pipe", "gzip -c CAPTURE | ANALYZE -"},
      {"zstd through a pipe", "zstd -c CAPTURE | ANALYZE -"},
      {"lz4 through a FIFO",
       "rm -f " + fifo + " && mkfifo " + fifo + " && (lz4 -c CAPTURE > " + fifo + " &) && ANALYZE " + fifo},
  };
  const std::string analyze = Analyzer() + " --json --no-text";
  for (const std::string& capture : {GeneratedCapture("sessions"), GeneratedCapture("sessions", ".pcapng")}) {
    for (const char* tool : {"gzip", "zstd", "lz4"}) Compressed(capture, tool);
    const std::vector<DecodedValues> expected = TsharkDecodes(capture);
    ASSERT_EQ(expected.size(), 26u);
    for (const Handover& handover : handovers) {
      const ProcessResult result = Shell(Expand(handover.command, analyze, capture));
      EXPECT_EQ(result.exitStatus, 0) << handover.what << ": " << result.err;
      EXPECT_EQ(ValuesOfJsonLines(result.out), expected) << handover.what << ", " << capture;
    }
  }
}

// A compressed stream that goes bad: the frames before the damage are
// shown, then one line naming the file and the cause, exit status 1.
TEST(CaptureInputTest, CorruptCompressedStreamEndsAfterTheFramesBeforeIt) {
  const std::string capture = GeneratedCapture("sessions");
  const ProcessResult whole = AnalyzeWith(EchoPlugin(), {"--no-text", capture});
  for (const char* tool : {"gzip", "zstd", "lz4"}) {
    const std::string compressed = ReadFile(Compressed(capture, tool));
    struct Damage {
      const char* what;
      std::string bytes;
      std::string cause;
    };
    std::string flipped = compressed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    for (const Damage& damage : {Damage{"cut short", compressed.substr(0, compressed.size() / 2), "cut short"},
                                 Damage{"a byte changed", flipped, ""}}) {
      const std::string path = Scratch(std::string("damaged-") + tool);
      WriteFile(path, damage.bytes);
      const ProcessResult result = AnalyzeWith(EchoPlugin(), {"--no-text", path});
      const std::string context = std::string(tool) + ", " + damage.what;
      EXPECT_EQ(result.exitStatus, 1) << context << ": " << result.err;
      const std::string start = "qvo-analyze: " + path + ": corrupt " + tool + " stream: ";
      EXPECT_EQ(result.err.rfind(start + damage.cause, 0), 0u) << context << ": " << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << context << ": " << result.err;
      EXPECT_EQ(whole.out.rfind(result.out, 0), 0u) << context << ": not the start of the whole output";
    }
  }
}

// A zstd stream written with a window larger than the analyzer gives one
// is refused with what to do about it.
TEST(CaptureInputTest, ZstdStreamWithALongWindowIsRefusedWithTheRemedy) {
  const std::string capture = GeneratedCapture("sessions");
  const std::string path = capture + ".long.zst";
  // Read from a pipe, zstd cannot fit the window to the input's size.
  const ProcessResult made = Shell("cat " + capture + " | zstd -q --long=27 -c > " + path);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  const ProcessResult result = AnalyzeWith(EchoPlugin(), {path});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "qvo-analyze: " + path +
                            ": a zstd stream that needs a window over 16 MiB (written with --long or --ultra); "
                            "decompress it with zstd -d first\n");
}

// Three files read as one stream: the frame numbers go on from one file
// to the next, whatever each file's link type.
TEST(CaptureInputTest, RotatedSetReadsAsOneStreamWithFrameNumbersGoingOn) {
  const std::vector<std::string> parts = {GeneratedCapture("rotated-1"), GeneratedCapture("rotated-2", ".pcapng"),
                                          GeneratedCapture("rotated-3")};
  std::vector<DecodedValues> expected;
  std::uint64_t framesBefore = 0;
  for (const std::string& part : parts) {
    const std::vector<DecodedValues> decoded = TsharkDecodes(part);
    ASSERT_FALSE(decoded.empty()) << part;
    for (DecodedValues values : decoded) {
      values.frame += framesBefore;
      expected.push_back(values);
    }
    framesBefore += decoded.size();
  }
  ASSERT_EQ(expected.size(), 26u);
  EXPECT_EQ(AnalyzerDecodes({parts[0], "-r", parts[1], "-r", parts[2]}), expected);
  EXPECT_EQ(AnalyzerDecodes({"-r", parts[0], parts[1], parts[2]}), expected);

  const ProcessResult statistics = AnalyzeWith(RealPlugin(), {"--no-text", "--stats", parts[0], parts[1], parts[2]});
  EXPECT_NE(statistics.out.find("          26  frames read\n          26  frames decoded\n"), std::string::npos)
      << statistics.out;
}

// A file of a set that turns out not to be a capture ends the run after
// the frames of the files before it.
TEST(CaptureInputTest, LaterFileThatIsNoCaptureEndsTheRunWithStatusOne) {
  const std::string text = Scratch("not-a-capture.txt");
  WriteFile(text, "not a capture\n");
  const std::string first = GeneratedCapture("rotated-1");
  const ProcessResult alone = AnalyzeWith(EchoPlugin(), {first});
  const ProcessResult result = AnalyzeWith(EchoPlugin(), {first, text});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, alone.out);
  EXPECT_EQ(result.err, "qvo-analyze: " + text + ": not a readable capture file (unknown file format)\n");
}

}  // namespace
}  // namespace e2e
