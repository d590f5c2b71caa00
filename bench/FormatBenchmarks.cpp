#include "bench/FormatBenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/CString.h"

namespace {

void CLibraryFormat(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
}

// Two benchmarks of one line: the string emptied and the line appended, as
// the host's reused text record sees it, and vsnprintf into a buffer.
// `cLibraryFormat` is `format` with I64 spelled ll.
template <typename... Args>
void RegisterLine(const char* name, const char* format, const char* cLibraryFormat, Args... args) {
  benchmark::RegisterBenchmark(("Format/" + std::string(name) + "/AppendFormat").c_str(),
                               [=](benchmark::State& state) {
                                 CString text;
                                 text.Preallocate(256);
                                 for (auto _ : state) {
                                   text.Truncate(0);
                                   text.AppendFormat(format, args...);
                                   benchmark::DoNotOptimize(text.GetString());
                                 }
                               });
  benchmark::RegisterBenchmark(("Format/" + std::string(name) + "/vsnprintf").c_str(),
                               [=](benchmark::State& state) {
                                 char buffer[256];
                                 for (auto _ : state) {
                                   CLibraryFormat(buffer, sizeof buffer, cLibraryFormat, args...);
                                   benchmark::DoNotOptimize(buffer);
                                 }
                               });
}

}  // namespace

void RegisterFormatBenchmarks() {
  RegisterLine("FlagLine", "  Reverse Tunneling: %s\n", "  Reverse Tunneling: %s\n", "yes");
  RegisterLine("AddressLine", "Home Agent: %d.%d.%d.%d \n", "Home Agent: %d.%d.%d.%d \n", 192, 168, 1, 1);
  RegisterLine("IdentificationLine", "Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n",
               "Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n", 0xe8, 0xa1, 0xb2, 0xc3, 0x0f, 0x1e, 0x2d,
               0x3c);
  RegisterLine("AuthenticatorByte", " %x ", " %x ", 0xab);
  RegisterLine("BsidLines", " %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n",
               " %lld (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n", 1250999896491LL,
               "0123456789AB", 291L, 17767L, 2202L, 3);
}
