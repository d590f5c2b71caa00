#include "analyzer/capture/CaptureWindows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/PrefetchForWriting.h"

namespace qvanalyze {

namespace {

// A window held in memory is at most this much beyond what is asked, well
// within what one bounded reader spans.
constexpr std::size_t kMostHeldWindowBytes = std::size_t{1} << 30;

// A stream's block holds several reads: a pipe hands out 64 KiB a read, and
// the bytes held move to another block only once it is full, not once a
// read, while chunks refer to the one at hand.
constexpr std::size_t kStreamBlockBytes = 4 * kCaptureReadBytes;

// The blocks a reader fills, each reused once no one else refers to it.
class BlockPool {
 public:
  // A block of at least `size` bytes that no one else refers to:
  // `preferred` when it is one, else a free one (made anew when it is too
  // small), else one more.
  const CaptureBlockReference& Take(std::size_t size, const CaptureBlockReference* preferred = nullptr) {
    if (preferred != nullptr && preferred->use_count() == 1 && (*preferred)->heldBytes >= size) return *preferred;
    const auto free = std::find_if(blocks_.begin(), blocks_.end(),
                                   [](const CaptureBlockReference& block) { return block.use_count() == 1; });
    if (free != blocks_.end() && (*free)->heldBytes >= size) return *free;
    CaptureBlockReference made = Make(size);
    if (free != blocks_.end()) return *free = std::move(made);
    return blocks_.emplace_back(std::move(made));
  }

  // A block other than `current` that no one else refers to, made when
  // there is none: the pool keeps one spare beside those in use.
  const CaptureBlockReference& Spare(const CaptureBlockReference* current) {
    for (const CaptureBlockReference& block : blocks_) {
      if (&block != current && block.use_count() == 1) return block;
    }
    return blocks_.emplace_back(Make(kCaptureReadBytes));
  }

 private:
  static CaptureBlockReference Make(std::size_t size) {
    auto block = std::make_shared<CaptureBlock>();
    block->heldBytes = size;
    block->storage = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return block;
  }

  // A deque, so that a block added moves none of the references handed out.
  std::deque<CaptureBlockReference> blocks_;
};

// The bytes of a block, to be filled by the reader that took it.
std::uint8_t* Storage(const CaptureBlockReference& block) noexcept { return block->storage.get(); }

class ReadWindows final : public CaptureWindows {
 public:
  ReadWindows(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  ~ReadWindows() override { close(descriptor_); }
  ReadWindows(const ReadWindows&) = delete;
  ReadWindows& operator=(const ReadWindows&) = delete;

  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) override {
    if (block_ == nullptr || offset < bufferOffset_ || offset - bufferOffset_ + count > held_) Fill(offset, count);
    const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(offset - bufferOffset_, held_));
    return std::span<const std::uint8_t>(Storage(*block_) + skip, held_ - skip);
  }

  const CaptureBlockReference* Block() const noexcept override { return block_; }

  std::span<const std::uint8_t> NextFill() const noexcept override {
    if (next_ == nullptr) return {};
    return {Storage(*next_), (*next_)->heldBytes};
  }

 private:
  // Reads from `offset` up to a block's worth, or to the end of the file,
  // into a block no one else refers to: the one handed out to be asked
  // for ahead, unless another holds it now.
  void Fill(std::uint64_t offset, std::size_t count) {
    const std::size_t size = std::max(kCaptureReadBytes, count);
    block_ = &pool_.Take(size, next_);
    next_ = nullptr;
    std::uint8_t* storage = Storage(*block_);
    bufferOffset_ = offset;
    held_ = 0;
    while (held_ < size) {
      const std::uint64_t at = offset + held_;
      if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t got = pread(descriptor_, storage + held_, size - held_, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw AnalyzerError(name_ + ": capture cut short: error reading dump file: " + std::strerror(errno),
                            kExitIncompleteInput);
      }
      if (got == 0) break;
      held_ += static_cast<std::size_t>(got);
    }
    if (askAhead_) next_ = &pool_.Spare(block_);
  }

  int descriptor_;
  std::string name_;
  const bool askAhead_ = CanPrefetchForWriting();
  BlockPool pool_;
  const CaptureBlockReference* block_ = nullptr;  // in pool_
  const CaptureBlockReference* next_ = nullptr;  // in pool_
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

  // The bytes outlive the windows: a block that holds nothing.
  const CaptureBlockReference* Block() const noexcept override { return &block_; }

 private:
  std::span<const std::uint8_t> bytes_;
  CaptureBlockReference block_ = std::make_shared<const CaptureBlock>();
};

class InOrderWindows final : public CaptureWindows {
 public:
  explicit InOrderWindows(StreamRead read) : read_(std::move(read)) {}

  std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t count) override {
    LetGoBefore(offset);
    while (offset == bufferOffset_ && held_ < count && !ended_) ReadMore();
    if (offset != bufferOffset_ || block_ == nullptr) return {};  // past the end of the stream
    return std::span<const std::uint8_t>(Storage(*block_) + begin_, held_);
  }

  const CaptureBlockReference* Block() const noexcept override { return block_; }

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

  // One read of kCaptureReadBytes after the bytes held, room made for it
  // where the room after them is short. Each read asks as much as
  // libpcap's stdio stream asked of the same input, so that a stream that
  // fails (a corrupt compressed capture) fails after the same bytes.
  void ReadMore() {
    if (block_ == nullptr) {
      block_ = &pool_.Take(kStreamBlockBytes);
    } else if (begin_ + held_ + kCaptureReadBytes > (*block_)->heldBytes) {
      MakeRoom();
    }
    const std::size_t got = read_(std::span<std::uint8_t>(Storage(*block_) + begin_ + held_, kCaptureReadBytes));
    held_ += got;
    ended_ = got == 0;
  }

  // The bytes held moved to the front of their block, or to another block
  // while someone else refers to this one or it is too small.
  void MakeRoom() {
    const std::size_t size = std::max(held_ + kCaptureReadBytes, kStreamBlockBytes);
    // Referred to here too, the block is not the one taken from the pool.
    const CaptureBlockReference from = *block_;
    if (from.use_count() > 2 || from->heldBytes < size) block_ = &pool_.Take(size);
    std::memmove(Storage(*block_), Storage(from) + begin_, held_);
    begin_ = 0;
  }

  StreamRead read_;
  BlockPool pool_;
  const CaptureBlockReference* block_ = nullptr;  // in pool_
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
