// A hash index of slot numbers for the session tracker: open addressing
// with linear probing, at most half full, deletion by backward shift. Each
// entry is the slot and its key's 32-bit hash, 8 bytes; the keys stay in
// the slots, where the caller's predicate compares them. Unlike a node-based
// map it allocates nothing per entry, which keeps an open session's memory
// small.
#pragma once

#include <cstdint>
#include <vector>

namespace qvsessions {

class SlotIndex {
 public:
  static constexpr std::uint32_t kNotFound = UINT32_MAX;

  // The slot under `hash` for which `matches(slot)` holds, or kNotFound: a
  // plain number, which the caller reads back as it was written.
  template <typename Matches>
  std::uint32_t Find(std::uint32_t hash, Matches&& matches) const {
    if (table_.empty()) return kNotFound;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t index = hash & mask; table_[index].slot != kEmpty; index = (index + 1) & mask) {
      if (table_[index].hash == hash && matches(table_[index].slot)) return table_[index].slot;
    }
    return kNotFound;
  }

  void Insert(std::uint32_t hash, std::uint32_t slot);
  // Removes the entry of `slot` under `hash`, if there is one.
  void Erase(std::uint32_t hash, std::uint32_t slot);
  std::size_t Size() const noexcept { return size_; }

 private:
  static constexpr std::uint32_t kEmpty = kNotFound;
  struct Entry {
    std::uint32_t slot = kEmpty;
    std::uint32_t hash = 0;
  };
  void Place(Entry entry);

  std::vector<Entry> table_;
  std::size_t size_ = 0;
};

}  // namespace qvsessions
