// The capture writer of -w: pcapng with one interface description per link
// type and timestamp resolution met, classic pcap of one of each; what it
// writes reads back as the frames it was given.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureWriter.h"
#include "tests/e2e/support/CaptureFrames.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

using qvanalyze::CaptureFileFormat;
using qvanalyze::FrameImage;

// Writes hand-made frames through the capture writer and checks the files in three ways: byte for
// byte as hex, block by block with a small pcapng walker, and by reading the frames back.
// WriteFrames does the writing for all the tests and turns a refusal into text, so an empty string
// means that the frames were all taken. Frames read back are compared as the lines FrameImageLine
// makes of them, next to lines made from the frames given.
struct Frame {
  int dataLinkType;
  std::int64_t seconds;
  // Counted in units of 10^-fractionDigits seconds: 12 with 6 digits is 0.000012 s, 250 with 3
  // digits is 0.250 s.
  std::int64_t fraction;
  int fractionDigits;
  std::vector<std::uint8_t> bytes;
  // Length on the wire, which may exceed the bytes held: 3 bytes of a 60-byte frame, for example.
  std::uint32_t wireLength;

  // The values follow the order of FrameImage, not that of Frame: the link type comes fourth and
  // the bytes last.
  FrameImage Image() const { return {seconds, fraction, fractionDigits, dataLinkType, wireLength, bytes}; }
};

// The prefix keeps these files apart from those of other tests, such as the empty.pcap of
// BadInputTest.cpp.
std::string PathFor(const std::string& name) { return ScratchDirectory() + "/writer-" + name; }

// Writes `frames` to a file of its own; the refusal that stopped it, if one did.
std::string WriteFrames(const std::string& path, CaptureFileFormat format, const std::vector<Frame>& frames) {
  qvanalyze::CaptureWriterSettings settings;
  settings.format = format;
  // Opened outside the try block, so a failure to open is not mistaken for a refused frame.
  const std::unique_ptr<qvanalyze::CaptureWriter> writer = qvanalyze::CaptureWriter::Open(path, settings);
  std::string refusal;
  try {
    // The first refusal throws and ends the loop; frames after it are not offered to the writer.
    for (const Frame& frame : frames) writer->Write(frame.Image());
  } catch (const qvanalyze::AnalyzerError& error) {
    refusal = error.what();
  }
  // Called after a refusal too, since the tests then read back the frames written before it.
  writer->Finish();
  return refusal;
}

// The interface descriptions of a pcapng file written by the writer
// (little-endian), as "link type/resolution", and each packet's interface.
void WalkBlocks(const std::string& file, std::vector<std::string>& interfaces, std::vector<unsigned>& packets) {
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so 1c 00 00 00 gives 28. The cast keeps a char of 0x80 or
    // more from being sign-extended into the upper bits.
    for (std::size_t index = 4; index-- > 0;) value = value << 8 | static_cast<std::uint8_t>(file[at + index]);
    return value;
  };
  for (std::size_t at = 0; at + 8 <= file.size();) {
    const std::uint32_t type = word(at);
    const std::uint32_t length = word(at + 4);
    // 12 bytes are the type and the length at both ends of a block. The check also keeps the loop
    // moving, as a length of 0 would never advance it. It returns from this function alone; the
    // caller goes on.
    ASSERT_GE(length, 12u);
    if (type == 1) {
      // The link type is the lower half of the word at 8. The byte at 20 is the resolution
      // provided that if_tsresol is the first option: 8 bytes of block header, 8 of fixed fields,
      // 4 of option header.
      interfaces.push_back(std::to_string(word(at + 8) & 0xFFFF) + "/" +
                           std::to_string(static_cast<std::uint8_t>(file[at + 20])));
    }
    if (type == 6) packets.push_back(word(at + 8));
    at += length;
  }
}

// Three bytes, not a multiple of four, so a pcapng packet needs a byte of padding.
const std::vector<std::uint8_t> kThreeBytes = {0xde, 0xad, 0xbe};

