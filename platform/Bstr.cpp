#include "platform/Bstr.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The byte length sits in the four bytes before the characters.
using LengthPrefix = std::uint32_t;
constexpr std::size_t kPrefixBytes = sizeof(LengthPrefix);
constexpr UINT kMaxLength = (UINT32_MAX - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR);

std::byte* StorageOf(BSTR text) noexcept { return reinterpret_cast<std::byte*>(text) - kPrefixBytes; }

std::size_t LengthOf(const OLECHAR* text) noexcept {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept {
  if (length > kMaxLength) return nullptr;
  const std::size_t characterBytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
  auto* storage = static_cast<std::byte*>(::operator new(kPrefixBytes + characterBytes + sizeof(OLECHAR), std::nothrow));
  if (storage == nullptr) return nullptr;
  const auto byteLength = static_cast<LengthPrefix>(characterBytes);
  std::memcpy(storage, &byteLength, kPrefixBytes);
  auto* characters = reinterpret_cast<OLECHAR*>(storage + kPrefixBytes);
  if (text != nullptr) {
    std::memcpy(characters, text, characterBytes);
  } else {
    std::memset(characters, 0, characterBytes);
  }
  characters[length] = 0;
  return characters;
}

BSTR SysAllocString(const OLECHAR* text) noexcept {
  if (text == nullptr) return nullptr;
  const std::size_t length = LengthOf(text);
  if (length > kMaxLength) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) noexcept {
  if (text != nullptr) ::operator delete(StorageOf(text));
}

UINT SysStringLen(BSTR text) noexcept {
  if (text == nullptr) return 0;
  LengthPrefix byteLength;
  std::memcpy(&byteLength, StorageOf(text), kPrefixBytes);
  return static_cast<UINT>(byteLength / sizeof(OLECHAR));
}
