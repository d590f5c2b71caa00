#include "platform/Win32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

char* lstrcpynA(char* destination, const char* source, int maxLength) noexcept {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (maxLength <= 0) return destination;
  int copied = 0;
  for (; copied < maxLength - 1 && source[copied] != '\0'; ++copied) destination[copied] = source[copied];
  destination[copied] = '\0';
  return destination;
}

int lstrlenA(const char* text) noexcept {
  if (text == nullptr) return 0;
  return static_cast<int>(std::strlen(text));
}

namespace {

// Writing memory into a pipe makes the kernel read it on the process's
// behalf: an address that cannot be read fails with EFAULT instead of
// faulting. The byte is read back at once so the pipe never fills.
bool CanReadByte(int readEnd, int writeEnd, const unsigned char* address) noexcept {
  ssize_t written;
  do {
    written = ::write(writeEnd, address, 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) return false;
  unsigned char drained;
  ssize_t readBack;
  do {
    readBack = ::read(readEnd, &drained, 1);
  } while (readBack < 0 && errno == EINTR);
  return readBack == 1;
}

}  // namespace

BOOL IsBadReadPtr(const void* address, UINT_PTR byteCount) noexcept {
  if (byteCount == 0) return FALSE;
  const UINT_PTR first = reinterpret_cast<UINT_PTR>(address);
  const UINT_PTR last = first + (byteCount - 1);
  if (address == nullptr || last < first) return TRUE;

  int pipeEnds[2];
  // Without a pipe nothing can be told; the memory is reported unreadable so
  // that the caller does not touch it.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return TRUE;
  // Readability is a property of whole pages: one byte from each page of the
  // range answers for all of its bytes on that page.
  const UINT_PTR pageSize = static_cast<UINT_PTR>(::sysconf(_SC_PAGESIZE));
  BOOL bad = FALSE;
  UINT_PTR probe = first;
  while (true) {
    if (!CanReadByte(pipeEnds[0], pipeEnds[1], reinterpret_cast<const unsigned char*>(probe))) {
      bad = TRUE;
      break;
    }
    const UINT_PTR nextPage = (probe / pageSize + 1) * pageSize;
    if (nextPage == 0 || nextPage > last) break;
    probe = nextPage;
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  return bad;
}

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8, handing every UTF-16 code unit to `emit`. A sequence that
// breaks off or holds a byte out of range yields one U+FFFD for the bytes
// read up to the offending one, and decoding resumes at that byte.
template <typename Emit>
void DecodeUtf8(const unsigned char* bytes, std::size_t count, Emit emit) {
  std::size_t index = 0;
  while (index < count) {
    const unsigned char lead = bytes[index];
    if (lead < 0x80) {
      emit(static_cast<char16_t>(lead));
      ++index;
      continue;
    }
    int continuationBytes;
    char32_t codePoint;
    // The second byte's range also excludes overlong forms, surrogates and
    // values past U+10FFFF.
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuationBytes = 1;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuationBytes = 2;
      codePoint = lead & 0x0Fu;
      if (lead == 0xE0) lowest = 0xA0;
      if (lead == 0xED) highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuationBytes = 3;
      codePoint = lead & 0x07u;
      if (lead == 0xF0) lowest = 0x90;
      if (lead == 0xF4) highest = 0x8F;
    } else {
      emit(kReplacementCharacter);
      ++index;
      continue;
    }
    std::size_t next = index + 1;
    bool complete = true;
    for (int read = 0; read < continuationBytes; ++read) {
      if (next >= count || bytes[next] < lowest || bytes[next] > highest) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (bytes[next] & 0x3Fu);
      ++next;
      lowest = 0x80;
      highest = 0xBF;
    }
    index = next;
    if (!complete) {
      emit(kReplacementCharacter);
    } else if (codePoint >= 0x10000) {
      const char32_t offset = codePoint - 0x10000;
      emit(static_cast<char16_t>(0xD800 + (offset >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(codePoint));
    }
  }
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes, WCHAR* destination,
                        int destinationSize) noexcept {
  if (codePage != CP_ACP && codePage != CP_UTF8) return 0;
  if (flags != 0 || source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destinationSize < 0) return 0;
  const std::size_t byteCount =
      sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);

  std::size_t needed = 0;
  DecodeUtf8(bytes, byteCount, [&needed](char16_t) { ++needed; });
  if (needed > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (destinationSize == 0) return static_cast<int>(needed);
  if (destination == nullptr || needed > static_cast<std::size_t>(destinationSize)) return 0;

  WCHAR* out = destination;
  DecodeUtf8(bytes, byteCount, [&out](char16_t unit) { *out++ = unit; });
  return static_cast<int>(needed);
}
