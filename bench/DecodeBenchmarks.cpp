// Decoding one frame at a time through the decoder object, as the host does,
// with text production off and on. Reports the time per frame and the heap
// allocations per frame in steady state: the host reuses its text record,
// emptied between frames, and the record has grown to its working size on the
// frame before the timed ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/FilterBenchmarks.h"
#include "bench/FormatBenchmarks.h"
#include "bench/FramePayloads.h"
#include "bench/HeapAllocationCounter.h"
#include "host/AttributeIds.h"
#include "host/AttributeSinkImpl.h"
#include "host/SharedMain.h"
#include "module/DecodeMIP.h"
#include "tests/support/HostFakes.h"

namespace {

// Takes every value and keeps none, so that the benchmarks time the decoder
// and not the sink.
class DiscardingSink final : public IQvoAttributeSinkImpl {
 public:
  HRESULT QV_CALL AddString(std::int32_t, const char*, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddInt8(std::int32_t, std::int8_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddUInt8(std::int32_t, std::uint8_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddUInt16(std::int32_t, std::uint16_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddUInt32(std::int32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddInt32(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddUInt64(std::int32_t, std::uint64_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddInt64(std::int32_t, std::int64_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT QV_CALL AddEmpty(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
};

struct FrameKind {
  const char* name;
  std::uint16_t port;
  bench::Bytes (*build)();
};

const FrameKind kFrameKinds[] = {
    {"A11Request", 699, bench::A11RegistrationRequest},
    {"A11Reply", 699, bench::A11RegistrationReply},
    {"A11Update", 699, bench::A11RegistrationUpdate},
    {"A11Ack", 699, bench::A11RegistrationAck},
    {"MobileIpRequest", 434, bench::MobileIpRegistrationRequest},
};

void DecodeFrames(benchmark::State& state, const FrameKind& kind, bool produceText) {
  DiscardingSink sink;
  test::TextRecord text(produceText);
  test::FakeContext context(&sink, &text.record);
  test::FakeBuffer buffer(kind.build());
  QvoDecodeRequest request = test::MakeRequest(&context, -1, kind.port, kind.port);
  CDecodeMIP decoderObject;
  IQvoProtocolDecoder& decoder = decoderObject;
  int hostObject = 0;

  const auto decodeOne = [&] {
    text.record.text.Truncate(0);
    buffer.SetOffset(0);
    return decoder.Decode(&buffer, &sink, &request, &hostObject);
  };
  if (decodeOne() != S_OK) {
    state.SkipWithError("the decoder refused the frame");
    return;
  }

  const std::uint64_t allocationsBefore = HeapAllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(decodeOne());
  const std::uint64_t allocations = HeapAllocationCount() - allocationsBefore;

  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["text_bytes"] = text.record.text.GetLength();
}

// Every figure would read zero if the counting allocator were not the one in
// use (a statically linked C library, a sanitizer's allocator).
bool AllocationsAreCounted() {
  const std::uint64_t before = HeapAllocationCount();
  CString grown;
  grown.Preallocate(1);
  std::vector<int> vector(1);
  benchmark::DoNotOptimize(vector.data());
  return HeapAllocationCount() - before >= 2;
}

}  // namespace

int main(int argc, char** argv) {
  ResolveAttributeIdentifiers(GetSchemaDefsDynamic);
  if (!AllocationsAreCounted()) {
    std::fprintf(stderr, "heap allocations are not being counted; the allocation figures would be wrong\n");
    return 1;
  }
  for (const FrameKind& kind : kFrameKinds) {
    for (const bool produceText : {false, true}) {
      const std::string name = std::string(kind.name) + (produceText ? "/text_on" : "/text_off");
      benchmark::RegisterBenchmark(name.c_str(), DecodeFrames, kind, produceText);
    }
  }
  RegisterFormatBenchmarks();
  RegisterFilterBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
