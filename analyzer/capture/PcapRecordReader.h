// The records of a classic pcap file (version 2.4, records of the 16-byte
// header), walked in place in the file's windows, each frame handed out as a
// span into them: libpcap reads them through stdio, copying each frame twice
// on the way, in two calls a record.
//
// The file header is libpcap's to check. The records are read as libpcap
// reads them, with its words for each fault, so that a capture gives the
// same frames and the same errors through either reader: a record longer
// than the snapshot length is cut to it, a record of more than 262144 bytes
// ends the capture, and so does a record the file ends inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/capture/CaptureWindows.h"

namespace qvanalyze {

struct PcapRecord {
  std::uint32_t seconds = 0;
  // In the file's units of a second, micro or nano; as libpcap reads it:
  // signed from a file in the host's byte order, unsigned from the other.
  std::int64_t fraction = 0;
  std::uint32_t wireLength = 0;
  // Valid until the next call of Next, and as long as `block` is referred
  // to when it is set.
  std::span<const std::uint8_t> bytes;
  const CaptureBlockReference* block = nullptr;
};

class PcapRecordReader {
 public:
  static constexpr std::size_t kFileHeaderBytes = kPcapFileHeaderBytes;

  // `snapshotLength` is libpcap's for the file: its header's, or the largest
  // for the link type where the header gives 0 or more than that.
  PcapRecordReader(std::unique_ptr<CaptureWindows> windows, bool bigEndian, std::uint32_t snapshotLength,
                   std::string name);

  // The next record; false at the end of the file, between two records.
  // Throws AnalyzerError (exit status 1) naming the file and the fault.
  bool Next(PcapRecord& record);

  // The file offset of the next record.
  std::uint64_t Offset() const noexcept { return offset_; }

 private:
  // The bytes from the next record on, at least `count` of them unless the
  // file ends first; from the window at hand while it holds them.
  std::span<const std::uint8_t> Ensure(std::size_t count) {
    const std::uint64_t skip = offset_ - windowOffset_;
    if (skip <= window_.size() && window_.size() - skip >= count) {
      return window_.subspan(static_cast<std::size_t>(skip));
    }
    return NextWindow(count);
  }
  std::span<const std::uint8_t> NextWindow(std::size_t count);
  // Asks for the lines of the next window's memory to be written, as far
  // as this window has been walked: the read into it then finds them in
  // this processor's cache rather than in the workers' that read them
  // last.
  void AskAhead() noexcept;
  [[noreturn]] void Fail(const std::string& cause) const;

  std::unique_ptr<CaptureWindows> windows_;
  bool bigEndian_;
  std::uint32_t snapshotLength_;
  std::string name_;
  std::uint64_t offset_ = kFileHeaderBytes;
  // The window last handed out by windows_, from the file offset
  // windowOffset_, and the block it lies in.
  std::span<const std::uint8_t> window_;
  const CaptureBlockReference* block_ = nullptr;
  // Where the next window will be read into, and how much of it has been
  // asked for to be written: as much as has been walked of this one.
  std::span<const std::uint8_t> nextFill_;
  std::size_t askedAhead_ = 0;
  std::uint64_t windowOffset_ = 0;
};

}  // namespace qvanalyze
