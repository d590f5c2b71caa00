#include "bench/FormatBenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "platform/CString.h"
#include "platform/StaticFormat.h"

namespace {

using static_format::FormatString;

void CLibraryFormat(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
}

// Runs `append` on a string emptied before each iteration, as the host's
// reused text record sees it.
template <typename Append>
void RegisterAppend(const std::string& name, Append append) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    CString text;
    text.Preallocate(256);
    for (auto _ : state) {
      text.Truncate(0);
      append(text);
      benchmark::DoNotOptimize(text.GetString());
    }
  });
}

// Three benchmarks of one line: the format read at run time by
// CString::AppendFormat, read when this is compiled by AppendFormatted, and
// the C library's vsnprintf into a buffer. `cLibraryFormat` is `Format` with
// I64 spelled ll.
template <FormatString Format, typename... Args>
void RegisterLine(const char* name, const char* cLibraryFormat, Args... args) {
  const std::string prefix = "Format/" + std::string(name);
  RegisterAppend(prefix + "/AppendFormat", [=](CString& text) { text.AppendFormat(Format.text, args...); });
  RegisterAppend(prefix + "/StaticFormat", [=](CString& text) { AppendFormatted<Format>(text, args...); });
  benchmark::RegisterBenchmark((prefix + "/vsnprintf").c_str(), [=](benchmark::State& state) {
    char buffer[256];
    for (auto _ : state) {
      CLibraryFormat(buffer, sizeof buffer, cLibraryFormat, args...);
      benchmark::DoNotOptimize(buffer);
    }
  });
}

// A 16-byte authenticator dumped byte by byte: one AppendFormat call per
// byte, and the format read once when this is compiled.
template <FormatString ByteFormat>
void RegisterDump(const char* name) {
  static constexpr BYTE kAuthenticator[16] = {0xfa, 0x4a, 0x4a, 0x3d, 0x3d, 0x07, 0x1f, 0xda,
                                              0x93, 0xf3, 0xf6, 0xe0, 0x7f, 0x04, 0xff, 0x2c};
  const std::string prefix = "Format/" + std::string(name);
  RegisterAppend(prefix + "/AppendFormat", [](CString& text) {
    for (const BYTE byte : kAuthenticator) text.AppendFormat(ByteFormat.text, byte);
  });
  RegisterAppend(prefix + "/StaticFormat",
                 [](CString& text) { AppendEachByte<ByteFormat>(text, std::span<const BYTE>(kAuthenticator)); });
}

}  // namespace

void RegisterFormatBenchmarks() {
  RegisterLine<"  Reverse Tunneling: %s\n">("FlagLine", "  Reverse Tunneling: %s\n", "yes");
  RegisterLine<"Home Agent: %d.%d.%d.%d \n">("AddressLine", "Home Agent: %d.%d.%d.%d \n", BYTE{192}, BYTE{168},
                                              BYTE{1}, BYTE{1});
  RegisterLine<"Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n">(
      "IdentificationLine", "Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n", BYTE{0xe8}, BYTE{0xa1},
      BYTE{0xb2}, BYTE{0xc3}, BYTE{0x0f}, BYTE{0x1e}, BYTE{0x2d}, BYTE{0x3c});
  RegisterLine<"Lifetime: %u \n">("LifetimeLine", "Lifetime: %u \n", 1800u);
  RegisterLine<"%s:  %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n">(
      "BsidLines", "%s:  %lld (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n", "BSID",
      1250999896491LL, "0123456789AB", 291L, 17767L, 2202L, 3);
  RegisterDump<" %x ">("AuthenticatorDump");
  RegisterDump<"%02x ">("ImsiDump");
}
