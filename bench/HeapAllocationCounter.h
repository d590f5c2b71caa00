// How many heap allocations the process has made so far.
//
// The benchmark binary replaces the C library's allocation functions, which
// operator new, CString and the C library itself all allocate through, with
// counting ones that forward to the C library's allocator.
#pragma once

#include <cstdint>

std::uint64_t HeapAllocationCount() noexcept;
