// Fuzzes the analyzer's pipeline fast: every input is a capture file (plain
// or compressed, pcap or pcapng), read from memory, parsed, put together
// from its fragments and decoded by the plug-in on this thread, then, as
// QV_FUZZED_STAGES says, written as text, JSON and fields behind a display
// filter (fuzz_capture_fast) or correlated into sessions (fuzz_capture_sessions),
// and checked. The plug-in and the writers are made once, before the first
// input; each input costs only what its own run needs. fuzz_capture takes
// the same inputs through files, pipes and threads, far more slowly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzedPlugin.h"
#include "tests/e2e/support/CaptureInvariants.h"

namespace {

// The plug-in this build makes, with the same sanitizers and coverage, and
// the writers, made before the first input, so that the plug-in's coverage
// counters are known to the fuzzer from the start.
e2e::InMemoryAnalysis& Analysis() {
  static const fuzz::LoadedPlugin plugin(QV_PLUGIN_PATH);
  static e2e::InMemoryAnalysis analysis(plugin.library, plugin.bindings, e2e::InMemoryStages::QV_FUZZED_STAGES);
  return analysis;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Analysis();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = Analysis().Check({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
