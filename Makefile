# Thin wrapper over CMake and CTest.
BUILD      := build
ASAN_BUILD := build-asan
JOBS       := $(shell nproc)
MAKEFLAGS  += --no-print-directory

FUZZ_SECONDS ?= 600

.PHONY: all setup build demo test bench fuzz clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@demo/run.sh $(BUILD)/bin

# All tests, then all tests again under AddressSanitizer and UBSan.
test: build
	@scripts/setup.sh test
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_BUILD) -DTG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bench/run.sh $(BUILD)/bin

# Every reader under libFuzzer and AddressSanitizer, FUZZ_SECONDS each.
fuzz:
	@scripts/setup.sh fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz demo-out bench-out
