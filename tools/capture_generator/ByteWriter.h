// Builds wire bytes in network byte order, with back-patching of length
// fields once what they count has been written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qvgen {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  ByteWriter& U8(unsigned value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  ByteWriter& U16(unsigned value) { return U8(value >> 8).U8(value & 0xFF); }
  ByteWriter& U32(std::uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }
  ByteWriter& U64(std::uint64_t value) {
    return U32(static_cast<std::uint32_t>(value >> 32)).U32(static_cast<std::uint32_t>(value));
  }
  ByteWriter& Append(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteWriter& Text(std::string_view text) {
    for (const char character : text) U8(static_cast<unsigned char>(character));
    return *this;
  }
  ByteWriter& Zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }

  std::size_t Size() const noexcept { return bytes_.size(); }
  void PatchU8(std::size_t offset, unsigned value) { bytes_.at(offset) = static_cast<std::uint8_t>(value); }
  void PatchU16(std::size_t offset, unsigned value) {
    PatchU8(offset, value >> 8);
    PatchU8(offset + 1, value & 0xFF);
  }

  const Bytes& View() const noexcept { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

inline Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

}  // namespace qvgen
