// How a CString keeps its text, for the platform's own code and the
// formatters' inline functions: a header with the length and the capacity,
// then the characters and their terminating NUL, the string's one pointer
// pointing at the characters. The storage is a heap block, or lies inside a
// CInlineString (platform/CInlineString.h). Also the in-place appending that
// the formatters write through.
#pragma once

#include <cstddef>

#include "platform/CString.h"

struct CStringHeader {
  int length;
  int capacity;        // characters that fit, without the terminating NUL
  bool inlineStorage;  // the storage lies inside a CInlineString and is never freed
};

namespace cstring_storage {

// The header, padded to the strictest alignment, so that the characters
// after it are aligned as a heap block is.
struct alignas(std::max_align_t) PaddedHeader {
  CStringHeader header;
};

inline constexpr std::size_t kHeaderBytes = sizeof(PaddedHeader);

// The one representation of every empty string that owns no storage, laid
// out like an allocated one, so that its header reads length and capacity 0.
struct EmptyRepresentation {
  PaddedHeader header;
  char nul;
};
static_assert(offsetof(EmptyRepresentation, nul) == kHeaderBytes);

extern EmptyRepresentation g_empty;

inline char* EmptyData() noexcept { return &g_empty.nul; }

}  // namespace cstring_storage

inline CStringHeader* CString::GetHeader() const noexcept {
  return reinterpret_cast<CStringHeader*>(m_pszData - cstring_storage::kHeaderBytes);
}

// In-place appending: characters go straight into the string's storage, from
// `write` up to `end`, and become part of the text when the piece is
// complete. The caller keeps the span in local variables, so that they stay
// in registers while it stores characters; only growing the storage leaves
// the caller's code.
class QVPLATFORM_API CStringAppendBuffer {
 public:
  struct Span {
    char* write;
    char* end;
  };

  // The free storage after the text (none for a string without storage).
  static Span Open(CString& target) noexcept {
    const CStringHeader* header = target.GetHeader();
    return Span{target.m_pszData + header->length, target.m_pszData + header->capacity};
  }

  // Free storage of at least `count` characters from `write`, keeping what
  // was written before `write`, which then counts as text.
  static Span Grow(CString& target, char* write, std::size_t count);

  // Makes everything written up to `write` part of the text.
  static void Close(CString& target, char* write) noexcept {
    CStringHeader* header = target.GetHeader();
    if (write == target.m_pszData + header->length) return;
    header->length = static_cast<int>(write - target.m_pszData);
    *write = '\0';
  }
};
