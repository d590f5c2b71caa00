/*
 * Keeps the table's probe runs unbroken as slots come and go. Insert doubles the table before it
 * would pass half full and rehashes the old entries through Place, so a probe can count on meeting
 * an empty entry. Erase closes the gap it makes, as a lookup stops at the first empty entry.
 */
#include "analyzer/sessions/SlotIndex.h"

namespace qvsessions {

namespace {

// A power of two, kept so by doubling, since hash & mask stands in for a modulo.
constexpr std::size_t kFirstTableSize = 64;

}  // namespace

void SlotIndex::Place(Entry entry) {
  const std::size_t mask = table_.size() - 1;
  std::size_t index = entry.hash & mask;
  while (table_[index].slot != kEmpty) index = (index + 1) & mask;
  table_[index] = entry;
}

void SlotIndex::Insert(std::uint32_t hash, std::uint32_t slot) {
  // In a table of 64 the 33rd entry brings the growth to 128.
  if ((size_ + 1) * 2 > table_.size()) {
    std::vector<Entry> old(table_.empty() ? kFirstTableSize : table_.size() * 2);
    old.swap(table_);
    for (const Entry& entry : old) {
      if (entry.slot != kEmpty) Place(entry);
    }
  }
  Place({slot, hash});
  ++size_;
}

void SlotIndex::Erase(std::uint32_t hash, std::uint32_t slot) {
  if (table_.empty()) return;
  const std::size_t mask = table_.size() - 1;
  std::size_t hole = hash & mask;
  while (table_[hole].slot != kEmpty && !(table_[hole].slot == slot && table_[hole].hash == hash)) {
    hole = (hole + 1) & mask;
  }
  if (table_[hole].slot == kEmpty) return;
  table_[hole].slot = kEmpty;
  --size_;
  // Entries after the hole that could sit in it move back, so that no probe
  // stops short of them.
  for (std::size_t next = (hole + 1) & mask; table_[next].slot != kEmpty; next = (next + 1) & mask) {
    const std::size_t home = table_[next].hash & mask;
    // The test is cyclic: with the hole at 62 of 64 and next wrapped to 1, an entry whose home is
    // 63 stays, one whose home is 62 moves.
    const bool reachesHole = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (!reachesHole) continue;
    table_[hole] = table_[next];
    table_[next].slot = kEmpty;
    hole = next;
  }
}

}  // namespace qvsessions
