// Asking for cache lines ahead of the stores into them. A line another
// processor read last makes each store into it wait for the line to come
// back; asked for ahead, to be written, it comes while other work is done.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstddef>

namespace qvanalyze {

inline constexpr std::size_t kPrefetchLineBytes = 64;

// Whether the processor has PREFETCHW, by CPUID: older x86 processors lack
// it.
inline bool CanPrefetchForWriting() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
#else
  return true;
#endif
}

// Asks for the lines of the `bytes` from `begin` to be brought in to be
// written. (__builtin_prefetch gives PREFETCHW only where every processor
// the build targets has it, else a prefetch for reading, after which the
// store still waits.) Only where CanPrefetchForWriting.
inline void PrefetchForWriting(const void* begin, std::size_t bytes) noexcept {
  for (std::size_t offset = 0; offset < bytes; offset += kPrefetchLineBytes) {
    const char* line = static_cast<const char*>(begin) + offset;
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*line));
#else
    __builtin_prefetch(line, 1);
#endif
  }
}

}  // namespace qvanalyze
