// Fuzzes the analyzer end to end: every input is a capture file (plain or
// compressed, pcap or pcapng, of one link type or several), read through
// the analyzer's own reader, taken out of its tunnels and put together from
// its fragments, parsed down to UDP, routed by the bound ports to
// the plug-in and written out, and the run is checked against what the
// analyzer promises. The input is also read as a regular file, where the
// records of a classic pcap file are walked in place, and through a pipe,
// where libpcap reads them, and both must give the same frames and errors;
// and analysed from the file on one thread and on several, which must
// write the same. The plug-in is the one this build makes, with the same
// sanitizers and coverage, loaded by path as the analyzer loads it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzedPlugin.h"
#include "tests/e2e/support/CaptureInvariants.h"

namespace {

// The plug-in this build makes, with the same sanitizers and coverage.
// Loaded before the first input, so that its coverage counters are known
// to the fuzzer from the start.
const fuzz::LoadedPlugin& Plugin() {
  static const fuzz::LoadedPlugin plugin(QV_PLUGIN_PATH);
  return plugin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string broken = e2e::AnalyzeAndCheckInvariants(Plugin().library, Plugin().bindings, {data, size});
  if (broken.empty()) broken = e2e::CompareReadingsWithLibpcap({data, size});
  if (broken.empty()) broken = e2e::CompareThreadCounts(Plugin().library, Plugin().bindings, {data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
