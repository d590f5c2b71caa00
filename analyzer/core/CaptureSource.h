// A source of captured frames through libpcap: a capture file (pcap or
// pcapng), a capture held in memory, or a live interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct pcap;
struct bpf_program;

namespace qvanalyze {

struct CapturedFrame {
  // The time since 1970 in seconds and a fraction of `fractionDigits`
  // decimal digits, the precision of the capture's own timestamps.
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  // The frame's length on the wire; `bytes` may hold less (snapshot length).
  std::uint32_t wireLength = 0;
  // Valid until the next call of Next.
  std::span<const std::uint8_t> bytes;
  // False when the frame fails the filter; such frames are still counted.
  bool matchesFilter = true;
};

struct ReadPosition {
  std::uint64_t bytesRead = 0;
  std::uint64_t totalBytes = 0;
};

class CaptureSource {
 public:
  // Each throws AnalyzerError naming `name` and the cause.
  static CaptureSource OpenFile(const std::string& path);
  static CaptureSource OpenMemory(std::span<const std::uint8_t> capture, const std::string& name);
  static CaptureSource OpenLive(const std::string& interfaceName);

  CaptureSource(CaptureSource&& other) noexcept;
  CaptureSource& operator=(CaptureSource&&) = delete;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;
  ~CaptureSource();

  const std::string& Name() const noexcept { return name_; }
  bool IsLive() const noexcept { return live_; }
  int DataLinkType() const noexcept;
  std::string DataLinkDescription() const;

  // Compiles `expression` with libpcap's BPF compiler. A live capture
  // filters in the kernel; a file's frames are tested one by one, so that
  // the frames that fail still count in the frame numbers.
  void SetFilter(const std::string& expression);

  enum class Result { Frame, Timeout, End };
  // Throws AnalyzerError when the capture cannot be read further.
  Result Next(CapturedFrame& frame);

  // Ends a Next that waits for live traffic, and every later one; safe to
  // call from a signal handler.
  void Interrupt() noexcept;

  // How far a capture file has been read, or nothing for the other sources.
  std::optional<ReadPosition> Position() const;

 private:
  CaptureSource(pcap* handle, std::string name, bool live, std::uint64_t totalBytes, int fractionDigits = 6,
                bool empty = false);

  pcap* handle_;
  std::string name_;
  bool live_;
  std::uint64_t totalBytes_;
  // Files are read in nanoseconds and shown in their own precision.
  int fractionDigits_;
  std::int64_t fractionDivisor_ = 1;
  // A file without frames or interfaces, which libpcap does not open.
  bool empty_;
  std::unique_ptr<bpf_program> filter_;
};

}  // namespace qvanalyze
