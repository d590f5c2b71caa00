// A count that one thread raises and any thread may read at any moment: the
// counters are raised on the thread that sees the frames in capture order
// and read by the threads that serve the exposition.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvmetrics {

class SharedCount {
 public:
  // Only the one thread that raises the count calls these: a load and a
  // store rather than a read-modify-write, as no other thread writes it.
  void Add(std::uint64_t amount = 1) noexcept {
    value_.store(value_.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
  }
  void Set(std::uint64_t value) noexcept { value_.store(value, std::memory_order_relaxed); }

  std::uint64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace qvmetrics
