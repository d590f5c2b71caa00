// A CString whose first `Capacity` characters live inside the object: a
// short text needed for a moment, such as one a host call writes into the
// CString& it is given, costs no heap allocation. A text that outgrows the
// object moves to the heap, as any CString's does.
#pragma once

#include <cstddef>
#include <new>

#include "platform/CString.h"
#include "platform/CStringStorage.h"

namespace cstring_storage {

// The header and the characters of an empty string, laid out as a heap
// block is.
template <int Capacity>
struct InlineBuffer {
  static_assert(Capacity > 0);

  InlineBuffer() noexcept {
    ::new (static_cast<void*>(bytes)) PaddedHeader{CStringHeader{0, Capacity, true}};
    bytes[kHeaderBytes] = '\0';
  }
  InlineBuffer(const InlineBuffer&) = delete;
  InlineBuffer& operator=(const InlineBuffer&) = delete;

  char* Characters() noexcept { return reinterpret_cast<char*>(bytes + kHeaderBytes); }

  alignas(std::max_align_t) unsigned char bytes[kHeaderBytes + Capacity + 1];
};

}  // namespace cstring_storage

// The buffer is a base declared before CString, so that it is constructed
// first and the string can point into it.
template <int Capacity>
class CInlineString : private cstring_storage::InlineBuffer<Capacity>, public CString {
 public:
  CInlineString() noexcept : CString(InlineStorageTag{}, this->Characters()) {}
  CInlineString(const CInlineString&) = delete;
  CInlineString& operator=(const CInlineString&) = delete;
  using CString::operator=;
};
