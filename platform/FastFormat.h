// printf-style formatting without the C library, for the conversions that the
// decoders' texts are made of.
//
// The C library's formatter is general and costs far more than these texts
// need. This one handles, and produces byte for byte what vsnprintf produces
// for:
//   - literal text and %%;
//   - %d, %i, %u, %x and %X, with no length modifier (int), l (long),
//     ll or I64 (long long);
//   - %s of a non-null pointer, with no length modifier;
//   - the flags '-' and '0' (not '0' with %s) and a decimal width of at most
//     kFastFormatMaxWidth.
// Anything else (precision, '*', other flags, modifiers or conversions, a
// null %s) is declined, so that the caller formats it the general way.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/CString.h"

inline constexpr int kFastFormatMaxWidth = 64;

// Appends `format` with `args` to `out` and returns true when every directive
// is one of the above. Otherwise returns false with `out` as it was. Either
// way `args` is left unread, for the caller to format with as well.
QVPLATFORM_API bool AppendFormatFast(CString& out, const char* format, va_list args);

// Appends each of the `count` bytes at `bytes` formatted by `byteFormat`,
// exactly as `count` calls of out.AppendFormat(byteFormat, byte) would: a
// byte dump such as " %x " or "%02x ". The format is read once, not once per
// byte, when it holds one integer conversion the fast path takes and literal
// text around it; any other format is formatted byte by byte.
QVPLATFORM_API void AppendEachByteFormatted(CString& out, const char* byteFormat, const BYTE* bytes,
                                            std::size_t count);
