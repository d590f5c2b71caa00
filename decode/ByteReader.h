// A bounded reader over a span of bytes with a current offset.
//
// Every decoder reads through one of these. A read that does not fit yields
// no value and consumes nothing, so no decoder can read past its region. A
// length-delimited region gets a reader of its own (Sub, SubUpTo), so an
// overrun inside it cannot spill into what follows. Multi-byte reads are in
// network byte order.
//
// The reader is a pointer and two 32-bit counts, small enough that passing
// one by value takes registers and no copy through memory: a region is at
// most a payload, whose byte count the host gives as a 32-bit number.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/Types.h"

// The unsigned integer of type `Unsigned` whose most significant byte is at
// `bytes`, read in one load.
template <typename Unsigned>
Unsigned LoadBigEndian(const BYTE* bytes) noexcept {
  Unsigned value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof value == 2) value = __builtin_bswap16(value);
    if constexpr (sizeof value == 4) value = __builtin_bswap32(value);
    if constexpr (sizeof value == 8) value = __builtin_bswap64(value);
  }
  return value;
}

class ByteReader {
 public:
  constexpr ByteReader() noexcept = default;
  constexpr ByteReader(const BYTE* data, std::size_t size) noexcept
      : data_(data), size_(static_cast<std::uint32_t>(size)) {}

  constexpr std::size_t Size() const noexcept { return size_; }
  constexpr std::size_t Offset() const noexcept { return offset_; }
  constexpr std::size_t Remaining() const noexcept { return size_ - offset_; }
  constexpr bool Fits(std::size_t count) const noexcept { return count <= Remaining(); }
  constexpr const BYTE* Current() const noexcept { return data_ + offset_; }

  std::optional<std::uint8_t> U8() noexcept {
    if (!Fits(1)) return std::nullopt;
    return data_[offset_++];
  }
  std::optional<std::uint16_t> U16() noexcept { return Take<std::uint16_t>(); }
  std::optional<std::uint32_t> U32() noexcept { return Take<std::uint32_t>(); }
  std::optional<std::uint64_t> U64() noexcept { return Take<std::uint64_t>(); }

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
    offset_ += static_cast<std::uint32_t>(count);
    return true;
  }
  void SkipUpTo(std::size_t count) noexcept { offset_ += static_cast<std::uint32_t>(Clamp(count)); }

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
  template <typename Unsigned>
  std::optional<Unsigned> Take() noexcept {
    if (!Fits(sizeof(Unsigned))) return std::nullopt;
    const Unsigned value = LoadBigEndian<Unsigned>(data_ + offset_);
    offset_ += sizeof(Unsigned);
    return value;
  }
  std::span<const BYTE> TakeSpan(std::size_t count) noexcept {
    const std::span<const BYTE> bytes(data_ + offset_, count);
    offset_ += static_cast<std::uint32_t>(count);
    return bytes;
  }

  const BYTE* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t offset_ = 0;
};
