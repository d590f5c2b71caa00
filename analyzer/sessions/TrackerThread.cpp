#include "analyzer/sessions/TrackerThread.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <new>

namespace qvsessions {

namespace {

// A huge page of x86-64 Linux.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

// On Linux the ring is mapped in whole huge pages and the system asked for
// them (transparent huge pages on request): the writing thread's stores
// across it then take two TLB entries, not one a page, and the run starts
// with two page faults, not a thousand.
TrackerThread::Ring::Ring(std::size_t frames) : size_(frames), mappedBytes_(0), frames_(nullptr) {
  const std::size_t bytes = frames * sizeof(SessionFrame);
#if defined(__linux__)
  const std::size_t mapped = (bytes + 2 * kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  // From the first huge page boundary in the mapping.
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (address + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  madvise(reinterpret_cast<void*>(aligned), mapped - (aligned - address), MADV_HUGEPAGE);
  mappedStart_ = start;
  mappedBytes_ = mapped;
  frames_ = reinterpret_cast<SessionFrame*>(aligned);
#else
  frames_ = static_cast<SessionFrame*>(::operator new(bytes, std::align_val_t{alignof(SessionFrame)}));
#endif
}

TrackerThread::Ring::~Ring() {
#if defined(__linux__)
  munmap(mappedStart_, mappedBytes_);
#else
  ::operator delete(frames_, std::align_val_t{alignof(SessionFrame)});
#endif
}

TrackerThread::TrackerThread(SessionTracker& tracker, std::size_t ringBytes)
    : tracker_(tracker),
      batchFrames_(std::max<std::size_t>(1, ringBytes / sizeof(SessionFrame) / kBatches)),
      ring_(batchFrames_ * kBatches),
      thread_([this] { Run(); }) {}

TrackerThread::~TrackerThread() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    dropping_ = true;
  }
  published_.notify_one();
  Join();
}

void TrackerThread::Finish() {
  if (thread_.joinable()) {
    if (filling_ > 0) Publish();
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    published_.notify_one();
    Join();
  }
  RethrowFailure();
}

void TrackerThread::Publish() {
  {
    const std::lock_guard lock(mutex_);
    batchSizes_[fillingBatch_] = filling_;
    ++publishedBatches_;
  }
  published_.notify_one();
  filling_ = 0;
  fillingBatch_ = (fillingBatch_ + 1) % kBatches;
}

void TrackerThread::WaitForRoom() {
  std::unique_lock lock(mutex_);
  fed_.wait(lock, [this] { return publishedBatches_ - fedBatches_ < kBatches || failure_ != nullptr; });
  lock.unlock();
  RethrowFailure();
}

void TrackerThread::RethrowFailure() {
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    if (failureTaken_) return;
    failure = failure_;
    failureTaken_ = failure != nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

void TrackerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

// After a failure the batches are still taken, unfed, so that the writing
// thread never waits for room that would not come.
void TrackerThread::Run() {
  for (;;) {
    std::size_t batch = 0;
    std::size_t frames = 0;
    bool feed = false;
    {
      std::unique_lock lock(mutex_);
      published_.wait(lock, [this] { return fedBatches_ < publishedBatches_ || ending_; });
      if (fedBatches_ == publishedBatches_ || dropping_) return;
      batch = fedBatches_ % kBatches;
      frames = batchSizes_[batch];
      feed = failure_ == nullptr;
    }
    if (feed) {
      try {
        const SessionFrame* first = ring_.data() + batch * batchFrames_;
        for (const SessionFrame* frame = first; frame != first + frames; ++frame) tracker_.Feed(*frame);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
      }
    }
    {
      const std::lock_guard lock(mutex_);
      ++fedBatches_;
    }
    fed_.notify_one();
  }
}

}  // namespace qvsessions
