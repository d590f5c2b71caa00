#include "analyzer/capture/CaptureInput.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureDecompressors.h"

namespace qvanalyze {

namespace {

// A sixteenth of the system calls of stdio's own 4 KiB, and small enough to
// stay in the cache while libpcap copies its records out.
constexpr std::size_t kFileBufferBytes = std::size_t{64} << 10;
// Enough for the longest magic number.
constexpr std::size_t kMagicBytes = 4;
// How often a wait for a pipe's bytes looks whether the run is to stop.
constexpr int kStopCheckMilliseconds = 100;

// A capture read straight from a file: nothing to decompress.
class StoredAsItIs final : public Decompressor {
 public:
  explicit StoredAsItIs(StoredBytesReader input) : input_(std::move(input)) {}
  std::size_t Read(std::span<std::uint8_t> into) override { return input_(into); }

 private:
  StoredBytesReader input_;
};

[[noreturn]] void ThrowErrno(const std::string& name, int cause) {
  throw AnalyzerError(name + ": " + std::strerror(cause));
}

}  // namespace

CaptureInput::CaptureInput(std::FILE* file, std::string name, bool seekable, std::uint64_t regularFileBytes)
    : file_(file), name_(std::move(name)), seekable_(seekable), regularFileBytes_(regularFileBytes) {}

CaptureInput::~CaptureInput() {
  if (!fileTaken_ && file_ != nullptr) std::fclose(file_);
}

std::unique_ptr<CaptureInput> CaptureInput::OpenPath(const std::string& path, const std::atomic<bool>* stop) {
  // Standard input is read through a descriptor of its own, so that closing
  // the capture leaves descriptor 0 alone.
  std::FILE* file = nullptr;
  if (path == "-") {
    const int descriptor = dup(STDIN_FILENO);
    if (descriptor < 0) ThrowErrno(path, errno);
    file = fdopen(descriptor, "rb");
    if (file == nullptr) {
      const int cause = errno;
      close(descriptor);
      ThrowErrno(path, cause);
    }
  } else {
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) ThrowErrno(path, errno);
  }
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
    const int cause = S_ISDIR(status.st_mode) ? EISDIR : errno;
    std::fclose(file);
    ThrowErrno(path, cause);
  }
  const bool regular = S_ISREG(status.st_mode);
  std::unique_ptr<CaptureInput> input(
      new CaptureInput(file, path, regular, regular ? static_cast<std::uint64_t>(status.st_size) : 0));
  input->pipe_ = !regular;
  input->stop_ = stop;
  // Large sequential reads: the capture is streamed once from start to end.
  // glibc takes the size asked only with the buffer itself (given none, it
  // reads 4 KiB at a time); the input owns it, and outlives the stream.
  if (regular) {
    input->fileBuffer_.resize(kFileBufferBytes);
    std::setvbuf(file, input->fileBuffer_.data(), _IOFBF, input->fileBuffer_.size());
  }
  input->Recognise();
  return input;
}

std::unique_ptr<CaptureInput> CaptureInput::OpenMemory(std::span<const std::uint8_t> bytes, const std::string& name) {
  // fmemopen refuses an empty buffer; a one-byte stand-in reads as empty.
  static const std::uint8_t kNothing = 0;
  void* data = const_cast<std::uint8_t*>(bytes.empty() ? &kNothing : bytes.data());
  std::FILE* file = fmemopen(data, bytes.size(), "rb");
  if (file == nullptr) ThrowErrno(name, errno);
  std::unique_ptr<CaptureInput> input(new CaptureInput(file, name, true, 0));
  input->memory_ = bytes;
  input->Recognise();
  return input;
}

void CaptureInput::Recognise() {
  storedAhead_.resize(kMagicBytes);
  std::size_t got = 0;
  try {
    while (got < kMagicBytes) {
      const std::size_t count = ReadStoredBytes(std::span(storedAhead_).subspan(got));
      if (count == 0) break;
      got += count;
    }
  } catch (const AnalyzerError& error) {
    // Before anything is decoded: refused as the input.
    throw AnalyzerError(error.what());
  }
  storedAhead_.resize(got);
  const StoredBytesReader stored = [this](std::span<std::uint8_t> into) { return ReadStored(into); };
  for (const CompressionFormat& format : CompressionFormats()) {
    if (got >= format.magic.size() && std::equal(format.magic.begin(), format.magic.end(), storedAhead_.begin())) {
      compressionName_ = format.name;
      decompressor_ = format.make(stored, name_);
      return;
    }
  }
  decompressor_ = std::make_unique<StoredAsItIs>(stored);
}

std::size_t CaptureInput::ReadStored(std::span<std::uint8_t> into) {
  if (storedAheadOffset_ < storedAhead_.size()) {
    const std::size_t count = std::min(into.size(), storedAhead_.size() - storedAheadOffset_);
    std::copy_n(storedAhead_.begin() + static_cast<std::ptrdiff_t>(storedAheadOffset_), count, into.begin());
    storedAheadOffset_ += count;
    return count;
  }
  return ReadStoredBytes(into);
}

