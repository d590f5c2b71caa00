// A bounded reader over a span of bytes, for the plug-in's decoders and the
// host's capture and file parsers alike.
//
// A read that does not fit yields no value and consumes nothing, so no code
// reading through one of these can step past its bytes, whatever a length
// field claims. A length-delimited region gets a reader of its own (Sub,
// SubUpTo), so an overrun inside it cannot spill into what follows.
// Multi-byte reads are in network byte order; the `Le` reads take the other
// order, which some file headers use.
//
// The reader is two pointers, to its next byte and past its last, so that
// one passed by value or returned takes two registers as they are, and a
// read needs no offset added. It keeps no count of what it has consumed:
// code that needs one takes Remaining() before and after.
//
// ByteCursor, below, reads a run of fields that only make sense together
// and is checked once at the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

// `value` with its bytes in the other order.
template <typename Unsigned>
constexpr Unsigned ByteSwapped(Unsigned value) noexcept {
  static_assert(sizeof value == 2 || sizeof value == 4 || sizeof value == 8);
  if constexpr (sizeof value == 2) {
    return __builtin_bswap16(value);
  } else if constexpr (sizeof value == 4) {
    return __builtin_bswap32(value);
  } else {
    return __builtin_bswap64(value);
  }
}

// The unsigned integer of type `Unsigned` stored at `bytes` in byte order
// `order`, read in one load.
template <typename Unsigned, std::endian order>
Unsigned LoadInOrder(const std::uint8_t* bytes) noexcept {
  Unsigned value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native != order) value = ByteSwapped(value);
  return value;
}

// The unsigned integer whose most significant byte is at `bytes`.
template <typename Unsigned>
Unsigned LoadBigEndian(const std::uint8_t* bytes) noexcept {
  return LoadInOrder<Unsigned, std::endian::big>(bytes);
}

class ByteReader {
 public:
  constexpr ByteReader() noexcept = default;
  constexpr ByteReader(const std::uint8_t* data, std::size_t size) noexcept : next_(data), end_(data + size) {}
  constexpr explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept
      : ByteReader(bytes.data(), bytes.size()) {}

  constexpr std::size_t Remaining() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  constexpr bool Fits(std::size_t count) const noexcept { return count <= Remaining(); }

  std::optional<std::uint8_t> U8() noexcept {
    if (!Fits(1)) return std::nullopt;
    return *next_++;
  }
  std::optional<std::uint16_t> U16() noexcept { return Take<std::uint16_t, std::endian::big>(); }
  std::optional<std::uint32_t> U32() noexcept { return Take<std::uint32_t, std::endian::big>(); }
  std::optional<std::uint64_t> U64() noexcept { return Take<std::uint64_t, std::endian::big>(); }
  std::optional<std::uint16_t> U16Le() noexcept { return Take<std::uint16_t, std::endian::little>(); }
  std::optional<std::uint32_t> U32Le() noexcept { return Take<std::uint32_t, std::endian::little>(); }
  std::optional<std::uint64_t> U64Le() noexcept { return Take<std::uint64_t, std::endian::little>(); }

  // The byte `ahead` places past the current one, without consuming it.
  std::optional<std::uint8_t> PeekU8(std::size_t ahead = 0) const noexcept {
    if (ahead >= Remaining()) return std::nullopt;
    return next_[ahead];
  }

  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count) noexcept {
    if (!Fits(count)) return std::nullopt;
    return TakeSpan(count);
  }
  // As many of the next `count` bytes as there are.
  std::span<const std::uint8_t> BytesUpTo(std::size_t count) noexcept { return TakeSpan(Clamp(count)); }

  bool Skip(std::size_t count) noexcept {
    if (!Fits(count)) return false;
    next_ += count;
    return true;
  }
  void SkipUpTo(std::size_t count) noexcept { next_ += Clamp(count); }

  // A reader over the next `count` bytes, which this reader steps past.
  std::optional<ByteReader> Sub(std::size_t count) noexcept {
    if (!Fits(count)) return std::nullopt;
    return SubUpTo(count);
  }
  ByteReader SubUpTo(std::size_t count) noexcept {
    const std::span<const std::uint8_t> bytes = TakeSpan(Clamp(count));
    return ByteReader(bytes.data(), bytes.size());
  }
  // The bytes not yet read.
  constexpr std::span<const std::uint8_t> RemainingBytes() const noexcept { return {next_, Remaining()}; }

 private:
  constexpr std::size_t Clamp(std::size_t count) const noexcept {
    return count < Remaining() ? count : Remaining();
  }
  template <typename Unsigned, std::endian order>
  std::optional<Unsigned> Take() noexcept {
    if (!Fits(sizeof(Unsigned))) return std::nullopt;
    const Unsigned value = LoadInOrder<Unsigned, order>(next_);
    next_ += sizeof(Unsigned);
    return value;
  }
  std::span<const std::uint8_t> TakeSpan(std::size_t count) noexcept {
    const std::span<const std::uint8_t> bytes(next_, count);
    next_ += count;
    return bytes;
  }

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// Reads a run of fields from a copy of a reader and is checked once, for
// headers that are parsed all or nothing. The first read that does not fit
// fails the cursor: it and every read after it yield 0 (or no bytes) and
// consume nothing, so a later, shorter read cannot succeed out of place.
//
//   ByteCursor header(reader);
//   const std::uint16_t type = header.U16();
//   const std::uint16_t length = header.U16();
//   if (!header.Ok()) return Truncated;
//   reader = header.Reader();  // past the header
class ByteCursor {
 public:
  constexpr explicit ByteCursor(ByteReader reader) noexcept : reader_(reader) {}
  constexpr explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept : reader_(bytes) {}

  std::uint8_t U8() noexcept { return Read<std::uint8_t, &ByteReader::U8>(); }
  std::uint16_t U16() noexcept { return Read<std::uint16_t, &ByteReader::U16>(); }
  std::uint32_t U32() noexcept { return Read<std::uint32_t, &ByteReader::U32>(); }
  std::uint64_t U64() noexcept { return Read<std::uint64_t, &ByteReader::U64>(); }
  std::uint16_t U16Le() noexcept { return Read<std::uint16_t, &ByteReader::U16Le>(); }
  std::uint32_t U32Le() noexcept { return Read<std::uint32_t, &ByteReader::U32Le>(); }
  std::uint64_t U64Le() noexcept { return Read<std::uint64_t, &ByteReader::U64Le>(); }

  std::span<const std::uint8_t> Bytes(std::size_t count) noexcept {
    if (ok_ && reader_.Fits(count)) return *reader_.Bytes(count);
    ok_ = false;
    return {};
  }
  void Skip(std::size_t count) noexcept { ok_ = ok_ && reader_.Skip(count); }

  // Whether every read so far fitted.
  constexpr bool Ok() const noexcept { return ok_; }
  // The reader past the fields read, while Ok(); past the last read that
  // fitted otherwise.
  constexpr const ByteReader& Reader() const noexcept { return reader_; }

 private:
  template <typename Value, std::optional<Value> (ByteReader::*Member)() noexcept>
  Value Read() noexcept {
    if (ok_) {
      if (const auto value = (reader_.*Member)()) return *value;
      ok_ = false;
    }
    return Value{0};
  }

  ByteReader reader_;
  bool ok_ = true;
};
