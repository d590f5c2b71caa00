#include "analyzer/core/CaptureWindows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "analyzer/core/AnalyzerError.h"

namespace qvanalyze {

namespace {

// A window held in memory is at most this much beyond what is asked, well
// within what one bounded reader spans.
constexpr std::size_t kMostHeldWindowBytes = std::size_t{1} << 30;

class ReadWindows final : public CaptureWindows {
 public:
  ReadWindows(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  ~ReadWindows() override { close(descriptor_); }
  ReadWindows(const ReadWindows&) = delete;
  ReadWindows& operator=(const ReadWindows&) = delete;

  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) override {
    if (offset < bufferOffset_ || offset - bufferOffset_ + count > held_) Fill(offset, count);
    const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(offset - bufferOffset_, held_));
    return std::span<const std::uint8_t>(buffer_).subspan(skip, held_ - skip);
  }

 private:
  // Reads from `offset` up to a buffer's worth, or to the end of the file.
  void Fill(std::uint64_t offset, std::size_t count) {
    const std::size_t size = std::max(kCaptureReadBytes, count);
    if (buffer_.size() < size) buffer_.resize(size);
    bufferOffset_ = offset;
    held_ = 0;
    while (held_ < size) {
      const std::uint64_t at = offset + held_;
      if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t got = pread(descriptor_, buffer_.data() + held_, size - held_, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw AnalyzerError(name_ + ": capture cut short: error reading dump file: " + std::strerror(errno),
                            kExitIncompleteInput);
      }
      if (got == 0) break;
      held_ += static_cast<std::size_t>(got);
    }
  }

  int descriptor_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferOffset_ = 0;
  std::size_t held_ = 0;
};

class HeldWindows final : public CaptureWindows {
 public:
  explicit HeldWindows(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) override {
    if (offset >= bytes_.size()) return {};
    const std::span<const std::uint8_t> rest = bytes_.subspan(static_cast<std::size_t>(offset));
    return rest.first(std::min(rest.size(), std::max(count, kMostHeldWindowBytes)));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class InOrderWindows final : public CaptureWindows {
 public:
  explicit InOrderWindows(StreamRead read) : read_(std::move(read)) {}

  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) override {
    LetGoBefore(offset);
    while (offset == bufferOffset_ && held_ < count && !ended_) ReadMore();
    if (offset != bufferOffset_) return {};  // past the end of the stream
    return std::span<const std::uint8_t>(buffer_).subspan(begin_, held_);
  }

 private:
  // Lets go of the bytes before `offset`, reading on to it where it lies
  // ahead of them.
  void LetGoBefore(std::uint64_t offset) {
    while (offset > bufferOffset_) {
      const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(offset - bufferOffset_, held_));
      begin_ += drop;
      held_ -= drop;
      bufferOffset_ += drop;
      if (offset == bufferOffset_ || ended_) return;
      ReadMore();
    }
  }

  // One read of kCaptureReadBytes after the bytes held, room made for it: the
  // bytes held moved to the front where the room after them is short. Each
  // read asks as much as libpcap's stdio stream asked of the same input, so
  // that a stream that fails (a corrupt compressed capture) fails after
  // the same bytes.
  void ReadMore() {
    if (begin_ + held_ + kCaptureReadBytes > buffer_.size()) {
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), held_, buffer_.begin());
      begin_ = 0;
      if (held_ + kCaptureReadBytes > buffer_.size()) buffer_.resize(held_ + kCaptureReadBytes);
    }
    const std::size_t got = read_(std::span<std::uint8_t>(buffer_).subspan(begin_ + held_, kCaptureReadBytes));
    held_ += got;
    ended_ = got == 0;
  }

  StreamRead read_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // where the byte at bufferOffset_ is
  std::uint64_t bufferOffset_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<CaptureWindows> FileWindows(int descriptor, const std::string& name) {
  const int own = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  // Read ahead of the reader, which goes from start to end once.
  posix_fadvise(own, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<ReadWindows>(own, name);
}

std::unique_ptr<CaptureWindows> MemoryWindows(std::span<const std::uint8_t> bytes) {
  return std::make_unique<HeldWindows>(bytes);
}

std::unique_ptr<CaptureWindows> StreamWindows(StreamRead read) {
  return std::make_unique<InOrderWindows>(std::move(read));
}

}  // namespace qvanalyze
