// Classic pcap files whose records the analyzer walks itself, from a
// regular file, through a pipe and from memory, plain or compressed, against
// libpcap's reading of the same bytes: the same frames, and for every fault
// of a record or of a compressed stream the same error in the same words
// after the same frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/capture/PcapRecordReader.h"
#include "tests/e2e/support/CaptureInvariants.h"
#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutWord(Bytes& bytes, std::uint32_t value, bool bigEndian) {
  for (int byte = 0; byte < 4; ++byte) {
    const int shift = bigEndian ? 24 - 8 * byte : 8 * byte;
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

struct FileForm {
  bool bigEndian = false;
  std::uint32_t magic = 0xA1B2C3D4;  // microseconds; 0xA1B23C4D nanoseconds
  std::uint32_t versionWord = 0x00040002;  // minor, major as two halves, read little-endian: 2.4
  std::uint32_t snapshotLength = 65535;
  std::uint32_t linkType = 1;  // Ethernet
};

Bytes FileHeader(const FileForm& form) {
  Bytes bytes;
  PutWord(bytes, form.magic, form.bigEndian);
  const std::uint16_t major = static_cast<std::uint16_t>(form.versionWord);
  const std::uint16_t minor = static_cast<std::uint16_t>(form.versionWord >> 16);
  for (const std::uint16_t half : {major, minor}) {
    bytes.push_back(static_cast<std::uint8_t>(form.bigEndian ? half >> 8 : half));
    bytes.push_back(static_cast<std::uint8_t>(form.bigEndian ? half : half >> 8));
  }
  PutWord(bytes, 0, form.bigEndian);  // time zone
  PutWord(bytes, 0, form.bigEndian);  // accuracy
  PutWord(bytes, form.snapshotLength, form.bigEndian);
  PutWord(bytes, form.linkType, form.bigEndian);
  return bytes;
}

struct RecordForm {
  std::uint32_t seconds = 1700000000;
  std::uint32_t fraction = 123456;
  std::uint32_t captured = 60;
  std::uint32_t wire = 60;
  // The bytes that follow the header, when not `captured`.
  std::int64_t present = -1;
};

void AddRecord(Bytes& bytes, const RecordForm& record, bool bigEndian) {
  for (const std::uint32_t word : {record.seconds, record.fraction, record.captured, record.wire}) {
    PutWord(bytes, word, bigEndian);
  }
  const std::size_t present = record.present < 0 ? record.captured : static_cast<std::size_t>(record.present);
  for (std::size_t index = 0; index < present; ++index) bytes.push_back(static_cast<std::uint8_t>(index * 7 + 1));
}

Bytes Capture(const FileForm& form, const std::vector<RecordForm>& records, std::size_t trailingBytes = 0) {
  Bytes bytes = FileHeader(form);
  for (const RecordForm& record : records) AddRecord(bytes, record, form.bigEndian);
  bytes.resize(bytes.size() + trailingBytes, 0xEE);
  return bytes;
}

Bytes FirstBytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

// Records of every length from 0 to 1514 bytes, some 1.5 MB: many of them
// across the ends of the blocks the file is read in.
std::vector<RecordForm> ManyRecords() {
  std::vector<RecordForm> records;
  for (std::uint32_t index = 0; index < 2000; ++index) {
    const std::uint32_t length = index * 37 % 1515;
    records.push_back({.seconds = 1700000000 + index, .fraction = index, .captured = length, .wire = length});
  }
  return records;
}

TEST(PcapRecordsTest, RecordsReadInPlaceAreLibpcapsFramesAndErrors) {
  constexpr std::uint32_t kNanoseconds = 0xA1B23C4D;
  const RecordForm plain;
  const RecordForm second{.seconds = 1700000001, .captured = 1514, .wire = 1514};
  const FileForm snapshot64{.snapshotLength = 64};
  const FileForm snapshotZero{.snapshotLength = 0};

  const struct {
    const char* what;
    Bytes capture;
  } cases[] = {
      {"little-endian, microseconds", Capture({}, {plain, second})},
      {"big-endian, microseconds", Capture({.bigEndian = true}, {plain, second})},
      {"little-endian, nanoseconds", Capture({.magic = kNanoseconds}, {plain, second})},
      {"big-endian, nanoseconds", Capture({.bigEndian = true, .magic = kNanoseconds}, {plain, second})},
      {"no records", Capture({}, {})},
      {"a record of no bytes", Capture({}, {{.captured = 0, .wire = 0}})},
      {"the last record's header cut short", Capture({}, {plain}, 10)},
      {"the last record's bytes cut short", Capture({}, {plain, {.present = 25}})},
      {"the last record's bytes missing", Capture({}, {plain, {.present = 0}})},
      {"captured longer than the snapshot length, cut to it",
       Capture(snapshot64, {{.captured = 100, .wire = 100}, plain})},
      {"captured longer than the snapshot length, cut short below it",
       Capture(snapshot64, {{.captured = 100, .wire = 100, .present = 30}})},
      {"captured longer than the snapshot length, cut short beyond it",
       Capture(snapshot64, {{.captured = 100, .wire = 100, .present = 80}})},
      {"captured longer than the largest length",
       Capture({}, {{.captured = 262145, .wire = 262145, .present = 0}})},
      {"captured longer than the largest length, under a huge snapshot length",
       Capture({.snapshotLength = 0x7FFFFFFF}, {{.captured = 262145, .wire = 262145, .present = 0}})},
      {"captured the largest length", Capture(snapshotZero, {{.captured = 262144, .wire = 300000}, plain})},
      {"captured longer than sent", Capture({}, {{.captured = 80, .wire = 40}})},
      {"snapshot length 0", Capture(snapshotZero, {plain, second})},
      {"seconds and fraction past 2^31", Capture({}, {{.seconds = 0x80000000u, .fraction = 0xFFFFFFFFu}})},
      {"nanoseconds past 2^31",
       Capture({.magic = kNanoseconds}, {{.seconds = 0xFFFFFFFFu, .fraction = 0x80000000u}})},
      {"big-endian, seconds and fraction past 2^31",
       Capture({.bigEndian = true}, {{.seconds = 0x80000000u, .fraction = 0xFFFFFFFFu}})},
      {"big-endian, nanoseconds past 2^31",
       Capture({.bigEndian = true, .magic = kNanoseconds}, {{.seconds = 0xFFFFFFFFu, .fraction = 0xA1A2A3A4u}})},
      {"raw IP", Capture({.linkType = 101}, {plain})},
      {"a link type with the FCS bits", Capture({.linkType = 0x10000001}, {plain})},
      {"an unsupported link type", Capture({.linkType = 147}, {plain})},
      {"version 2.3, lengths maybe swapped",
       Capture({.versionWord = 0x00030002},
               {{.captured = 40, .wire = 60}, {.captured = 60, .wire = 40, .present = 40}})},
      {"version 2.5", Capture({.versionWord = 0x00050002}, {plain})},
      {"the longer records of 0xA1B2CD34", Capture({.magic = 0xA1B2CD34}, {plain, second})},
      {"the file header cut short", FirstBytes(FileHeader({}), 20)},
      {"records across many blocks", Capture({}, ManyRecords())},
      {"records across many blocks, the last cut short", FirstBytes(Capture({}, ManyRecords()), 1000000)},
      {"records of the largest length across a block's end",
       Capture(snapshotZero, {{.captured = 200000, .wire = 200000}, {.captured = 262144, .wire = 262144}, plain})},
  };
  for (const auto& test : cases) EXPECT_EQ(CompareReadingsWithLibpcap(test.capture), "") << test.what;
}

// `capture` compressed by `tool` ("gzip", "zstd" or "lz4").
Bytes Compressed(const Bytes& capture, const std::string& tool) {
  const std::string path = ScratchDirectory() + "/records.pcap";
  WriteFile(path, std::string(capture.begin(), capture.end()));
  const ProcessResult made = RunProgram("/bin/sh", {"-c", tool + " -c " + path + " > " + path + "." + tool});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  const std::string compressed = ReadFile(path + "." + tool);
  return Bytes(compressed.begin(), compressed.end());
}

// A stream that fails reads in the same blocks as libpcap's stdio stream
// read it, so the same frames come before the error.
TEST(PcapRecordsTest, CompressedStreamsGiveLibpcapsFramesAndErrors) {
  const Bytes capture = Capture({}, ManyRecords());
  for (const char* tool : {"gzip", "zstd", "lz4"}) {
    const Bytes compressed = Compressed(capture, tool);
    Bytes damaged = compressed;
    damaged[damaged.size() / 2] ^= 0x55;
    const struct {
      const char* what;
      Bytes capture;
    } cases[] = {
        {"whole", compressed},
        {"cut short", FirstBytes(compressed, compressed.size() / 2)},
        {"damaged in the middle", damaged},
    };
    for (const auto& test : cases) EXPECT_EQ(CompareReadingsWithLibpcap(test.capture), "") << tool << ", " << test.what;
  }
}

// The progress line's position: the bytes of the file read so far, the
// stored bytes of a compressed one, never past its size.
TEST(PcapRecordsTest, ThePositionIsTheBytesOfTheFileRead) {
  const Bytes capture = Capture({}, ManyRecords());
  const std::string plain = ScratchDirectory() + "/position.pcap";
  WriteFile(plain, std::string(capture.begin(), capture.end()));
  const Bytes compressed = Compressed(capture, "gzip");
  const std::string gzip = ScratchDirectory() + "/position.pcap.gz";
  WriteFile(gzip, std::string(compressed.begin(), compressed.end()));
  for (const std::string& path : {plain, gzip, GeneratedCapture("mixed-links", ".pcapng")}) {
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(path);
    qvanalyze::CapturedFrame frame;
    std::uint64_t expected = qvanalyze::PcapRecordReader::kFileHeaderBytes;
    while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) {
      const std::optional<qvanalyze::ReadPosition> position = source.Position();
      ASSERT_TRUE(position) << path;
      EXPECT_LE(position->bytesRead, position->totalBytes) << path;
      expected += 16 + frame.bytes.size();
      if (path == plain) {
        EXPECT_EQ(position->bytesRead, expected);
      }
    }
    EXPECT_EQ(source.Position()->bytesRead, source.Position()->totalBytes) << path;
  }
}

}  // namespace
}  // namespace e2e
