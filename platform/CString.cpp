#include "platform/CString.h"

#include "platform/CStringStorage.h"
#include "platform/FastFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

using cstring_storage::EmptyData;
using cstring_storage::kHeaderBytes;

constinit cstring_storage::EmptyRepresentation cstring_storage::g_empty{};

namespace {

constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int>::max()) - 64;
constexpr std::size_t kFirstCapacity = 64;

// Rewrites the I64 length modifier as ll for the C library's formatter.
// Returns nullptr when the format has none, so that it is used as it stands.
const char* TranslateFormat(const char* format, char* scratch, std::size_t scratchSize,
                            char** heapCopy) {
  if (std::strstr(format, "I64") == nullptr) return nullptr;
  const std::size_t length = std::strlen(format);
  char* out = scratch;
  if (length + 1 > scratchSize) {
    *heapCopy = static_cast<char*>(std::malloc(length + 1));
    if (*heapCopy == nullptr) throw std::bad_alloc();
    out = *heapCopy;
  }
  char* write = out;
  const char* read = format;
  while (*read != '\0') {
    if (*read != '%') {
      *write++ = *read++;
      continue;
    }
    *write++ = *read++;
    if (*read == '%') {
      *write++ = *read++;
      continue;
    }
    while (*read != '\0' && std::strchr("-+ #0123456789.*", *read) != nullptr) *write++ = *read++;
    if (read[0] == 'I' && read[1] == '6' && read[2] == '4') {
      *write++ = 'l';
      *write++ = 'l';
      read += 3;
    }
  }
  *write = '\0';
  return out;
}

}  // namespace

CString::CString() noexcept : m_pszData(EmptyData()) {}

CString::CString(const char* text) : m_pszData(EmptyData()) {
  if (text != nullptr) Append(text, static_cast<int>(std::strlen(text)));
}

CString::CString(const char* text, int length) : m_pszData(EmptyData()) { Append(text, length); }

CString::CString(const CString& other) : m_pszData(EmptyData()) {
  Append(other.m_pszData, other.GetLength());
}

// Storage inside another object cannot be taken over: its characters are
// copied, and an allocation that fails then ends the program.
CString::CString(CString&& other) noexcept : m_pszData(other.m_pszData) {
  if (other.GetHeader()->inlineStorage) {
    m_pszData = EmptyData();
    Append(other.m_pszData, other.GetLength());
    return;
  }
  other.m_pszData = EmptyData();
}

CString& CString::operator=(const CString& other) {
  if (this != &other) {
    Truncate(0);
    Append(other.m_pszData, other.GetLength());
  }
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (other.GetHeader()->inlineStorage) return *this = static_cast<const CString&>(other);
  if (this != &other) {
    Release();
    m_pszData = other.m_pszData;
    other.m_pszData = EmptyData();
  }
  return *this;
}

// Reuses the storage, so that a string assigned again and again allocates
// only when it must grow; a text that lies in this string's own characters is
// moved to the front.
CString& CString::operator=(const char* text) {
  const int length = text == nullptr ? 0 : static_cast<int>(std::strlen(text));
  const int ownLength = GetLength();
  // std::less orders any two pointers, where < between unrelated ones is unspecified.
  const std::less<const char*> before;
  const bool ownCharacters = !before(text, m_pszData) && before(text, m_pszData + ownLength);
  if (length > 0 && ownCharacters) {
    std::memmove(m_pszData, text, static_cast<std::size_t>(length));
    Truncate(length);
    return *this;
  }
  Truncate(0);
  Append(text, length);
  return *this;
}

CString::~CString() { Release(); }

int CString::GetLength() const noexcept { return GetHeader()->length; }

int CString::GetCapacity() const noexcept { return GetHeader()->capacity; }

void CString::Release() noexcept {
  if (m_pszData != EmptyData() && !GetHeader()->inlineStorage) std::free(m_pszData - kHeaderBytes);
  m_pszData = EmptyData();
}

// Inline storage is kept, so that the string stays off the heap.
void CString::Empty() noexcept {
  if (GetHeader()->inlineStorage) {
    Truncate(0);
  } else {
    Release();
  }
}

void CString::Truncate(int length) noexcept {
  if (length < 0 || length >= GetLength()) {
    if (length == 0 && m_pszData != EmptyData()) {
      GetHeader()->length = 0;
      m_pszData[0] = '\0';
    }
    return;
  }
  GetHeader()->length = length;
  m_pszData[length] = '\0';
}

