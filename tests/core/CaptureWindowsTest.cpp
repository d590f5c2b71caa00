// A window's bytes stay as they were while its block is referred to,
// however far the reader reads on, and a block no one refers to any more
// is filled again rather than another made.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureWindows.h"

namespace qvanalyze {
namespace {

// Bytes that differ from one offset to the next within any window.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
  return bytes;
}

struct WindowsCase {
  const char* name;
  std::function<std::unique_ptr<CaptureWindows>(const std::vector<std::uint8_t>&, const std::string&)> open;
};

std::unique_ptr<CaptureWindows> OpenFile(const std::vector<std::uint8_t>&, const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto windows = FileWindows(descriptor, path);
  close(descriptor);
  return windows;
}

// A stream that hands out a few thousand bytes a read, as a pipe does.
std::unique_ptr<CaptureWindows> OpenStream(const std::vector<std::uint8_t>& bytes, const std::string&) {
  auto offset = std::make_shared<std::size_t>(0);
  return StreamWindows([&bytes, offset](std::span<std::uint8_t> into) {
    const std::size_t count = std::min({into.size(), bytes.size() - *offset, std::size_t{5000}});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*offset), count, into.begin());
    *offset += count;
    return count;
  });
}

// A reference to the block of the window last handed out, as a chunk holds it.
CaptureBlockReference HeldBlock(const CaptureWindows& windows) {
  const CaptureBlockReference* block = windows.Block();
  return block != nullptr ? *block : nullptr;
}

TEST(CaptureWindowsTest, AHeldBlockKeepsItsBytesAndAFreeOneIsReused) {
  const std::vector<std::uint8_t> bytes = Pattern(6 * kCaptureReadBytes + 999);
  const std::string path = testing::TempDir() + "capture-windows.bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);

  for (const WindowsCase& windowsCase : {WindowsCase{"file", OpenFile}, WindowsCase{"stream", OpenStream}}) {
    SCOPED_TRACE(windowsCase.name);
    const std::unique_ptr<CaptureWindows> windows = windowsCase.open(bytes, path);
    ASSERT_NE(windows, nullptr);
    // Records of 1,000 bytes walked in order; one every 300 held, as a
    // chunk in flight holds its block, while the reader reads on.
    struct Held {
      CaptureBlockReference block;
      std::span<const std::uint8_t> record;
      std::uint64_t offset;
    };
    std::vector<Held> held;
    std::set<const CaptureBlock*> blocksSeen;
    for (std::uint64_t offset = 0; offset + 1000 <= bytes.size(); offset += 1000) {
      const std::span<const std::uint8_t> window = windows->At(offset, 1000);
      ASSERT_GE(window.size(), 1000u);
      ASSERT_TRUE(std::equal(window.begin(), window.begin() + 1000, bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
          << offset;
      const CaptureBlockReference block = HeldBlock(*windows);
      ASSERT_NE(block, nullptr);
      blocksSeen.insert(block.get());
      if (offset % 300'000 == 0) held.push_back({block, window.first(1000), offset});
      // The two oldest held are let go of once four are: their blocks are
      // free to be filled again.
      if (held.size() == 4) held.erase(held.begin(), held.begin() + 2);
      for (const Held& kept : held) {
        ASSERT_TRUE(std::equal(kept.record.begin(), kept.record.end(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(kept.offset)))
            << "the record at " << kept.offset << " changed under its holder, reading at " << offset;
      }
    }
    // Held blocks made others be read into; blocks let go of were read
    // into again: never more than the three held at once, the reader's own
    // and a spare.
    EXPECT_GE(blocksSeen.size(), 2u);
    EXPECT_LE(blocksSeen.size(), 5u);
  }
}

TEST(CaptureWindowsTest, BytesInMemoryAreHandedOutInPlace) {
  const std::vector<std::uint8_t> bytes = Pattern(3000);
  const std::unique_ptr<CaptureWindows> windows = MemoryWindows(bytes);
  const std::span<const std::uint8_t> window = windows->At(1000, 10);
  EXPECT_EQ(window.data(), bytes.data() + 1000);
  EXPECT_EQ(window.size(), 2000u);
  // The memory is not the windows' own: it takes nothing in the bound.
  const CaptureBlockReference block = HeldBlock(*windows);
  ASSERT_NE(block, nullptr);
  if (block != nullptr) {
    EXPECT_EQ(block->heldBytes, 0u);
  }
}

}  // namespace
}  // namespace qvanalyze
