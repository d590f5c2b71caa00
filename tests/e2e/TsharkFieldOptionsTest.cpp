// -E as tshark takes it: the same options, in tshark's spellings and in
// the words they stand for, give the same lines from both tools, on the
// fields both name alike.
#include <gtest/gtest.h>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

// Runs the analyzer and the installed tshark once per option set over one sample capture, with the
// same field list and the same -E options, and compares their standard output byte for byte.
// Separators, quotes, header line and line order must therefore all agree.
TEST(TsharkFieldOptionsTest, WriteWhatTsharkWrites) {
  const std::vector<std::vector<std::string>> cases = {
      {"header=yes"},
      {"header=no"},
      {"header=y", "separator=/s"},
      {"header=n", "separator=/t"},
      {"separator=;"},
      {"separator=|", "aggregator=/s"},
      {"separator=,", "occurrence=l"},
      {"quote=d"},
      {"quote=double", "aggregator=;"},
      {"quote=s", "occurrence=f"},
      {"quote=n"},
      {"quote=none", "occurrence=first"},
      {"occurrence=last"},
      {"occurrence=a", "aggregator=,"},
      {"occurrence=all", "aggregator=/s"},
  };
  const std::string capture = SourcePath("samples/mip-session.pcapng");
  // A message can carry several extensions, so mip.ext.type can repeat within a frame; that is
  // what gives the occurrence and aggregator cases something to change.
  const std::vector<std::string> fields = {"frame.number", "mip.ext.type", "mip.nai", "udp.srcport"};
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> ours = {"-T", "fields"};
    // Without the display filter tshark would print a line for every packet, even those with no
    // mip layer.
    std::vector<std::string> tshark = {"-r", capture, "-Y", "mip", "-T", "fields"};
    for (const std::string& field : fields) {
      ours.insert(ours.end(), {"-e", field});
      tshark.insert(tshark.end(), {"-e", field});
    }
    // Each option gets its own -E: {"quote=s", "occurrence=f"} becomes -E quote=s -E occurrence=f.
    for (const std::string& option : options) {
      ours.insert(ours.end(), {"-E", option});
      tshark.insert(tshark.end(), {"-E", option});
    }
    ours.push_back(capture);
    const ProcessResult ourRun = RunProgram(Analyzer(), ours);
    const ProcessResult theirRun = RunProgram("/usr/bin/tshark", tshark);
    // A failed tshark run leaves no reference output, so the test stops here, while a mismatch
    // below lets the remaining option sets run.
    ASSERT_EQ(theirRun.exitStatus, 0) << theirRun.err;
    EXPECT_EQ(ourRun.err, "") << testing::PrintToString(options);
    EXPECT_EQ(ourRun.out, theirRun.out) << testing::PrintToString(options);
  }
}

}  // namespace
}  // namespace e2e
