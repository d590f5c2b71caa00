// Replays the capture fuzzers' seeds, the samples and every capture a fuzzer
// ever found a fault with, checking the same promises as the fuzz targets:
// that the records read in place are libpcap's, that several threads write
// what one writes, and that the pipeline in memory keeps its promises with
// every writer and the display filter, and with the sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fuzz/FuzzedPlugin.h"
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
  const fuzz::LoadedPlugin loaded(RealPlugin());
  const qvanalyze::PluginLibrary& plugin = loaded.library;
  const qvanalyze::PortBindings& bindings = loaded.bindings;
  InMemoryAnalysis writersAndFilter(plugin, bindings, InMemoryStages::WritersAndFilter);
  InMemoryAnalysis sessions(plugin, bindings, InMemoryStages::Sessions);
  const std::vector<std::filesystem::path> files = CaptureFiles();
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    const std::string bytes = ReadFile(file.string());
    const std::vector<std::uint8_t> capture(bytes.begin(), bytes.end());
    EXPECT_EQ(AnalyzeAndCheckInvariants(plugin, bindings, capture), "") << file;
    EXPECT_EQ(CompareReadingsWithLibpcap(capture), "") << file;
    EXPECT_EQ(CompareThreadCounts(plugin, bindings, capture), "") << file;
    EXPECT_EQ(writersAndFilter.Check(capture), "") << file;
    EXPECT_EQ(sessions.Check(capture), "") << file;
  }
}

}  // namespace
}  // namespace e2e
