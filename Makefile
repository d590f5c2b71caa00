# The commands of the README: `make demo`, `make test` and `make bench`. Each
# installs what it needs first: the Debian packages of its groups in
# tools/debian-packages.txt.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# Installs the packages of the groups $(1) that are missing.
install_packages = @tools/install-deps.sh $(shell tools/debian-packages.sh $(1))

# Wine for the Windows tests, with a prefix of its own in the build tree and
# no dialogs or debugging output (as the mingw preset runs them).
WINE_ENV := WINEPREFIX=$(CURDIR)/build/mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

.PHONY: package conformance fuzz-build fuzz-smoke fuzz-long valgrind test-x86 test-windows deps deps-test build-default build-asan test-default test-asan build test demo bench bench-e2e bench-sessions bench-metrics bench-report bench-live clean

deps:
	$(call install_packages,build)

build-default build-asan: build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

# The programs the tests run are installed before the build, which may look
# for them.
deps-test: deps
	$(call install_packages,test)

# The tests that talk to servers over the loopback (the metrics endpoint,
# Prometheus) wait on timers that a machine loaded by the other tests run
# at once can overrun, so a test that fails is run once more.
test-default test-asan: test-%: deps-test build-%
	ctest --preset $* -j $(JOBS) --label-exclude conformance --repeat until-pass:2

build: build-default

# The Debian package of the analyzer, its plug-in, libraries, manual page
# and bash completion: build/default/package/qvo-analyze_VERSION_ARCH.deb.
package: build-default
	$(call install_packages,package)
	cd build/default && cpack -G DEB

# The plug-in, its libraries and the unit and lifecycle tests as 32-bit code.
test-x86: deps
	$(call install_packages,x86)
	cmake --preset x86 >/dev/null
	cmake --build --preset x86 -j $(JOBS)
	ctest --preset x86 -j $(JOBS)

# The DLL, its libraries and the unit tests as Windows code; the tests run
# under Wine once its prefix is complete (wineboot finishes in the background,
# hence the wait for the server). Now and then one of the many Wine processes
# started at once dies as it starts or exits, after its test has passed, so a
# test that fails is run once more.
test-windows: deps
	$(call install_packages,windows)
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
	$(call install_packages,bench)
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qv_bench
	build/bench/bin/qv_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

# qvo-analyze on a generated capture of FRAMES frames (default 1000000),
# against tshark when it is installed.
bench-e2e: build-default
	$(call install_packages,bench-e2e)
	bench/e2e build/default

# What --sessions adds to a run on a million frames, and the session
# tracker's memory for many sessions (docs/performance.md).
bench-sessions: deps
	$(call install_packages,bench bench-e2e)
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qvo-analyze qvo-make-capture qv_sessions_memory Qvp_RFC_3344_MIP
	bench/sessions build/bench

# What --metrics adds to a run of a million frames (bench/metrics).
bench-metrics: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qvo-analyze qvo-make-capture Qvp_RFC_3344_MIP
	bench/metrics build/bench

# The highest steady rate at which a live capture on lo loses no frame,
# tcpreplay stepping up (bench/live-rate); as root.
bench-live: deps
	$(call install_packages,bench-live)
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qvo-analyze qvo-make-capture Qvp_RFC_3344_MIP
	bench/live-rate build/bench

# The --report page for 10^4, 10^5 and 10^6 sessions: its size, the
# analyzer's time, and in headless Chromium its first screen, searches and
# a ladder (docs/performance.md).
bench-report: deps
	$(call install_packages,bench bench-report)
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target qvo-analyze qvo-make-capture qv_report_timing Qvp_RFC_3344_MIP
	bench/report build/bench

# Compares the decoding of the samples and of a random capture with tshark's;
# the known differences are in docs/conformance.md.
conformance: build-default
	$(call install_packages,conformance)
	ctest --preset default --label-regex conformance --verbose

# The fuzz targets. Those named family_kind take the inputs of `family`:
# its dictionary fuzz/FAMILY.dict and its seeds.
FUZZ_TARGETS := decode capture capture_fast capture_sessions filter sessions
fuzz_family = $(firstword $(subst _, ,$(1)))

