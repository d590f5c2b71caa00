// Replays the fuzz seeds and every input a fuzzer ever found a fault with,
// checking the same invariants as the fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/DecodeInvariants.h"

namespace {

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {QV_SOURCE_DIR "/fuzz/corpus/decode", QV_SOURCE_DIR "/tests/corpus/decode"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FuzzCorpusReplayTest, EveryInputKeepsTheInvariants) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(test::DecodeAndCheckInvariants(input.data(), input.size()), "") << file;
  }
}

}  // namespace
