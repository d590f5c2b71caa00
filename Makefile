# The two commands of the README: `make demo` and `make test`. Both install
# what they need first.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev libpcap-dev libpugixml-dev rapidjson-dev
JOBS ?= $(shell nproc)

.PHONY: deps build-default build-asan test-default test-asan build test demo clean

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

clean:
	rm -rf build