# libFuzzer's options for one target, beside those every run has: the
# display filter takes inputs long enough to nest past its limit; the
# pipelines in memory take captures of a few frames, which keep them fast.
FUZZ_FLAGS_filter := -max_len=65536
FUZZ_FLAGS_capture_fast := -max_len=4096
FUZZ_FLAGS_capture_sessions := -max_len=4096

# Seeds of a family beside fuzz/corpus/FAMILY and tests/corpus/FAMILY: the
# samples, and every capture of these longer than the in-memory targets take
# cut into captures they take whole (tools/make-fuzz-seeds.py capture).
FUZZ_SEEDS_capture := samples build/fuzz/seeds/capture

# Runs fuzz target $(1) for $(2) seconds, with the further libFuzzer
# options $(3), from its corpus in build/fuzz/corpus/$(1), the seeds of its
# family and the inputs that once found a fault; what it finds lands in
# build/fuzz/artifacts.
define fuzz_run
	mkdir -p build/fuzz/corpus/$(1) build/fuzz/artifacts
	build/fuzz/bin/fuzz_$(1) -max_total_time=$(2) -dict=fuzz/$(call fuzz_family,$(1)).dict $(FUZZ_FLAGS_$(1)) $(3) \
	  -artifact_prefix=build/fuzz/artifacts/$(1)- build/fuzz/corpus/$(1) \
	  $(wildcard fuzz/corpus/$(call fuzz_family,$(1)) tests/corpus/$(call fuzz_family,$(1))) \
	  $(FUZZ_SEEDS_$(call fuzz_family,$(1)))
endef

# The fuzz targets built with clang, and the seeds made from the samples.
fuzz-build: deps
	$(call install_packages,fuzz)
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	rm -rf build/fuzz/seeds/capture
	python3 tools/make-fuzz-seeds.py capture build/fuzz/seeds/capture samples/* fuzz/corpus/capture/* \
	  $(wildcard tests/corpus/capture/*)

# Runs the fuzz targets from their corpora for FUZZ_SECONDS each, one after
# another.
fuzz-smoke: fuzz-build
	$(call fuzz_run,decode,$(FUZZ_SECONDS))
	$(call fuzz_run,capture,$(FUZZ_SECONDS))
	$(call fuzz_run,capture_fast,$(FUZZ_SECONDS))
	$(call fuzz_run,filter,$(FUZZ_SECONDS))
	$(call fuzz_run,capture_sessions,$(FUZZ_SECONDS))
	$(call fuzz_run,sessions,$(FUZZ_SECONDS))

# Runs every fuzz target at once for HOURS hours (HOURS=8, HOURS=0.5), one
# process each, its output in build/fuzz/logs/TARGET.log. A target goes on
# past what it finds (its inputs run in a child process, -fork=1), so that
# one fault does not end a night's run; the corpus grows in
# build/fuzz/corpus/TARGET, and what was ever found is listed at the end.
ifneq ($(filter fuzz-long%,$(MAKECMDGOALS)),)
ifeq ($(HOURS),)
$(error usage: make fuzz-long HOURS=N)
endif
endif
FUZZ_LONG_SECONDS = $(shell awk 'BEGIN { print int($(HOURS) * 3600) }')

fuzz-long: fuzz-build
	mkdir -p build/fuzz/logs
	$(MAKE) --no-print-directory -j $(words $(FUZZ_TARGETS)) $(addprefix fuzz-long-,$(FUZZ_TARGETS))
	@echo "found by the fuzzers (build/fuzz/artifacts):"; ls build/fuzz/artifacts

fuzz-long-%:
	$(call fuzz_run,$*,$(FUZZ_LONG_SECONDS),-fork=1 -ignore_crashes=1) >build/fuzz/logs/$*.log 2>&1

# The analyzer under memcheck over every sample, in text with the attributes
# and the statistics, in JSON, and in fields with a display filter: a memory
# error or a definite leak fails.
VALGRIND := valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
valgrind: build-default
	$(call install_packages,valgrind)
	@set -e; for sample in samples/*; do for form in "-a --stats" --json \
	  "-Y nai||imsi>0||bsid -T fields -e frame -e id -e imsi -e nai -e time -E header=y"; do \
	  echo "valgrind: qvo-analyze $$form $$sample"; \
	  $(VALGRIND) build/default/bin/qvo-analyze $$form $$sample >/dev/null; \
	done; done

clean:
	rm -rf build
