# The two commands of the README: `make demo` and `make test`. Both install
# what they need first.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev binutils libpcap-dev libpugixml-dev rapidjson-dev
JOBS ?= $(shell nproc)

FUZZ_PACKAGES := clang
FUZZ_SECONDS ?= 60

.PHONY: fuzz-smoke deps build-default build-asan test-default test-asan build test demo clean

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
