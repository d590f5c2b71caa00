// A bounded reader over captured bytes with a current offset.
//
// Header parsing reads through one of these: a read that does not fit yields
// no value and consumes nothing, so no parser can step outside the bytes it
// was given. Both byte orders are offered, since capture headers and ELF
// files come in either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qvanalyze {

class WireReader {
 public:
  WireReader() = default;
  explicit WireReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::size_t Offset() const noexcept { return offset_; }
  std::size_t Remaining() const noexcept { return bytes_.size() - offset_; }
  bool Fits(std::size_t count) const noexcept { return count <= Remaining(); }
  std::span<const std::uint8_t> Rest() const noexcept { return bytes_.subspan(offset_); }

  std::optional<std::uint8_t> U8() noexcept {
    if (!Fits(1)) return std::nullopt;
    return bytes_[offset_++];
  }
  std::optional<std::uint16_t> U16Be() noexcept { return Take<std::uint16_t>(2, true); }
  std::optional<std::uint32_t> U32Be() noexcept { return Take<std::uint32_t>(4, true); }
  std::optional<std::uint16_t> U16Le() noexcept { return Take<std::uint16_t>(2, false); }
  std::optional<std::uint32_t> U32Le() noexcept { return Take<std::uint32_t>(4, false); }
  std::optional<std::uint64_t> U64Le() noexcept { return Take<std::uint64_t>(8, false); }
  std::optional<std::uint64_t> U64Be() noexcept { return Take<std::uint64_t>(8, true); }

  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count) noexcept {
    if (!Fits(count)) return std::nullopt;
    const auto bytes = bytes_.subspan(offset_, count);
    offset_ += count;
    return bytes;
  }

  bool Skip(std::size_t count) noexcept {
    if (!Fits(count)) return false;
    offset_ += count;
    return true;
  }

 private:
  template <typename Value>
  std::optional<Value> Take(std::size_t count, bool bigEndian) noexcept {
    if (!Fits(count)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < count; ++index) {
      const std::size_t position = bigEndian ? index : count - 1 - index;
      value = (value << 8) | bytes_[offset_ + position];
    }
    offset_ += count;
    return static_cast<Value>(value);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace qvanalyze
