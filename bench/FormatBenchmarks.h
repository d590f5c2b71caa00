// Single lines and byte dumps of the decoders' texts, formatted by
// CString::AppendFormat, by the compile-time formatter and, for comparison,
// by the C library's vsnprintf.
#pragma once

void RegisterFormatBenchmarks();
