// Frames written as a capture file (-w), each as it was captured: its bytes,
// link type, time in its own resolution and length on the wire.
//
// pcapng holds any mix: one interface description for each pair of link
// type and timestamp resolution (microseconds, or nanoseconds for a time of
// more than six decimals), in the order the frames bring them, and each
// frame as an enhanced packet block of its interface. Classic pcap holds
// one link type and resolution, those of the first frame, in its file
// header; a frame of another is refused. Blocks are little-endian; they go
// through a buffer of the writer's own to a file or standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/FrameImage.h"

namespace qvanalyze {

enum class CaptureFileFormat { Pcapng, Pcap };

// The formats by the names -F takes; the first is the default.
struct CaptureFileFormatName {
  std::string_view name;
  CaptureFileFormat format;
};
inline constexpr CaptureFileFormatName kCaptureFileFormats[] = {
    {"pcapng", CaptureFileFormat::Pcapng},
    {"pcap", CaptureFileFormat::Pcap},
};

std::optional<CaptureFileFormat> CaptureFileFormatNamed(std::string_view name) noexcept;

struct CaptureWriterSettings {
  CaptureFileFormat format = CaptureFileFormat::Pcapng;
  // The link type of a pcap file no frame is written to (libpcap's DLT_
  // number): its header needs one.
  int dataLinkTypeWhenEmpty = 1;
  // A live capture's frames are handed to the file as they come.
  bool flushEveryFrame = false;
};

class CaptureWriter {
 public:
  // "-" is standard output, which is not closed. Throws AnalyzerError
  // (exit status 2) naming `path` when it cannot be opened.
  static std::unique_ptr<CaptureWriter> Open(const std::string& path, const CaptureWriterSettings& settings);

  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;
  // Closes the file without reporting errors: after Finish, or when the
  // run failed.
  virtual ~CaptureWriter();

  // Throws AnalyzerError with exit status 2 for a frame the format cannot
  // hold (a time before 1970 or past its range; with pcap, another link
  // type or resolution than the first frame's, or a frame longer than
  // pcap's readers take), the frames before it written; with exit status 1
  // when the file cannot be written.
  void Write(const FrameImage& frame);

  // Hands what is buffered to the file and closes it; a pcap file no frame
  // was written to gets its header. Throws AnalyzerError (exit status 1)
  // when it cannot be written.
  void Finish();

  std::uint64_t FramesWritten() const noexcept { return framesWritten_; }

 protected:
  CaptureWriter(std::FILE* file, bool owned, std::string name, const CaptureWriterSettings& settings);

  // The frame's blocks appended to `out`; throws as Write does.
  virtual void Append(const FrameImage& frame, std::vector<std::uint8_t>& out) = 0;
  // Whatever a file of no frame needs, appended to `out`.
  virtual void AppendWhenEmpty(std::vector<std::uint8_t>& out) = 0;

  [[noreturn]] void Refuse(const std::string& why) const;
  const CaptureWriterSettings& Settings() const noexcept { return settings_; }

 private:
  void Drain();
  [[noreturn]] void FailToWrite() const;

  std::FILE* file_;
  bool owned_;
  std::string name_;
  CaptureWriterSettings settings_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t framesWritten_ = 0;
  bool finished_ = false;
};

}  // namespace qvanalyze
