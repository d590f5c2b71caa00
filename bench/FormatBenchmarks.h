// Single lines of the decoders' texts, formatted by CString::AppendFormat and,
// for comparison, by the C library's vsnprintf.
#pragma once

void RegisterFormatBenchmarks();
