// The session tracker on a thread of its own, beside the output: the
// writing thread hands each condensed frame over and goes on, and the
// tracker thread feeds the frames to the tracker in the order they came.
//
// The frames travel in batches through a ring of fixed size, bounded in
// bytes: the writing thread fills one batch while the tracker thread works
// through the others, and waits when every batch is still to be fed. A
// batch at a time, so that the threads meet once per batch, not per frame.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "analyzer/sessions/SessionFrame.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvsessions {

class TrackerThread {
 public:
  static constexpr std::size_t kDefaultRingBytes = std::size_t{4} << 20;
  static constexpr std::size_t kBatches = 16;

  // Starts the thread; until Finish the tracker and its sinks belong to it.
  // `ringBytes`: what the frames handed over and not yet fed may take
  // (at least a frame a batch).
  explicit TrackerThread(SessionTracker& tracker, std::size_t ringBytes = kDefaultRingBytes);
  // Stops the thread, dropping what was not fed yet, and joins it.
  ~TrackerThread();
  TrackerThread(const TrackerThread&) = delete;
  TrackerThread& operator=(const TrackerThread&) = delete;

  // The writing thread: `frame` to be fed after those before it, copied
  // into the ring. Waits while the ring is full; rethrows what the tracker
  // thread threw.
  void Push(const SessionFrame& frame) {
    if (filling_ == 0) WaitForRoom();
    ring_[fillingBatch_ * batchFrames_ + filling_] = frame;
    if (++filling_ == batchFrames_) Publish();
  }
  // Every frame handed over fed, the thread joined; the tracker is the
  // caller's again. Rethrows what the tracker thread threw, if Push did not.
  void Finish();

 private:
  void Run();
  void Publish();
  // Waits until the batch after the published ones is free.
  void WaitForRoom();
  // Once: the tracker thread's exception, if it threw.
  void RethrowFailure();
  void Join();

  SessionTracker& tracker_;
  const std::size_t batchFrames_;
  // kBatches batches of batchFrames_ frames.
  std::vector<SessionFrame> ring_;
  // The writing thread's: the batch being filled and its frames so far.
  std::size_t fillingBatch_ = 0;
  std::size_t filling_ = 0;

  std::mutex mutex_;
  std::condition_variable published_;  // a batch to feed, or the end
  std::condition_variable fed_;        // a batch free again, or a failure
  // Guarded by mutex_.
  std::uint64_t publishedBatches_ = 0;
  std::uint64_t fedBatches_ = 0;
  std::size_t batchSizes_[kBatches] = {};
  bool ending_ = false;    // nothing more will be published
  bool dropping_ = false;  // stop at once: the run is given up
  std::exception_ptr failure_;
  bool failureTaken_ = false;

  std::thread thread_;
};

}  // namespace qvsessions
