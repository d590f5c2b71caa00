// Decoding on several threads writes what decoding on one writes, byte for
// byte and in capture order, in every output form.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// The two sessions repeated to `frames` frames: several batches of frames
// for every thread count below.
std::string RepeatedSessions(const std::string& frames) {
  const std::string path = GeneratedCapture("sessions") + "." + frames + ".pcap";
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--frames", frames, "sessions", path});
  if (made.exitStatus != 0) throw std::runtime_error("qvo-make-capture --frames: " + made.err);
  return path;
}

TEST(ParallelDecodingTest, EveryThreadCountWritesWhatOneThreadWrites) {
  const std::string capture = RepeatedSessions("5000");
  const std::vector<std::vector<std::string>> forms = {
      {"--stats"}, {"-a"}, {"--json"}, {"--no-text", "--stats"}, {"--json", "--no-text"}, {"-c", "3001"},
  };
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> arguments = form;
    arguments.push_back(capture);
    const ProcessResult single = RunProgram(Analyzer(), arguments);
    ASSERT_EQ(single.exitStatus, 0) << single.err;
    for (const char* jobs : {"2", "3", "8", "0"}) {
      std::vector<std::string> parallel = {"-j", jobs};
      parallel.insert(parallel.end(), arguments.begin(), arguments.end());
      const ProcessResult result = RunProgram(Analyzer(), parallel);
      EXPECT_EQ(result.exitStatus, 0) << "-j " << jobs << ": " << result.err;
      EXPECT_EQ(result.err, single.err) << "-j " << jobs << " " << form.front();
      EXPECT_TRUE(result.out == single.out) << "-j " << jobs << " " << form.front() << ": the output differs";
    }
  }
}

// Frames that workers leave to the writing thread, for their size or for
// the output already waiting to be written, take their places among the
// others.
TEST(ParallelDecodingTest, FramesOfLargeOutputTakeTheirPlacesOnAnyThreadCount) {
  const std::string capture = GeneratedCapture("large-payloads");
  for (const char* form : {"--json", "-a"}) {
    const ProcessResult single = RunProgram(Analyzer(), {form, "--stats", capture});
    ASSERT_EQ(single.exitStatus, 0) << single.err;
    for (const char* jobs : {"2", "5", "0"}) {
      const ProcessResult result = RunProgram(Analyzer(), {"-j", jobs, form, "--stats", capture});
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_TRUE(result.out == single.out) << "-j " << jobs << " " << form << ": the output differs";
      EXPECT_EQ(result.err, single.err);
    }
  }
}

TEST(ParallelDecodingTest, ACaptureCutShortEndsAfterEveryEarlierFrameOnAnyThreadCount) {
  const std::string whole = ReadFile(RepeatedSessions("3000"));
  const std::string cut = GeneratedCapture("sessions") + ".cut.pcap";
  WriteFile(cut, whole.substr(0, whole.size() * 2 / 3 + 5));
  const ProcessResult single = RunProgram(Analyzer(), {cut});
  ASSERT_EQ(single.exitStatus, 1);
  const ProcessResult parallel = RunProgram(Analyzer(), {"-j", "4", cut});
  EXPECT_EQ(parallel.exitStatus, 1);
  EXPECT_EQ(parallel.err, single.err);
  EXPECT_TRUE(parallel.out == single.out) << "the output differs";
}

// A capture that comes through a pipe in bursts, with pauses longer than a
// waiting thread spins: the workers and the calling thread sleep between
// the bursts and are woken for every chunk, and none is left asleep.
TEST(ParallelDecodingTest, ACaptureThatComesInBurstsThroughAPipeIsDecodedWhole) {
  const std::string capture = RepeatedSessions("3000");
  const ProcessResult single = RunProgram(Analyzer(), {"--stats", capture});
  ASSERT_EQ(single.exitStatus, 0) << single.err;
  // Twelve bursts of 48 KiB, then the rest.
  const std::string bursts = "{ for block in 0 1 2 3 4 5 6 7 8 9 10 11; do dd if='" + capture +
                             "' bs=49152 skip=$block count=1 status=none; sleep 0.02; done; dd if='" + capture +
                             "' bs=49152 skip=12 status=none; }";
  for (const char* jobs : {"2", "8"}) {
    const ProcessResult result =
        RunProgram("/bin/sh", {"-c", bursts + " | '" + Analyzer() + "' -j " + jobs + " --stats -"});
    EXPECT_EQ(result.exitStatus, 0) << "-j " << jobs << ": " << result.err;
    EXPECT_TRUE(result.out == single.out) << "-j " << jobs << ": the output differs";
  }
}

// The workers read the frames where the reader left them, in blocks held
// until each chunk is written: from a set of files (the blocks of one file
// outlive its reader), through a pipe and from a decompressor, as from a
// file, over enough blocks that each is filled several times.
TEST(ParallelDecodingTest, FramesReadInPlaceFromEveryInputAreWhatOneThreadWrites) {
  const std::string capture = RepeatedSessions("9000");
  const std::string compressed = capture + ".zst";
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "zstd -q -f -c '" + capture + "' > '" + compressed + "'"}).exitStatus, 0);
  struct Input {
    const char* what;
    std::string command;  // JOBS is the thread count
  };
  const std::string analyze = "'" + Analyzer() + "' --stats -j JOBS ";
  const std::vector<Input> inputs = {
      {"a set of files", analyze + "'" + capture + "' '" + capture + "' '" + capture + "'"},
      {"a pipe", "cat '" + capture + "' | " + analyze + "-"},
      {"zstd", analyze + "'" + compressed + "'"},
      {"zstd through a pipe", "cat '" + compressed + "' | " + analyze + "-"},
  };
  for (const Input& input : inputs) {
    const auto run = [&](const std::string& jobs) {
      std::string command = input.command;
      command.replace(command.find("JOBS"), 4, jobs);
      return RunProgram("/bin/sh", {"-c", command});
    };
    const ProcessResult single = run("1");
    ASSERT_EQ(single.exitStatus, 0) << input.what << ": " << single.err;
    for (const char* jobs : {"3", "8"}) {
      const ProcessResult result = run(jobs);
      EXPECT_EQ(result.exitStatus, 0) << input.what << " -j " << jobs << ": " << result.err;
      EXPECT_EQ(result.err, single.err) << input.what << " -j " << jobs;
      EXPECT_TRUE(result.out == single.out) << input.what << " -j " << jobs << ": the output differs";
    }
  }
}

TEST(ParallelDecodingTest, AThreadCountOutsideItsRangeIsBadUsage) {
  for (const char* jobs : {"-1", "x", "257", ""}) {
    const ProcessResult result = RunProgram(Analyzer(), {"-j", jobs, GeneratedCapture("sessions")});
    EXPECT_EQ(result.exitStatus, 2) << jobs;
    EXPECT_NE(result.err.find("-j"), std::string::npos) << result.err;
  }
}

TEST(ParallelDecodingTest, TheGeneratorRepeatsACaptureToTheFramesAsked) {
  const ProcessResult result = RunProgram(Analyzer(), {"--no-text", "--stats", RepeatedSessions("1234")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("        1234  frames read\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace e2e
