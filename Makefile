# The commands of the README: `make demo`, `make test` and `make bench`. Each
# installs what it needs first.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev binutils libbenchmark-dev libpcap-dev libpugixml-dev
JOBS ?= $(shell nproc)

FUZZ_PACKAGES := clang
# /usr/bin/time measures the peak resident memory; tshark, when present,
# gives the ratios (it is not installed for you).
BENCH_E2E_PACKAGES := time
FUZZ_SECONDS ?= 60

.PHONY: fuzz-smoke deps build-default build-asan test-default test-asan build test demo bench bench-e2e clean

deps:
	@tools/install-deps.sh $(DEBIAN_PACKAGES)

build-default build-asan: build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

test-default test-asan: test-%: build-%
	ctest --preset $* -j $(JOBS)

build: build-default

test: test-default test-asan

demo: build-default
	build/default/bin/qvo-analyze --stats samples/a11-session.pcap

# Medians and spread over repetitions; BENCH_ARGS adds Google Benchmark
# options, e.g. BENCH_ARGS=--benchmark_filter=A11Request.
BENCH_REPETITIONS ?= 5
bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qv_bench
	build/bench/bin/qv_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

# qvo-analyze on a generated capture of FRAMES frames (default 1000000),
# against tshark when it is installed.
bench-e2e: build-default
	@tools/install-deps.sh $(BENCH_E2E_PACKAGES)
	bench/e2e build/default

# Builds the fuzz targets with clang and runs each from its corpus for a while.
fuzz-smoke: deps
	@tools/install-deps.sh $(FUZZ_PACKAGES)
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus/decode
	build/fuzz/bin/fuzz_decode -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/decode.dict \
	  build/fuzz/corpus/decode fuzz/corpus/decode

clean:
	rm -rf build
