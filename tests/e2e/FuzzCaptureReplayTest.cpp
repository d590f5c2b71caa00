// Replays the capture fuzzer's seeds, the samples and every capture a fuzzer
// ever found a fault with, checking the same promises as the fuzz target:
// that the records read in place are libpcap's, and that several threads
// write what one writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/e2e/support/CaptureInvariants.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

std::vector<std::filesystem::path> CaptureFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"fuzz/corpus/capture", "tests/corpus/capture", "samples"}) {
    const std::filesystem::path path = SourcePath(folder);
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FuzzCaptureReplayTest, EveryCaptureKeepsTheInvariants) {
  const qvanalyze::PluginLibrary plugin(RealPlugin());
  const qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(plugin.XmlConfig(), RealPlugin());
  const std::vector<std::filesystem::path> files = CaptureFiles();
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    const std::string bytes = ReadFile(file.string());
    const std::vector<std::uint8_t> capture(bytes.begin(), bytes.end());
    EXPECT_EQ(AnalyzeAndCheckInvariants(plugin, bindings, capture), "") << file;
    EXPECT_EQ(CompareReadingsWithLibpcap(capture), "") << file;
    EXPECT_EQ(CompareThreadCounts(plugin, bindings, capture), "") << file;
  }
}

}  // namespace
}  // namespace e2e