TEST(CaptureWriterTest, WritesTheBlocksOfEachFormat) {
  const std::vector<Frame> frames = {{DLT_EN10MB, 1700000000, 12, 6, kThreeBytes, 60}};
  const std::string pcapng = PathFor("exact.pcapng");
  ASSERT_EQ(WriteFrames(pcapng, CaptureFileFormat::Pcapng, frames), "");
  // The packet's time is two words, upper half first, each little-endian: 1700000000000012
  // microseconds are 0x00060a24 and 0x181e400c.
  EXPECT_EQ(Hex(ReadFile(pcapng)),
            // Section header: byte-order magic, version 1.0, no section length.
            "0a0d0d0a1c0000004d3c2b1a01000000ffffffffffffffff1c000000"
            // Interface: Ethernet, no snapshot length, if_tsresol 6, end of options.
            "0100000020000000010000000000000009000100060000000000000020000000"
            // Enhanced packet: interface 0, 1700000000.000012 s in microseconds,
            // 3 bytes of 60 on the wire, padded.
            "060000002400000000000000240a06000c401e18030000003c000000deadbe0024000000");
  const std::string pcap = PathFor("exact.pcap");
  ASSERT_EQ(WriteFrames(pcap, CaptureFileFormat::Pcap, frames), "");
  // The record keeps seconds and microseconds in separate words, 0x6553f100 and 12, and its data
  // is not padded.
  EXPECT_EQ(Hex(ReadFile(pcap)),
            // Microseconds, version 2.4, UTC, snapshot length 262144, Ethernet.
            "d4c3b2a10200040000000000000000000000040001000000" "00f153650c000000030000003c000000deadbe");
}

TEST(CaptureWriterTest, ReadsBackAsTheFramesGiven) {
  // Mixes link types and resolutions so that interfaces are both added and reused, with a frame of
  // no bytes and one at second 0 as edge cases. The frame with 3 digits goes to an interface of
  // resolution 6.
  const std::vector<Frame> frames = {
      {DLT_EN10MB, 1700000000, 12, 6, kThreeBytes, 60},
      {DLT_RAW, 1700000001, 123456789, 9, {0x45, 0x00}, 2},
      {DLT_EN10MB, 1700000002, 999999, 6, {0x01, 0x02, 0x03, 0x04}, 1500},
      {DLT_RAW, 1700000003, 250, 3, {0x60}, 40},
      {DLT_EN10MB, 1700000004, 5, 9, {}, 0},
      {DLT_LINUX_SLL2, 0, 0, 6, kThreeBytes, 3},
  };
  const std::string path = PathFor("mixed.pcapng");
  ASSERT_EQ(WriteFrames(path, CaptureFileFormat::Pcapng, frames), "");
  std::vector<std::string> expected;
  for (const Frame& frame : frames) expected.push_back(FrameImageLine(frame.Image()));
  EXPECT_EQ(FramesRead({path}), expected);

  // One interface per link type and resolution, in the order met; raw IP
  // as its LINKTYPE_ number, 101.
  std::vector<std::string> interfaces;
  std::vector<unsigned> packets;
  WalkBlocks(ReadFile(path), interfaces, packets);
  EXPECT_EQ(interfaces, (std::vector<std::string>{"1/6", "101/9", "101/6", "1/9", "276/6"}));
  // The third frame returns to interface 0, as its link type and resolution match the first.
  EXPECT_EQ(packets, (std::vector<unsigned>{0, 1, 0, 2, 3, 4}));
}

TEST(CaptureWriterTest, PcapTakesTheResolutionOfItsFirstFrame) {
  // The second frame's fraction is a single nanosecond, which a file in microseconds would lose.
  const std::vector<Frame> frames = {{DLT_RAW, 1700000001, 123456789, 9, {0x45}, 20},
                                     {DLT_RAW, 1700000002, 1, 9, {0x46}, 20}};
  const std::string path = PathFor("nano.pcap");
  ASSERT_EQ(WriteFrames(path, CaptureFileFormat::Pcap, frames), "");
  // The nanosecond magic number 0xa1b23c4d in little-endian order; a microsecond file starts with
  // d4 c3 b2 a1.
  EXPECT_TRUE(ReadFile(path).starts_with("\x4d\x3c\xb2\xa1")) << Hex(ReadFile(path).substr(0, 4));
  EXPECT_EQ(FramesRead({path}), (std::vector<std::string>{FrameImageLine(frames[0].Image()), FrameImageLine(frames[1].Image())}));
}