std::size_t CaptureInput::ReadStoredBytes(std::span<std::uint8_t> into) {
  if (pipe_) return ReadPipe(into);
  const std::size_t count = std::fread(into.data(), 1, into.size(), file_);
  if (count == 0 && std::ferror(file_)) {
    throw AnalyzerError(name_ + ": " + std::strerror(errno), kExitIncompleteInput);
  }
  return count;
}

// What the pipe holds, up to `into.size()`, once it holds anything: a slow
// feed's frames are taken as they come, not once a buffer fills. The wait
// looks at `stop_` every kStopCheckMilliseconds, since a signal's handler
// restarts the read.
std::size_t CaptureInput::ReadPipe(std::span<std::uint8_t> into) {
  const int descriptor = fileno(file_);
  for (;;) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return 0;
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, stop_ != nullptr ? kStopCheckMilliseconds : -1);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const ssize_t got = polled < 0 ? -1 : read(descriptor, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR || errno == EAGAIN) continue;
    throw AnalyzerError(name_ + ": " + std::strerror(errno), kExitIncompleteInput);
  }
}

std::span<const std::uint8_t> CaptureInput::Peek(std::size_t most,
                                                 const std::function<bool(std::span<const std::uint8_t>)>& enough) {
  if (captureAheadOffset_ > 0) {
    captureAhead_.erase(captureAhead_.begin(), captureAhead_.begin() + static_cast<std::ptrdiff_t>(captureAheadOffset_));
    captureAheadOffset_ = 0;
  }
  peekedToTheEnd_ = false;
  while (captureAhead_.size() < most && !enough(captureAhead_)) {
    const std::size_t had = captureAhead_.size();
    captureAhead_.resize(most);
    const std::size_t got = decompressor_->Read(std::span(captureAhead_).subspan(had));
    captureAhead_.resize(had + got);
    if (got == 0) {
      peekedToTheEnd_ = true;
      break;
    }
  }
  return std::span<const std::uint8_t>(captureAhead_).first(std::min(most, captureAhead_.size()));
}

std::size_t CaptureInput::Read(std::span<std::uint8_t> into) {
  consumed_ = true;
  if (captureAheadOffset_ < captureAhead_.size()) {
    const std::size_t count = std::min(into.size(), captureAhead_.size() - captureAheadOffset_);
    std::copy_n(captureAhead_.begin() + static_cast<std::ptrdiff_t>(captureAheadOffset_), count, into.begin());
    captureAheadOffset_ += count;
    if (captureAheadOffset_ == captureAhead_.size()) {
      captureAhead_.clear();
      captureAhead_.shrink_to_fit();
      captureAheadOffset_ = 0;
    }
    return count;
  }
  return decompressor_->Read(into);
}

ssize_t CaptureInput::ReadForStream(void* cookie, char* into, std::size_t size) {
  auto& input = *static_cast<CaptureInput*>(cookie);
  try {
    return static_cast<ssize_t>(input.Read({reinterpret_cast<std::uint8_t*>(into), size}));
  } catch (const AnalyzerError& error) {
    input.streamError_ = error.what();
    errno = EIO;
    return -1;
  }
}

std::FILE* CaptureInput::TakeStream() {
  fileTaken_ = compressionName_ == nullptr && seekable_ && !consumed_ && std::fseek(file_, 0, SEEK_SET) == 0;
  if (fileTaken_) {
    captureAhead_.clear();
    storedAhead_.clear();
    return file_;
  }
  const cookie_io_functions_t functions{ReadForStream, nullptr, nullptr, nullptr};
  std::FILE* stream = fopencookie(this, "rb", functions);
  if (stream == nullptr) ThrowErrno(name_, errno);
  streamBuffer_.resize(kCaptureReadBytes);
  std::setvbuf(stream, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
  return stream;
}

std::unique_ptr<CaptureWindows> CaptureInput::Windows() {
  if (compressionName_ == nullptr && !memory_.empty()) return MemoryWindows(memory_);
  if (compressionName_ == nullptr && regularFileBytes_ != 0) {
    if (auto windows = FileWindows(fileno(file_), name_)) return windows;
  }
  return StreamWindows([this](std::span<std::uint8_t> into) { return Read(into); });
}

void CaptureInput::CloseRefusedStream(std::FILE* stream) noexcept {
  std::fclose(stream);
  if (stream == file_) file_ = nullptr;
}

std::optional<ReadPosition> CaptureInput::Position() const {
  if (regularFileBytes_ == 0 || file_ == nullptr) return std::nullopt;
  const long offset = std::ftell(file_);
  if (offset < 0) return std::nullopt;
  return ReadPosition{static_cast<std::uint64_t>(offset), regularFileBytes_};
}

}  // namespace qvanalyze
