// An installed analyzer finds its plug-in and libraries relative to itself,
// wherever the tree is installed; the ClickHouse tables lie beside them.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

TEST(InstallTest, InstalledAnalyzerRunsWithItsOwnPluginAndLibraries) {
  const std::string prefix = ScratchDirectory() + "/installed";
  const ProcessResult installed =
      RunProgram("/usr/bin/env", {"cmake", "--install", std::string(QV_BINARY_DIR) + "/..", "--prefix", prefix});
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;

  const ProcessResult built = RunProgram(Analyzer(), {"-a", SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  const ProcessResult result = RunProgram(prefix + "/bin/qvo-analyze", {"-a", SourcePath("samples/a11-session.pcap")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, built.out);
  for (const char* table : {"sessions.sql", "transactions.sql"}) {
    EXPECT_EQ(ReadFile(prefix + "/share/qvo-analyze/clickhouse/" + table),
              ReadFile(SourcePath(std::string("share/clickhouse/") + table)));
  }

  // An empty entry in a run path stands for the working directory: no
  // library may be looked for there.
  for (const std::string& file : {prefix + "/bin/qvo-analyze", prefix + "/lib/qvo-analyze/Qvp_RFC_3344_MIP.so"}) {
    const ProcessResult dynamic = RunProgram("/usr/bin/readelf", {"-d", file});
    const std::size_t start = dynamic.out.find("Library runpath: [");
    ASSERT_NE(start, std::string::npos) << dynamic.out;
    const std::string runPath = dynamic.out.substr(start + 18, dynamic.out.find(']', start) - start - 18);
    EXPECT_EQ(runPath.find("::"), std::string::npos) << file << ": " << runPath;
    EXPECT_NE(runPath.front(), ':') << file << ": " << runPath;
    EXPECT_NE(runPath.back(), ':') << file << ": " << runPath;
  }
}

}  // namespace
}  // namespace e2e