TEST(CaptureWriterTest, RefusesWhatAFormatCannotHoldAfterTheFramesBefore) {
  const Frame first = {DLT_EN10MB, 1700000000, 12, 6, kThreeBytes, 60};
  struct Case {
    const char* what;
    CaptureFileFormat format;
    Frame refused;
    std::string why;
  };
  // The values sit at the limits: 4294967296 is 2^32, one past an unsigned 32-bit second, and
  // 262145 is one byte over the longest frame. In pcapng the limit goes by whole seconds: 2^64
  // nanoseconds end within second 18446744073, and that second is refused even with a fraction of
  // 0.
  const Case cases[] = {
      {"another link type", CaptureFileFormat::Pcap, {DLT_LINUX_SLL, 1700000001, 0, 6, kThreeBytes, 3},
       "a pcap file holds one link type and timestamp resolution, EN10MB in microseconds from its first frame; "
       "after 1 frames comes one of LINUX_SLL in microseconds (pcapng, the format without -F pcap, holds both)"},
      {"another resolution", CaptureFileFormat::Pcap, {DLT_EN10MB, 1700000001, 0, 9, kThreeBytes, 3},
       "a pcap file holds one link type and timestamp resolution, EN10MB in microseconds from its first frame; "
       "after 1 frames comes one of EN10MB in nanoseconds (pcapng, the format without -F pcap, holds both)"},
      {"pcap: before 1970", CaptureFileFormat::Pcap, {DLT_EN10MB, -1, 0, 6, kThreeBytes, 3},
       "a frame stamped at second -1, outside what a pcap file holds (1970 to 2106)"},
      {"pcap: past 2106", CaptureFileFormat::Pcap, {DLT_EN10MB, 4294967296, 0, 6, kThreeBytes, 3},
       "a frame stamped at second 4294967296, outside what a pcap file holds (1970 to 2106)"},
      {"pcap: too long", CaptureFileFormat::Pcap,
       {DLT_EN10MB, 1700000001, 0, 6, std::vector<std::uint8_t>(262145), 262145},
       "a frame of 262145 bytes, more than the 262144 a pcap file's readers take"},
      {"pcapng: before 1970", CaptureFileFormat::Pcapng, {DLT_EN10MB, -1, 0, 6, kThreeBytes, 3},
       "a frame stamped at second -1, outside what pcapng holds in microseconds (from 1970 on)"},
      {"pcapng: past 64 bits of nanoseconds", CaptureFileFormat::Pcapng,
       {DLT_EN10MB, 18446744073, 0, 9, kThreeBytes, 3},
       "a frame stamped at second 18446744073, outside what pcapng holds in nanoseconds (from 1970 on)"},
  };
  for (const Case& test : cases) {
    const std::string path = PathFor("refused");
    // The third frame would be acceptable by itself; it is there to show that nothing follows a
    // refusal.
    EXPECT_EQ(WriteFrames(path, test.format, {first, test.refused, first}), path + ": " + test.why) << test.what;
    EXPECT_EQ(FramesRead({path}), std::vector<std::string>{FrameImageLine(first.Image())}) << test.what;
  }
}

TEST(CaptureWriterTest, AFileOfNoFrameIsAnEmptyCapture) {
  const std::string pcapng = PathFor("empty.pcapng");
  ASSERT_EQ(WriteFrames(pcapng, CaptureFileFormat::Pcapng, {}), "");
  // The section header block alone, 0x1c bytes: an interface is described once a frame needs it.
  EXPECT_EQ(ReadFile(pcapng).size(), 28u);
  EXPECT_TRUE(FramesRead({pcapng}).empty());
  // A frame refused first leaves the file as empty as no frame does.
  const std::string pcap = PathFor("empty.pcap");
  // Any refusal will do here; its wording is checked in the test above. The 24-byte file header
  // must be there all the same, or the file would not open as a capture.
  ASSERT_NE(WriteFrames(pcap, CaptureFileFormat::Pcap, {{DLT_EN10MB, -1, 0, 6, kThreeBytes, 3}}), "");
  EXPECT_EQ(Hex(ReadFile(pcap)), "d4c3b2a10200040000000000000000000000040001000000");
  EXPECT_TRUE(FramesRead({pcap}).empty());
}

}  // namespace
}  // namespace e2e
