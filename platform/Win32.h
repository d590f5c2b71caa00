// The Win32 types and functions the plug-in and its hosts use beyond
// Types.h: integer types of fixed Win32 widths, the bounded string copy,
// the readability test and the ANSI-to-UTF-16 conversion.
#pragma once

#include <cstdint>

#include "platform/Types.h"

#if !defined(_WIN32)
using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT_PTR = std::uintptr_t;

// UTF-16 code units, as every wide Win32 and COM text uses them.
using WCHAR = char16_t;

// Copies at most `maxLength` - 1 characters of `source` into `destination`
// and terminates it with a NUL, so the copy is NUL-terminated whenever
// `maxLength` is positive. With `maxLength` 0 or less nothing is written.
// Returns `destination`, or nullptr when either pointer is null.
QVPLATFORM_API char* lstrcpynA(char* destination, const char* source, int maxLength) noexcept;

// The length of `text` in characters; 0 for a null pointer.
QVPLATFORM_API int lstrlenA(const char* text) noexcept;

// TRUE when any of the `byteCount` bytes from `address` cannot be read by
// this process, FALSE when all can. Asks the system about the memory itself
// rather than trusting the pointer's value; 0 bytes are always readable.
QVPLATFORM_API BOOL IsBadReadPtr(const void* address, UINT_PTR byteCount) noexcept;

// The ANSI code page of this platform is UTF-8; both names select it.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Converts `sourceBytes` bytes of `source` (-1: up to and including its
// terminating NUL) from code page `codePage` to UTF-16. An ill-formed
// sequence becomes one U+FFFD for each of its maximal parts. With
// `destinationSize` 0 it only returns the code units needed; otherwise it
// writes them and returns their count. Returns 0 for an unknown code page,
// a non-zero `flags`, a `sourceBytes` of 0 or below -1, or a destination
// too small for the whole result.
QVPLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                                       WCHAR* destination, int destinationSize) noexcept;
#endif
