// A source of captured frames: one capture file or several read one after
// the other as one stream (pcap or pcapng, from files, standard input,
// pipes or FIFOs, compressed or not), a capture held in memory, or a live
// interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/base/FrameImage.h"
#include "analyzer/capture/CaptureInput.h"

struct pcap;
struct bpf_program;

namespace qvanalyze {

class PcapngReader;
class PcapRecordReader;

// A frame read: its image, and where its bytes live. `bytes` is valid until
// the next call of Next, and as long as `block` is referred to when it is
// set (libpcap's frames have none).
struct CapturedFrame : FrameImage {
  const CaptureBlockReference* block = nullptr;
  // False when the frame fails the filter; such frames are still counted.
  bool matchesFilter = true;
};

class CaptureSource {
 public:
  // Each throws AnalyzerError naming the file or interface and the cause.
  // Of several files the first is opened here and the others are only
  // checked to exist, then opened when the one before them ends. A pipe's
  // wait for its bytes ends, as its end would, once `stop` is set.
  static CaptureSource OpenFiles(std::vector<std::string> paths, const std::atomic<bool>* stop = nullptr);
  static CaptureSource OpenFile(const std::string& path) { return OpenFiles({path}); }
  static CaptureSource OpenMemory(std::span<const std::uint8_t> capture, const std::string& name);
  // `bufferBytes`: the kernel's buffer for the frames not yet read.
  static CaptureSource OpenLive(const std::string& interfaceName, int bufferBytes);

  CaptureSource(CaptureSource&& other) noexcept;
  CaptureSource& operator=(CaptureSource&&) = delete;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;
  ~CaptureSource();

  // The file being read (the last one at the end).
  const std::string& Name() const noexcept { return name_; }
  bool IsLive() const noexcept { return live_; }
  // The link type of the file being read (of its first interface).
  int DataLinkType() const noexcept;
  std::string DataLinkDescription() const;

  // Compiles `expression` with libpcap's BPF compiler. A live capture
  // filters in the kernel; a file's frames are tested one by one, so that
  // the frames that fail still count in the frame numbers.
  void SetFilter(const std::string& expression);

  enum class Result { Frame, Timeout, End };
  // Throws AnalyzerError when the capture cannot be read further.
  Result Next(CapturedFrame& frame);

  // Ends a live capture: Next hands over the frames the kernel holds, for
  // at most one more read timeout, then ends; safe to call from a signal
  // handler.
  void Interrupt() noexcept;

  // How far the capture file being read has been read, when it is a
  // regular file; nothing for the other sources.
  std::optional<ReadPosition> Position() const;

  // What libpcap counts of a live capture's frames lost before they were
  // read: by the kernel, for want of room in its buffer, and by the
  // interface. Each wraps at 2^32, as libpcap keeps it.
  struct Drops {
    std::uint32_t kernel = 0;
    std::uint32_t interface = 0;
  };
  // Nothing for a file, or when libpcap cannot tell.
  std::optional<Drops> LiveDrops() const;

 private:
  struct FreeFilter {
    void operator()(bpf_program* program) const noexcept;
  };
  struct CompiledFilter {
    int dataLinkType;
    std::unique_ptr<bpf_program, FreeFilter> program;
  };

  CaptureSource(std::string name, bool live);
  void OpenInput(std::unique_ptr<CaptureInput> input, bool later);
  bool OpenNextFile();
  bool OpenInPlace(bool bigEndian, std::span<const std::uint8_t> start);
  bool NextOfRecords(CapturedFrame& frame);
  bool NextOfPcapng(CapturedFrame& frame);
  void CloseCurrent() noexcept;
  const bpf_program* FilterFor(int dataLinkType);

  std::vector<std::string> laterPaths_;
  std::size_t nextPath_ = 0;
  std::unique_ptr<CaptureInput> input_;
  pcap* handle_ = nullptr;
  // Instead of libpcap: for a classic pcap file seen in place, and for
  // pcapng.
  std::unique_ptr<PcapRecordReader> records_;
  std::unique_ptr<PcapngReader> pcapng_;
  int dataLinkType_ = 0;
  // Files are read in nanoseconds and shown in their own precision; live
  // traffic comes in microseconds.
  int fractionDigits_ = 6;
  std::int64_t fractionDivisor_ = 1;
  // A file of pcapng section headers alone, which libpcap does not open.
  bool emptyFile_ = false;
  std::string name_;
  bool live_;
  std::atomic<bool> interrupted_{false};
  // Set when an interrupted live capture reads what the kernel still holds.
  std::optional<std::chrono::steady_clock::time_point> drainUntil_;
  // The files' pipes wait until this is set.
  const std::atomic<bool>* stop_ = nullptr;
  std::optional<std::string> filterExpression_;
  std::vector<CompiledFilter> filters_;
};

}  // namespace qvanalyze
