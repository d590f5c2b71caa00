// The reader of pcapng files: block by block from a capture input, each
// packet with its own interface's link type and timestamp resolution,
// interfaces of different link types included, which libpcap refuses.
//
// Each block is seen whole in the capture's windows, where it lies in a
// file or in memory and in a buffer of the stream's otherwise, at most
// kMostBlockBytes: its length is checked against the bytes that follow,
// its trailing copy and the fields inside it before anything in it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureWindows.h"

namespace qvanalyze {

struct PcapngPacket {
  int dataLinkType = 0;  // libpcap's DLT_ number
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  std::uint32_t wireLength = 0;
  // Valid until the next call of Next, and as long as `block` is referred
  // to when it is set.
  std::span<const std::uint8_t> bytes;
  const CaptureBlockReference* block = nullptr;
};

class PcapngReader {
 public:
  static constexpr std::size_t kMostBlockBytes = std::size_t{4} << 20;

  PcapngReader(std::unique_ptr<CaptureWindows> windows, std::string name)
      : windows_(std::move(windows)), name_(std::move(name)) {}

  // The next packet; false at the end of the file. Throws AnalyzerError
  // (exit status 1) naming the file for a block that is cut short or whose
  // fields contradict each other.
  bool Next(PcapngPacket& packet);

  // The offset of the next block in the capture.
  std::uint64_t Offset() const noexcept { return offset_; }

 private:
  struct Interface {
    int dataLinkType;
    std::uint32_t snapshotLength;
    bool binaryResolution;   // units of 2^-exponent seconds, else 10^-exponent
    std::uint8_t exponent;
    std::int64_t offsetSeconds;
  };

  bool ReadBlock();
  [[noreturn]] void Fail(const std::string& cause) const;
  void ReadSectionHeader();
  void ReadInterfaceDescription();
  void Stamp(PcapngPacket& packet, const Interface& interface, std::uint64_t units) const;
  const Interface& InterfaceAt(std::uint32_t index) const;

  std::unique_ptr<CaptureWindows> windows_;
  std::string name_;
  std::uint64_t offset_ = 0;  // of the next block
  bool bigEndian_ = false;
  bool inSection_ = false;
  std::vector<Interface> interfaces_;
  std::uint32_t blockType_ = 0;
  std::span<const std::uint8_t> body_;  // of the block just read, in windows_
};

}  // namespace qvanalyze
