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

# The stream interpreter of tgview under libFuzzer and AddressSanitizer, for
# FUZZ_SECONDS, starting from the corpus the tests replay. New findings and
# inputs land in build-fuzz/; copy the ones worth keeping to tests/fuzz-corpus.
fuzz:
	@scripts/setup.sh fuzz
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTG_FUZZ=ON -DTG_TESTS=OFF -DTG_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz --target fuzz_label_view -j $(JOBS)
	@mkdir -p build-fuzz/corpus build-fuzz/findings && cp tests/fuzz-corpus/* build-fuzz/corpus/
	cd build-fuzz/findings && ../bin/fuzz_label_view -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -len_control=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ../corpus

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz demo-out bench-out
