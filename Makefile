# The commands of the README: `make demo`, `make test` and `make bench`. Each
# installs what it needs first.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev libbenchmark-dev
JOBS ?= $(shell nproc)

.PHONY: deps build-default build-asan test-default test-asan build test demo bench clean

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
	@build/default/bin/qv_unit_tests --gtest_brief=1 --gtest_filter='RegistrationRequestTest.*'

# Medians and spread over repetitions; BENCH_ARGS adds Google Benchmark
# options, e.g. BENCH_ARGS=--benchmark_filter=A11Request.
BENCH_REPETITIONS ?= 5
bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qv_bench
	build/bench/bin/qv_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

clean:
	rm -rf build
