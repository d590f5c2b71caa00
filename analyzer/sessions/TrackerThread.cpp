/*
 * Moves frames from the writing thread to the tracker by two running batch counts: Publish raises
 * one, Run the other, and their difference is the number of batches in use. The ring is read and
 * written without the lock, since the counts, changed under mutex_, keep the two threads in
 * different batches. Finish lets Run work through what was published; the destructor makes it
 * leave before its next batch.
 */
#include "analyzer/sessions/TrackerThread.h"

#include <algorithm>
#include <cstdint>

namespace qvsessions {

// Whole frames only: room for 100 frames gives 100 / 16 = 6 a batch and a ring of 96. The thread
// is the last member, so Run starts when the others are built.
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
      // With ending_ alone the batches still published are fed first; dropping_ leaves them.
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
