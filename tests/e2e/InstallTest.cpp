// An installed analyzer finds its plug-in and libraries relative to itself,
// wherever the tree is installed.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

TEST(InstallTest, InstalledAnalyzerRunsWithItsOwnPluginAndLibraries) {
  if (!RealPluginBuilt()) GTEST_SKIP() << "the plug-in is not built: " << RealPlugin();
  const std::string prefix = ScratchDirectory() + "/installed";
  const ProcessResult installed =
      RunProgram("/usr/bin/env", {"cmake", "--install", std::string(QV_BINARY_DIR) + "/..", "--prefix", prefix});
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;

  const ProcessResult built = RunProgram(Analyzer(), {"-a", SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  const ProcessResult result = RunProgram(prefix + "/bin/qvo-analyze", {"-a", SourcePath("samples/a11-session.pcap")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, built.out);
}

}  // namespace
}  // namespace e2e
