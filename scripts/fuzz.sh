#!/usr/bin/env bash
# The stream interpreter of tgview under libFuzzer and AddressSanitizer, for
# FUZZ_SECONDS, starting from the corpus the tests replay. New findings and
# inputs land in build-fuzz/; copy the ones worth keeping to tests/fuzz-corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-600}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTG_FUZZ=ON -DTG_TESTS=OFF -DTG_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_label_view -j "$(nproc)"
mkdir -p build-fuzz/corpus build-fuzz/findings && cp tests/fuzz-corpus/* build-fuzz/corpus/
cd build-fuzz/findings && ../bin/fuzz_label_view -max_total_time="$FUZZ_SECONDS" -max_len=4096 -len_control=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ../corpus
