// The bytes of one capture as the readers take them: a file, standard input
// ("-"), a pipe or a FIFO, or a buffer in memory; decompressed on the way
// when it begins as a gzip, zstd or lz4 stream. The compression is told by
// the first bytes, never by the name.
//
// Decompression runs as a stream through buffers of a fixed size, so memory
// stays the same however large the capture is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureWindows.h"

namespace qvanalyze {

struct ReadPosition {
  std::uint64_t bytesRead = 0;
  std::uint64_t totalBytes = 0;
};

// Reads stored bytes into the span; 0 at the end of the file.
using StoredBytesReader = std::function<std::size_t(std::span<std::uint8_t>)>;

// Turns the stored bytes into capture bytes.
class Decompressor {
 public:
  virtual ~Decompressor() = default;
  // Up to `into.size()` capture bytes; 0 only at the end of the stream.
  // Throws AnalyzerError (exit status 1) when the stream is corrupt or cut
  // short.
  virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
};

class CaptureInput {
 public:
  // "-" is standard input. Throws AnalyzerError (exit status 2) naming
  // `path` when it cannot be opened or is a folder. A pipe or a FIFO is
  // read as its bytes come, and its wait ends, as its end would, once
  // `stop` is set.
  static std::unique_ptr<CaptureInput> OpenPath(const std::string& path, const std::atomic<bool>* stop = nullptr);
  // The bytes are not copied: they must outlive the input.
  static std::unique_ptr<CaptureInput> OpenMemory(std::span<const std::uint8_t> bytes, const std::string& name);

  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;
  ~CaptureInput();

  const std::string& Name() const noexcept { return name_; }
  // "gzip", "zstd" or "lz4"; nullptr for a capture stored as it is.
  const char* CompressionName() const noexcept { return compressionName_; }

  // The next capture bytes without consuming them, at most `most` of them:
  // as many as are read before `enough` says they are, or the input ends.
  std::span<const std::uint8_t> Peek(std::size_t most,
                                     const std::function<bool(std::span<const std::uint8_t>)>& enough);
  // Whether a Peek met the end of the input.
  bool PeekedToTheEnd() const noexcept { return peekedToTheEnd_; }
  // Up to `into.size()` capture bytes, the peeked ones first; 0 at the end.
  // Throws AnalyzerError (exit status 1) when the stream is corrupt.
  std::size_t Read(std::span<std::uint8_t> into);

  // A stdio stream of the capture bytes from the start, for libpcap, which
  // closes it: the file itself when it is stored as it is and can seek, else
  // a stream over Read. Once per input, before any Read; the input must
  // outlive the stream.
  std::FILE* TakeStream();
  // The capture bytes a window at a time, before any Read or TakeStream:
  // in place for bytes in memory stored as they are, read in large blocks
  // from a regular file stored as it is, read in order through a buffer
  // from anything else (pipes, FIFOs, compressed streams). The input must
  // outlive them.
  std::unique_ptr<CaptureWindows> Windows();

  // Closes the stream TakeStream handed out, when libpcap refused it (and
  // so left it open).
  void CloseRefusedStream(std::FILE* stream) noexcept;

  // Why the stream handed out failed, when the stored bytes were corrupt.
  const std::optional<std::string>& StreamError() const noexcept { return streamError_; }

  // How far a regular file has been read, in stored bytes; nothing for
  // pipes, FIFOs and memory.
  std::optional<ReadPosition> Position() const;

 private:
  CaptureInput(std::FILE* file, std::string name, bool seekable, std::uint64_t regularFileBytes);
  void Recognise();
  std::size_t ReadStored(std::span<std::uint8_t> into);
  std::size_t ReadStoredBytes(std::span<std::uint8_t> into);
  std::size_t ReadPipe(std::span<std::uint8_t> into);
  static ssize_t ReadForStream(void* cookie, char* into, std::size_t size);

  std::FILE* file_;  // ours until TakeStream hands it to libpcap
  // The buffers of `file_` and of the stream TakeStream makes.
  std::vector<char> fileBuffer_;
  std::vector<char> streamBuffer_;
  bool fileTaken_ = false;
  std::string name_;
  bool seekable_;
  std::uint64_t regularFileBytes_;  // 0 for anything but a regular file
  // A pipe, a FIFO or a device, read through its descriptor, not stdio.
  bool pipe_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  std::span<const std::uint8_t> memory_;  // of OpenMemory
  const char* compressionName_ = nullptr;
  std::unique_ptr<Decompressor> decompressor_;
  // Stored bytes read to tell the compression, and capture bytes peeked.
  std::vector<std::uint8_t> storedAhead_;
  std::size_t storedAheadOffset_ = 0;
  std::vector<std::uint8_t> captureAhead_;
  std::size_t captureAheadOffset_ = 0;
  bool consumed_ = false;
  bool peekedToTheEnd_ = false;
  std::optional<std::string> streamError_;
};

}  // namespace qvanalyze