void CString::Reserve(std::size_t length) {
  const std::size_t capacity = static_cast<std::size_t>(GetCapacity());
  if (length <= capacity) return;
  if (length > kMaxLength) throw std::bad_alloc();
  std::size_t grown = capacity < kFirstCapacity ? kFirstCapacity : capacity * 2;
  if (grown < length) grown = length;
  if (grown > kMaxLength) grown = kMaxLength;
  const int oldLength = GetLength();
  // Inline storage is left where it is, its text copied to the heap.
  const bool inlineStorage = GetHeader()->inlineStorage;
  void* block = m_pszData == EmptyData() || inlineStorage
                    ? std::malloc(kHeaderBytes + grown + 1)
                    : std::realloc(m_pszData - kHeaderBytes, kHeaderBytes + grown + 1);
  if (block == nullptr) throw std::bad_alloc();
  if (inlineStorage) std::memcpy(static_cast<char*>(block) + kHeaderBytes, m_pszData, static_cast<std::size_t>(oldLength));
  m_pszData = static_cast<char*>(block) + kHeaderBytes;
  CStringHeader* header = GetHeader();
  header->length = oldLength;
  header->capacity = static_cast<int>(grown);
  header->inlineStorage = false;
  m_pszData[oldLength] = '\0';
}

CStringAppendBuffer::Span CStringAppendBuffer::Grow(CString& target, char* write, std::size_t count) {
  const std::size_t length = static_cast<std::size_t>(write - target.m_pszData);
  if (target.m_pszData != EmptyData()) target.GetHeader()->length = static_cast<int>(length);
  target.Reserve(length + count);
  return Span{target.m_pszData + length, target.m_pszData + target.GetCapacity()};
}

void CString::Preallocate(int capacity) {
  if (capacity > 0) Reserve(static_cast<std::size_t>(capacity));
}

void CString::Append(const char* text, int length) {
  if (text == nullptr || length <= 0) return;
  const std::size_t oldLength = static_cast<std::size_t>(GetLength());
  const std::size_t added = static_cast<std::size_t>(length);
  // Most appends fit the storage there is; only growing leaves this function.
  if (oldLength + added > static_cast<std::size_t>(GetCapacity())) Reserve(oldLength + added);
  std::memmove(m_pszData + oldLength, text, added);
  GetHeader()->length = static_cast<int>(oldLength + added);
  m_pszData[oldLength + added] = '\0';
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) Append(text, static_cast<int>(std::strlen(text)));
  return *this;
}

CString& CString::operator+=(const CString& text) {
  if (&text == this) {
    const CString copy(text);
    Append(copy.m_pszData, copy.GetLength());
  } else {
    Append(text.m_pszData, text.GetLength());
  }
  return *this;
}

CString& CString::operator+=(char character) {
  Append(&character, 1);
  return *this;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  Truncate(0);
  AppendFormatV(format, args);
}

void CString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

// The fast path writes the formats it takes; every other one goes to the C
// library, whose formatter handles them all.
void CString::AppendFormatV(const char* format, va_list args) {
  if (format == nullptr) return;
  if (!AppendFormatFast(*this, format, args)) AppendFormatWithCLibrary(format, args);
}

void CString::AppendFormatWithCLibrary(const char* format, va_list args) {
  char scratch[256];
  char* heapCopy = nullptr;
  const char* translated = TranslateFormat(format, scratch, sizeof scratch, &heapCopy);
  const char* effective = translated != nullptr ? translated : format;

  const std::size_t oldLength = static_cast<std::size_t>(GetLength());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::size_t room = static_cast<std::size_t>(GetCapacity()) - oldLength;
    va_list copy;
    va_copy(copy, args);
    char* target = m_pszData == EmptyData() ? nullptr : m_pszData + oldLength;
// The format comes from the caller, who checks it against its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::vsnprintf(target, target == nullptr ? 0 : room + 1, effective, copy);
#pragma GCC diagnostic pop
    va_end(copy);
    if (written < 0) break;
    const std::size_t needed = static_cast<std::size_t>(written);
    if (target != nullptr && needed <= room) {
      GetHeader()->length = static_cast<int>(oldLength + needed);
      break;
    }
    Reserve(oldLength + needed);
  }
  std::free(heapCopy);
}

bool operator==(const CString& left, const char* right) noexcept {
  return std::strcmp(left.m_pszData, right == nullptr ? "" : right) == 0 &&
         (right == nullptr || std::strlen(right) == static_cast<std::size_t>(left.GetLength()));
}

bool operator==(const CString& left, const CString& right) noexcept {
  return left.GetLength() == right.GetLength() &&
         std::memcmp(left.m_pszData, right.m_pszData, static_cast<std::size_t>(left.GetLength())) == 0;
}
