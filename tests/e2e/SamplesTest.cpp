// The committed samples are exactly what the generator writes today.
#include <gtest/gtest.h>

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
                             "mip-session-ipv6.pcap"}) {
    EXPECT_EQ(ReadFile(directory + "/" + sample), ReadFile(SourcePath(std::string("samples/") + sample)))
        << sample << " differs from the generator's output; write them anew with qvo-make-capture --samples samples";
  }
}

}  // namespace
}  // namespace e2e
