// Writes frames to a capture file: pcap through libpcap's dump functions,
// pcapng block by block (libpcap writes no pcapng).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/capture_generator/ByteWriter.h"

namespace qvgen {

struct CaptureFrame {
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;
  Bytes bytes;               // as captured
  std::uint32_t wireLength;  // on the wire; more than bytes.size() when cut
  // pcapng only: the interface it was captured on, 0 for the first.
  std::uint32_t interface = 0;
};

enum class FileFormat { Pcap, Pcapng };

struct CaptureSettings {
  FileFormat format = FileFormat::Pcap;
  int dataLinkType = 1;
  std::uint32_t snapshotLength = 65535;
  // pcapng only: timestamps in nanoseconds rather than microseconds.
  bool nanosecondTimestamps = false;
  // pcapng only: the link types of the interfaces after the first.
  std::vector<int> moreInterfaces;
};

// Writes a capture file frame by frame, holding none of them: the file's
// header when made, each frame as it comes. Throws std::runtime_error when
// the file cannot be written (Close reports what the buffers held back).
class CaptureFileWriter {
 public:
  CaptureFileWriter(const std::string& path, const CaptureSettings& settings);
  ~CaptureFileWriter();
  CaptureFileWriter(const CaptureFileWriter&) = delete;
  CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

  void Write(const CaptureFrame& frame);
  void Close();

 private:
  struct Sink;
  void WritePcapngHeader();

  std::string path_;
  CaptureSettings settings_;
  std::unique_ptr<Sink> sink_;
};

// The frames written whole, as above.
void WriteCaptureFile(const std::string& path, const CaptureSettings& settings, const std::vector<CaptureFrame>& frames);

}  // namespace qvgen
