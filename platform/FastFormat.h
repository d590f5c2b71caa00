// printf-style formatting without the C library, for formats known only at
// run time (the host's); the decoders' formats are parsed when they are
// compiled (platform/StaticFormat.h).
//
// The C library's formatter is general and costs far more than these texts
// need. This one handles, and produces byte for byte what vsnprintf produces
// for:
//   - literal text and %%;
//   - %d, %i, %u, %x and %X, with no length modifier (int), l (long),
//     ll or I64 (long long);
//   - %s of a non-null pointer, with no length modifier;
//   - the flags '-' and '0' (not '0' with %s) and a decimal width of at most
//     format_digits::kMaxWidth (platform/FormatDigits.h).
// Anything else (precision, '*', other flags, modifiers or conversions, a
// null %s) is declined, so that the caller formats it the general way.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/CString.h"

// Appends `format` with `args` to `out` and returns true when every directive
// is one of the above. Otherwise returns false with `out` as it was. Either
// way `args` is left unread, for the caller to format with as well.
QVPLATFORM_API bool AppendFormatFast(CString& out, const char* format, va_list args);
