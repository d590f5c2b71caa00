// A constant table: rows in a fixed order, each with a distinct `key`, and
// one lookup by key. Rows hold what a key stands for (a handler, a label,
// the attribute a value is reported under), so a new entry is a row, not a
// branch.
//
// The table is built when the program is compiled: two rows with the same
// key stop the build. A table keyed by a byte finds its row through an index
// of all 256 keys; other keys are searched in row order, for the few rows
// such tables hold.
//
//   constexpr auto kMessages = MakeConstantTable<MessageRow>({{1, ...}, {3, ...}});
//   if (const MessageRow* row = kMessages.Find(type)) ...
//
// On a hot path, CallRowHandler calls the handler a row names as a direct
// call, which the compiler may inline:
//
//   reader = CallRowHandler<kMessages, &MessageRow::decode>(type, Skip, reader, out);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

template <typename Row, std::size_t kRows>
class ConstantTable {
 public:
  using Key = std::remove_cv_t<decltype(Row::key)>;

  consteval explicit ConstantTable(const Row (&rows)[kRows]) {
    for (std::size_t index = 0; index < kRows; ++index) {
      for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (rows[earlier].key == rows[index].key) throw "two rows of a constant table share a key";
      }
      rows_[index] = rows[index];
    }
    if constexpr (kIndexed) {
      index_.fill(kNoRow);
      for (std::size_t index = 0; index < kRows; ++index) index_[rows_[index].key] = static_cast<std::uint8_t>(index);
    }
  }

  // The row whose key is `key`, or nullptr.
  constexpr const Row* Find(Key key) const noexcept {
    if constexpr (kIndexed) {
      const std::uint8_t index = index_[key];
      return index == kNoRow ? nullptr : &rows_[index];
    } else {
      for (const Row& row : rows_) {
        if (row.key == key) return &row;
      }
      return nullptr;
    }
  }

  // A row's place in the table, counted from 0.
  constexpr std::size_t Position(const Row& row) const noexcept { return static_cast<std::size_t>(&row - rows_.data()); }

  constexpr const Row& operator[](std::size_t position) const noexcept { return rows_[position]; }
  constexpr std::size_t size() const noexcept { return kRows; }
  constexpr const Row* begin() const noexcept { return rows_.data(); }
  constexpr const Row* end() const noexcept { return rows_.data() + kRows; }

 private:
  static constexpr bool kIndexed = sizeof(Key) == 1 && std::is_unsigned_v<Key>;
  static constexpr std::uint8_t kNoRow = 0xFF;
  static_assert(!kIndexed || kRows < kNoRow);

  std::array<Row, kRows> rows_{};
  std::array<std::uint8_t, kIndexed ? 256 : 0> index_{};
};

template <typename Row, std::size_t kRows>
consteval ConstantTable<Row, kRows> MakeConstantTable(const Row (&rows)[kRows]) {
  return ConstantTable<Row, kRows>(rows);
}

namespace constant_table_detail {

// The handler `kHandler` (a pointer to a member of the rows) of the row at
// `kPosition`, as a constant.
template <const auto& kTable, auto kHandler, std::size_t kPosition>
inline constexpr auto kRowHandler = kTable[kPosition].*kHandler;

template <const auto& kTable, auto kHandler, std::size_t... kPositions, typename Key, typename Otherwise,
          typename... Arguments>
[[gnu::always_inline]] inline auto CallRowHandler(std::index_sequence<kPositions...> /*positions*/, Key key,
                                                  Otherwise otherwise, Arguments&&... arguments) {
  decltype(otherwise(arguments...)) result{};
  const bool found = ((key == kTable[kPositions].key &&
                       (result = kRowHandler<kTable, kHandler, kPositions>(arguments...), true)) ||
                      ...);
  if (!found) result = otherwise(arguments...);
  return result;
}

}  // namespace constant_table_detail

// Calls the handler `kHandler` names in `kTable`'s row keyed `key` with
// `arguments`, or `otherwise` when no row holds the key, and returns what it
// returns. The rows are known when the program is compiled, so each becomes
// a case whose handler is a direct call the compiler may inline, where
// Find's row would be called through its pointer: the table stays the one
// place that says which handler a key has. For tables of a few rows whose
// handlers are small; a large handler inlined into a loop can slow it.
template <const auto& kTable, auto kHandler, typename Key, typename Otherwise, typename... Arguments>
[[gnu::always_inline]] inline auto CallRowHandler(Key key, Otherwise otherwise, Arguments&&... arguments) {
  return constant_table_detail::CallRowHandler<kTable, kHandler>(std::make_index_sequence<kTable.size()>{}, key,
                                                                 otherwise, std::forward<Arguments>(arguments)...);
}
