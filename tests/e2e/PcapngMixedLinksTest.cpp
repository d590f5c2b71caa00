// pcapng files whose interfaces have different link types, which libpcap
// refuses: read by the analyzer's own block reader, each packet with its
// interface's link type, and every block checked before it is used.
#include <gtest/gtest.h>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureSource.h"
#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/CaptureInvariants.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

TEST(PcapngMixedLinksTest, DecodesWhatTsharkDecodes) {
  const std::string generated = GeneratedCapture("mixed-links", ".pcapng");
  // As the report that asked for it made one: two samples of different
  // link types merged into one file.
  const std::string merged = ScratchDirectory() + "/merged.pcapng";
  const ProcessResult merge = RunProgram("/usr/bin/mergecap", {"-F", "pcapng", "-w", merged,
                                                              SourcePath("samples/a11-session.pcap"),
                                                              SourcePath("samples/mip-session-ipv6.pcap")});
  ASSERT_EQ(merge.exitStatus, 0) << merge.err;
  for (const std::string& capture : {generated, merged}) {
    const std::vector<DecodedValues> expected = TsharkDecodes(capture);
    EXPECT_EQ(expected.size(), 26u) << capture;
    EXPECT_EQ(AnalyzerDecodes({capture}), expected) << capture;
  }
  const ProcessResult compressed = RunProgram(
      "/bin/sh", {"-c", "zstd -c " + generated + " | " + Analyzer() + " --json --no-text -"});
  EXPECT_EQ(ValuesOfJsonLines(compressed.out), TsharkDecodes(generated));

  const ProcessResult text = AnalyzeWith(RealPlugin(), {"--no-text", "-c", "2", generated});
  EXPECT_EQ(text.out,
            "Frame 1  2023-11-14T22:13:20.000000000Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes\n\n"
            "Frame 2  2023-11-14T22:13:20.012000000Z  198.51.100.1:699 -> 192.0.2.10:699  65 bytes\n\n");
}

// Reads every frame of a capture in memory; the error, if reading stops
// on one.
std::string ReadAll(const std::string& bytes, std::size_t& frames) {
  frames = 0;
  try {
    const std::span<const std::uint8_t> capture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenMemory(capture, "mixed");
    qvanalyze::CapturedFrame frame;
    while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) ++frames;
  } catch (const qvanalyze::AnalyzerError& error) {
    return error.what();
  }
  return "";
}

// The section header, then three interface descriptions: the first packet
// block starts after them.
std::size_t FirstPacketOffset(const std::string& capture) {
  const auto byte = [&](std::size_t index) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(capture[index]));
  };
  const std::size_t sectionBytes = byte(4) | byte(5) << 8;
  return sectionBytes + 3 * 32;
}

void PutWord(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index) bytes[offset + index] = static_cast<char>(value >> (8 * index));
}

// Cut anywhere, the file gives the frames before the cut and an error
// naming it, or (cut between blocks) just the frames before; damaged
// lengths are refused. Under AddressSanitizer a read past a block fails.
TEST(PcapngMixedLinksTest, BlocksCutOrDamagedAreRefusedNeverOverread) {
  const std::string whole = ReadFile(GeneratedCapture("mixed-links", ".pcapng"));
  std::size_t frames = 0;
  ASSERT_EQ(ReadAll(whole, frames), "");
  ASSERT_EQ(frames, 26u);
  const std::size_t firstPacket = FirstPacketOffset(whole);
  for (std::size_t length = firstPacket; length < whole.size(); ++length) {
    const std::string error = ReadAll(whole.substr(0, length), frames);
    EXPECT_LE(frames, 26u);
    if (!error.empty()) {
      EXPECT_EQ(error.rfind("mixed: capture cut short: ", 0), 0u) << length << ": " << error;
    }
  }

  struct Damage {
    const char* what;
    std::size_t offset;  // of a word in the first packet block
    std::uint32_t value;
    const char* cause;
  };
  const Damage damages[] = {
      {"a length not a multiple of four", 4, 222, "a block of type 6 claims 222 bytes"},
      {"a length beyond the largest block", 4, 0x7FFFFFF0, "a block of type 6 claims 2147483632 bytes"},
      {"a length below the block's frame", 4, 8, "a block of type 6 claims 8 bytes"},
      {"an interface never described", 8, 3, "a packet of interface 3, which is not described"},
      {"a captured length beyond the block", 20, 5000, "a packet of 5000 bytes in a block of"},
  };
  for (const Damage& damage : damages) {
    std::string damaged = whole;
    PutWord(damaged, firstPacket + damage.offset, damage.value);
    const std::string error = ReadAll(damaged, frames);
    EXPECT_EQ(frames, 0u) << damage.what;
    EXPECT_EQ(error.rfind(std::string("mixed: capture cut short: ") + damage.cause, 0), 0u) << damage.what << ": " << error;
  }
}

// Blocks read in place from a file's buffer, across the ends of the blocks
// the file is read in, and through a pipe's buffer, filled in order: the
// same frames, and the same error where the file is cut.
TEST(PcapngMixedLinksTest, ManyBlocksReadTheSameFromAFileAndThroughAPipe) {
  const std::string whole = ReadFile(GeneratedCapture("mixed-links", ".pcapng"));
  const std::size_t firstPacket = FirstPacketOffset(whole);
  std::string many = whole;
  while (many.size() < 1000000) many += whole.substr(firstPacket);
  for (const std::size_t length : {many.size(), many.size() - 100}) {
    const std::vector<std::uint8_t> capture(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(CompareReadingsWithLibpcap(capture), "") << length;
  }
}

}  // namespace
}  // namespace e2e
