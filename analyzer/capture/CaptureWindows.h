// The bytes of a capture, seen a window at a time, so that a reader walks
// its records where they lie instead of copying each out: a regular file
// read in large blocks into one buffer, a capture held in memory, seen
// whole, or any other stream (a pipe, a decompressor) read in order into a
// buffer.
//
// A file is read, not mapped: on this work's measurements mapping it saves
// the copy out of the page cache but costs as much in page tables set up and
// torn down, and a mapping faults (SIGBUS) where a file shrinks under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qvanalyze {

// What one read of a file or a stream asks for: some 1,500 frames of a
// typical capture a system call, and a buffer that stays in the
// processor's cache beside a chunk being filled. libpcap's stdio streams
// over a stream read as much at a time.
inline constexpr std::size_t kCaptureReadBytes = std::size_t{256} << 10;

// Memory that windows of a capture lie in. Bytes handed out from it stay
// as they are while a reference to it is held, however far the reader has
// read on: the frames of a run on several threads are handed to the
// workers where they lie rather than copied. The reader reuses a block
// only once no one else refers to it.
struct CaptureBlock {
  // The bytes the block takes in memory; 0 for bytes the windows do not own.
  std::size_t heldBytes = 0;
  std::unique_ptr<std::uint8_t[]> storage;
};
using CaptureBlockReference = std::shared_ptr<const CaptureBlock>;

class CaptureWindows {
 public:
  virtual ~CaptureWindows() = default;
  // The bytes from `offset` on: at least `count` of them where the capture
  // holds them, else all it holds from there (none from its end on). Valid
  // until the next call. Throws AnalyzerError (exit status 1) when the file
  // cannot be read.
  virtual std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) = 0;
  // The block the last window handed out lies in, valid until the next
  // call; nullptr when its bytes last only until then.
  virtual const CaptureBlockReference* Block() const noexcept { return nullptr; }
  // The memory the next read goes into, when it is known and lines may be
  // asked for ahead to be written (PrefetchForWriting) while the window at
  // hand is walked: no one else refers to it. Valid until the next call.
  virtual std::span<const std::uint8_t> NextFill() const noexcept { return {}; }
};

// The regular file open as `descriptor`, duplicated (the caller keeps its
// own); nullptr when it cannot be. A file that grows while it is read is
// read on to its new end, as libpcap reads it.
std::unique_ptr<CaptureWindows> FileWindows(int descriptor, const std::string& name);

// The bytes are not copied: they must outlive the windows.
std::unique_ptr<CaptureWindows> MemoryWindows(std::span<const std::uint8_t> bytes);

// Up to `into.size()` bytes of a stream; 0 only at its end.
using StreamRead = std::function<std::size_t(std::span<std::uint8_t>)>;

// A stream read in order: each window from at or past the start of the one
// before; what lies before it is let go.
std::unique_ptr<CaptureWindows> StreamWindows(StreamRead read);

}  // namespace qvanalyze
