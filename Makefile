# The commands of the README: `make demo`, `make test` and `make bench`. Each
# installs what it needs first.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev binutils libbenchmark-dev libpcap-dev libpugixml-dev rapidjson-dev
JOBS ?= $(shell nproc)

FUZZ_PACKAGES := clang
FUZZ_SECONDS ?= 60
VALGRIND_PACKAGES := valgrind

.PHONY: fuzz-smoke valgrind deps build-default build-asan test-default test-asan build test demo bench clean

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

# Runs fuzz target $(1) for FUZZ_SECONDS from its corpus, the inputs that
# once found a fault and the further seed folders $(2); what it finds lands
# in build/fuzz/artifacts.
define fuzz_run
	mkdir -p build/fuzz/corpus/$(1) build/fuzz/artifacts
	build/fuzz/bin/fuzz_$(1) -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/$(1).dict \
	  -artifact_prefix=build/fuzz/artifacts/$(1)- build/fuzz/corpus/$(1) \
	  $(wildcard fuzz/corpus/$(1) tests/corpus/$(1)) $(2)
endef

# Builds the fuzz targets with clang and runs each from its corpus for a while.
fuzz-smoke: deps
	@tools/install-deps.sh $(FUZZ_PACKAGES)
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	$(call fuzz_run,decode)
	$(call fuzz_run,capture,samples)

# The analyzer under memcheck over every sample, in text with the attributes
# and the statistics, and in JSON: a memory error or a definite leak fails.
VALGRIND := valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
valgrind: build-default
	@tools/install-deps.sh $(VALGRIND_PACKAGES)
	@set -e; for sample in samples/*; do for form in "-a --stats" --json; do \
	  echo "valgrind: qvo-analyze $$form $$sample"; \
	  $(VALGRIND) build/default/bin/qvo-analyze $$form $$sample >/dev/null; \
	done; done

clean:
	rm -rf build
