#include "bench/FilterBenchmarks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "analyzer/plugin/HostObjects.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/filter/DisplayFilter.h"
#include "bench/FramePayloads.h"
#include "bench/HeapAllocationCounter.h"
#include "module/DecodeMIP.h"
#include "tests/support/HostFakes.h"

namespace {

// One payload decoded into the host's recording sink, as the analyzer
// holds it when the filter runs.
class DecodedFrame {
 public:
  DecodedFrame(const bench::Bytes& payload, std::uint16_t port) : payload_(payload) {
    test::TextRecord text(false);
    test::FakeContext context(&sink_, &text.record);
    test::FakeBuffer buffer(payload_);
    QvoDecodeRequest request = test::MakeRequest(&context, -1, port, port);
    CDecodeMIP decoder;
    int hostObject = 0;
    decoder.Decode(&buffer, &sink_, &request, &hostObject);
    decoded_.attributes = sink_.Attributes();
    decoded_.sink = &sink_;
    datagram_.source.bytes = {192, 0, 2, 10};
    datagram_.destination.bytes = {198, 51, 100, 1};
    datagram_.sourcePort = port;
    datagram_.destinationPort = port;
    datagram_.payload = std::span(payload_);
    report_.frameNumber = 1;
    report_.seconds = 1700000000;
    report_.datagram = &datagram_;
    report_.decoded = &decoded_;
  }

  const qvanalyze::DecodedFrame& Report() const noexcept { return report_; }
  std::size_t AttributeCount() const noexcept { return sink_.Attributes().size(); }

 private:
  bench::Bytes payload_;
  qvanalyze::RecordingSink sink_;
  qvanalyze::DecodedPayload decoded_;
  qvanalyze::Datagram datagram_;
  qvanalyze::DecodedFrame report_;
};

struct FilterCase {
  const char* name;
  const char* expression;
  bool mobileIp;  // on the Mobile IP request, else on the A11 request
};

const FilterCase kFilterCases[] = {
    {"Imsi", "imsi == 301010123456789", false},
    {"CodeOrType", "code != 0 or type == 1", false},
    {"AddressPrefixAndSet", "home == 192.0.2.0/24 and ext in {32 39 131}", false},
    {"ImsiDigits", "imsi contains \"0123\"", false},
    {"Frame", "dport == 699 && bytes > 100 && !truncated", false},
    {"NaiRegex", "nai matches \"^subscriber[0-9]+@mobile\\\\.example\\\\.net$\"", true},
    {"NaiContains", "nai contains \"@mobile\"", true},
};

void RunFilter(benchmark::State& state, const FilterCase& filterCase) {
  const DecodedFrame frame = filterCase.mobileIp ? DecodedFrame(bench::MobileIpRegistrationRequest(), 434)
                                                 : DecodedFrame(bench::A11RegistrationRequest(), 699);
  const qvanalyze::FieldCatalogue catalogue;
  const qvanalyze::DisplayFilter filter(filterCase.expression, catalogue);
  qvanalyze::FilterEvaluator evaluator(filter);
  const bool selects = evaluator.Selects(frame.Report());

  const std::uint64_t allocationsBefore = HeapAllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(evaluator.Selects(frame.Report()));
  const std::uint64_t allocations = HeapAllocationCount() - allocationsBefore;

  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["attributes"] = static_cast<double>(frame.AttributeCount());
  state.counters["selects"] = selects ? 1 : 0;
}

}  // namespace

void RegisterFilterBenchmarks() {
  for (const FilterCase& filterCase : kFilterCases) {
    benchmark::RegisterBenchmark((std::string("Filter/") + filterCase.name).c_str(), RunFilter, filterCase);
  }
}
