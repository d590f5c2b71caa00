// OLE Automation strings: BSTRs and the boolean of Automation interfaces.
//
// A BSTR points at UTF-16 characters that are always NUL-terminated and
// preceded by their length in bytes, so that it can carry embedded NULs.
// A null BSTR stands for the empty text.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

#if defined(_WIN32)
#include <oleauto.h>
#else
using OLECHAR = WCHAR;
// A literal text of OLECHARs.
#define OLESTR(text) u##text

using BSTR = OLECHAR*;

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A new BSTR holding a copy of `text` up to its NUL; nullptr for a null
// `text` or when no storage is to be had.
QVPLATFORM_API BSTR SysAllocString(const OLECHAR* text) noexcept;
// A new BSTR of `length` characters copied from `text`, or zero characters
// when `text` is null; nullptr when no storage is to be had.
QVPLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept;
// Frees a BSTR from SysAllocString or SysAllocStringLen; null is ignored.
QVPLATFORM_API void SysFreeString(BSTR text) noexcept;
// The length of `text` in characters, embedded NULs included; 0 for null.
QVPLATFORM_API UINT SysStringLen(BSTR text) noexcept;
#endif
