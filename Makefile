# Thin wrapper over CMake and CTest.
BUILD      := build
ASAN_BUILD := build-asan
PACKAGE_BUILD := build-package
JOBS       := $(shell nproc)
MAKEFLAGS  += --no-print-directory

FUZZ_SECONDS ?= 600

.PHONY: all setup build demo test package bench fuzz clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTG_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@demo/run.sh $(BUILD)/bin

# All tests, then all tests again under AddressSanitizer and UBSan.
test: build
	@scripts/setup.sh test
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_BUILD) -DTG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTG_WERROR=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The Debian package of the programs, their manual pages and tgprint's
# service, in $(PACKAGE_BUILD)/package/.
package: setup
	@scripts/setup.sh package
	@cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTG_TESTS=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null
	@ls $(PACKAGE_BUILD)/package/*.deb

bench: build
	@bench/run.sh $(BUILD)/bin

# Every reader under libFuzzer and AddressSanitizer, FUZZ_SECONDS each.
fuzz:
	@scripts/setup.sh fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) build-clang build-fuzz demo-out bench-out
