# The commands of the README: `make demo`, `make test` and `make bench`. Each
# installs what it needs first. libjs-chart.js is compiled into the session
# report; chromium opens the report in the end-to-end tests.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev binutils libbenchmark-dev libpcap-dev libpugixml-dev libjs-chart.js chromium
JOBS ?= $(shell nproc)

FUZZ_PACKAGES := clang
CONFORMANCE_PACKAGES := tshark python3
# /usr/bin/time measures the peak resident memory; tshark, when present,
# gives the ratios (it is not installed for you).
BENCH_E2E_PACKAGES := time
FUZZ_SECONDS ?= 60
VALGRIND_PACKAGES := valgrind

# 32-bit x86 Linux: the multilib compiler and GoogleTest for i386.
X86_PACKAGES := g++-multilib libgtest-dev:i386

# 32-bit Windows: the MinGW-w64 cross compiler and binutils, GoogleTest's
# source, and Wine to run the tests, with a prefix of its own in the build
# tree and no dialogs or debugging output (as the mingw preset runs them).
WINDOWS_PACKAGES := g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32:i386
WINE_ENV := WINEPREFIX=$(CURDIR)/build/mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

.PHONY: conformance fuzz-smoke valgrind test-x86 test-windows deps build-default build-asan test-default test-asan build test demo bench bench-e2e clean

deps:
	@tools/install-deps.sh $(DEBIAN_PACKAGES)

build-default build-asan: build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

test-default test-asan: test-%: build-%
	ctest --preset $* -j $(JOBS) --label-exclude conformance

build: build-default

# The plug-in, its libraries and the unit and lifecycle tests as 32-bit code.
test-x86: deps
	@tools/install-deps.sh $(X86_PACKAGES)
	cmake --preset x86 >/dev/null
	cmake --build --preset x86 -j $(JOBS)
	ctest --preset x86 -j $(JOBS)

# The DLL, its libraries and the unit tests as Windows code; the tests run
# under Wine once its prefix is complete (wineboot finishes in the background,
# hence the wait for the server). Now and then one of the many Wine processes
# started at once dies as it starts or exits, after its test has passed, so a
# test that fails is run once more.
test-windows: deps
	@tools/install-deps.sh $(WINDOWS_PACKAGES)
	cmake --preset mingw >/dev/null
	cmake --build --preset mingw -j $(JOBS)
	$(WINE_ENV) wineboot --init
	$(WINE_ENV) wineserver --wait
	ctest --preset mingw -j $(JOBS) --repeat until-pass:2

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

# Compares the decoding of the samples and of a random capture with tshark's;
# the known differences are in docs/conformance.md.
conformance: build-default
	@tools/install-deps.sh $(CONFORMANCE_PACKAGES)
	ctest --preset default --label-regex conformance --verbose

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
