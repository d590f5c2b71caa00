// A bounded reader over a span of bytes with a current offset.
//
// Every decoder reads through one of these. A read that does not fit yields
// no value and consumes nothing, so no decoder can read past its region. A
// length-delimited region gets a reader of its own (Sub, SubUpTo), so an
// overrun inside it cannot spill into what follows. Multi-byte reads are in
// network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Types.h"

class ByteReader {
 public:
  constexpr ByteReader() noexcept = default;
  constexpr ByteReader(const BYTE* data, std::size_t size) noexcept : data_(data), size_(size) {}

  constexpr std::size_t Size() const noexcept { return size_; }
  constexpr std::size_t Offset() const noexcept { return offset_; }
  constexpr std::size_t Remaining() const noexcept { return size_ - offset_; }
  constexpr bool Fits(std::size_t count) const noexcept { return count <= size_ - offset_; }
  constexpr const BYTE* Current() const noexcept { return data_ + offset_; }

  std::optional<std::uint8_t> U8() noexcept {
    if (!Fits(1)) return std::nullopt;
    return data_[offset_++];
  }
  std::optional<std::uint16_t> U16() noexcept {
    if (!Fits(2)) return std::nullopt;
    return static_cast<std::uint16_t>(Take(2));
  }
  std::optional<std::uint32_t> U32() noexcept {
    if (!Fits(4)) return std::nullopt;
    return static_cast<std::uint32_t>(Take(4));
  }
  std::optional<std::uint64_t> U64() noexcept {
    if (!Fits(8)) return std::nullopt;
    return Take(8);
  }

  // The byte `ahead` places past the current one, without consuming it.
  std::optional<std::uint8_t> PeekU8(std::size_t ahead = 0) const noexcept {
    if (ahead >= Remaining()) return std::nullopt;
    return data_[offset_ + ahead];
  }

  std::optional<std::span<const BYTE>> Bytes(std::size_t count) noexcept {
    if (!Fits(count)) return std::nullopt;
    return TakeSpan(count);
  }
  // As many of the next `count` bytes as there are.
  std::span<const BYTE> BytesUpTo(std::size_t count) noexcept { return TakeSpan(Clamp(count)); }

  bool Skip(std::size_t count) noexcept {
    if (!Fits(count)) return false;
    offset_ += count;
    return true;
  }
  void SkipUpTo(std::size_t count) noexcept { offset_ += Clamp(count); }

  // A reader over the next `count` bytes, which this reader steps past.
  std::optional<ByteReader> Sub(std::size_t count) noexcept {
    if (!Fits(count)) return std::nullopt;
    return SubUpTo(count);
  }
  ByteReader SubUpTo(std::size_t count) noexcept {
    const std::span<const BYTE> bytes = TakeSpan(Clamp(count));
    return ByteReader(bytes.data(), bytes.size());
  }
  // A reader over everything after the current offset, leaving this one as it is.
  constexpr ByteReader Rest() const noexcept { return ByteReader(Current(), Remaining()); }

 private:
  constexpr std::size_t Clamp(std::size_t count) const noexcept {
    return count < Remaining() ? count : Remaining();
  }
  std::uint64_t Take(std::size_t count) noexcept {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < count; ++index) value = (value << 8) | data_[offset_ + index];
    offset_ += count;
    return value;
  }
  std::span<const BYTE> TakeSpan(std::size_t count) noexcept {
    const std::span<const BYTE> bytes(data_ + offset_, count);
    offset_ += count;
    return bytes;
  }

  const BYTE* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t offset_ = 0;
};
