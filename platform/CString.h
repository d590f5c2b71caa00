// A narrow, growable character string in the manner of MFC's CString.
//
// The object is one pointer wide, as the host's records expect: it points at
// the characters, and a small header with the length and the capacity sits
// just before them. Appending grows the capacity geometrically, so building a
// text line by line costs amortised constant time per character. The storage
// is on the heap, or inside the object for a CInlineString
// (platform/CInlineString.h) until its text outgrows it.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/Types.h"

// The length and capacity that sit just before a string's characters
// (platform/CStringStorage.h).
struct CStringHeader;

class QVPLATFORM_API CString {
 public:
  CString() noexcept;
  CString(const char* text);  // NOLINT(google-explicit-constructor): MFC converts implicitly
  CString(const char* text, int length);
  CString(const CString& other);
  CString(CString&& other) noexcept;
  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept;
  CString& operator=(const char* text);
  ~CString();

  int GetLength() const noexcept;
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  const char* GetString() const noexcept { return m_pszData; }
  operator const char*() const noexcept { return m_pszData; }  // NOLINT(google-explicit-constructor)
  char operator[](int index) const noexcept { return m_pszData[index]; }

  // Releases the characters and their storage.
  void Empty() noexcept;
  // Shortens the text to `length` characters, keeping the storage for reuse.
  void Truncate(int length) noexcept;
  // Makes room for at least `capacity` characters without changing the text.
  void Preallocate(int capacity);

  // printf-style formatting. Besides the C conversions, the length modifier
  // I64 (as in %I64d and %I64u) denotes a 64-bit integer argument. The common
  // conversions take a fast path (platform/FastFormat.h) that writes exactly
  // what the C library would. Neither the format nor a %s argument may point
  // into this string.
  void Format(const char* format, ...);
  void FormatV(const char* format, va_list args);
  void AppendFormat(const char* format, ...);
  void AppendFormatV(const char* format, va_list args);

  void Append(const char* text, int length);
  CString& operator+=(const char* text);
  CString& operator+=(const CString& text);
  CString& operator+=(char character);

  friend QVPLATFORM_API bool operator==(const CString& left, const char* right) noexcept;
  friend QVPLATFORM_API bool operator==(const CString& left, const CString& right) noexcept;

 protected:
  // For CInlineString: a string whose storage, its header written, lies in
  // the derived object.
  struct InlineStorageTag {};
  CString(InlineStorageTag /*tag*/, char* characters) noexcept : m_pszData(characters) {}

 private:
  friend class CStringAppendBuffer;

  CStringHeader* GetHeader() const noexcept;
  int GetCapacity() const noexcept;
  void Reserve(std::size_t length);
  void AppendFormatWithCLibrary(const char* format, va_list args);
  void Release() noexcept;

  char* m_pszData;
};
