// The committed samples are exactly what the generator writes today, and the
// hostile one decodes end to end.
#include <gtest/gtest.h>

#include <sstream>

#include "analyzer/capture/CaptureSource.h"
#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

TEST(SamplesTest, EqualTheGeneratorsOutput) {
  const std::string directory = ScratchDirectory() + "/samples";
  ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", directory}).exitStatus, 0);
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--samples", directory});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  for (const char* sample : {"a11-session.pcap", "a11-session-ipv6.pcapng", "mip-session.pcapng",
                             "mip-session-ipv6.pcap", "hostile.pcap"}) {
    EXPECT_EQ(ReadFile(directory + "/" + sample), ReadFile(SourcePath(std::string("samples/") + sample)))
        << sample << " differs from the generator's output; write them anew with qvo-make-capture --samples samples";
  }
}

std::uint64_t FramesIn(const std::string& path) {
  qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(path);
  qvanalyze::CapturedFrame frame;
  std::uint64_t frames = 0;
  while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) ++frames;
  return frames;
}

// Every broken message is decoded and reported, each frame once and in
// order, in text and in JSON, and the run ends as a whole capture does.
TEST(SamplesTest, HostileSampleDecodesEveryFrame) {
  const std::string sample = SourcePath("samples/hostile.pcap");
  const std::uint64_t frames = FramesIn(sample);
  ASSERT_GT(frames, 0u);
  const struct {
    const char* option;
    const char* reportStart;  // what each frame's report begins with, before its number
    const char* afterNumber;
  } forms[] = {{"-a", "Frame ", "  "}, {"--json", "{\"frame\": ", ","}};
  for (const auto& form : forms) {
    const ProcessResult result = RunProgram(Analyzer(), {form.option, sample});
    ASSERT_EQ(result.exitStatus, 0) << form.option << ": " << result.err;
    EXPECT_EQ(result.err, "") << form.option;
    std::istringstream lines(result.out);
    std::uint64_t reported = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(form.reportStart, 0) != 0) continue;
      ++reported;
      EXPECT_EQ(line.rfind(form.reportStart + std::to_string(reported) + form.afterNumber, 0), 0u)
          << form.option << ": " << line;
    }
    EXPECT_EQ(reported, frames) << form.option;
  }
}

// Help asked for is the output, on stdout; a wrong command line gets the
// same text on stderr and status 2.
TEST(SamplesTest, GeneratorUsage) {
  const ProcessResult help = RunProgram(BinaryPath("qvo-make-capture"), {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: qvo-make-capture [--frames N] NAME FILE", 0), 0u) << help.out;
  const ProcessResult wrong = RunProgram(BinaryPath("qvo-make-capture"), {"--frames"});
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, help.out);
}

}  // namespace
}  // namespace e2e
