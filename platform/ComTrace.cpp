#include <atomic>
#include <mutex>

#include "platform/ComTraceReport.h"

namespace {

// Per-process trace of COM library calls, for tests.
class CallTrace {
 public:
  void Set(qv_com::ComCallObserver observer, void* context) {
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_ = observer;
    context_ = context;
  }
  void Report(const qv_com::ComCall& call) {
    count_.fetch_add(1, std::memory_order_relaxed);
    qv_com::ComCallObserver observer;
    void* context;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      observer = observer_;
      context = context_;
    }
    if (observer != nullptr) observer(call, context);
  }
  std::uint64_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  qv_com::ComCallObserver observer_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::uint64_t> count_{0};
};

CallTrace& Trace() {
  static CallTrace trace;
  return trace;
}

}  // namespace

namespace qv_com {

void ReportComCall(const ComCall& call) { Trace().Report(call); }

void SetComCallObserver(ComCallObserver observer, void* context) {
  if (observer != nullptr) ObserveComLibrary();
  Trace().Set(observer, context);
}

std::uint64_t ComCallCount() { return Trace().Count(); }

}  // namespace qv_com
