#!/usr/bin/env bash
# Every reader of outside bytes under libFuzzer, AddressSanitizer and UBSan:
# each fuzz target of tests/fuzz for FUZZ_SECONDS (default 600), one after
# another, starting from its corpus in tests/fuzz-corpus/<target> and its
# dictionary where it has one. FUZZ_TARGETS="a b" runs only those. At the
# end, per target: executions a second, coverage, and the crash, leak,
# timeout and out-of-memory files it left in build-fuzz/findings/<target>.
# Copy the ones worth keeping, with their fix, to tests/fuzz-corpus/<target>.
# A target may set its own libFuzzer options in tests/fuzz/<target>.options.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-600}
targets=${FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}
ubsan="-fsanitize=undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTG_FUZZ=ON -DTG_TESTS=OFF -DTG_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$ubsan" -DCMAKE_EXE_LINKER_FLAGS="$ubsan" >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz --target $(printf 'fuzz_%s ' $targets) -j "$(nproc)"

summary=()
for t in $targets; do
  corpus=build-fuzz/corpus/$t findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  cp tests/fuzz-corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  options=(-max_len=65536)
  # A target whose inputs cost more a byte says so in its own options.
  [ -f tests/fuzz/"$t".options ] && read -ra options <tests/fuzz/"$t".options
  [ -f tests/fuzz/"$t".dict ] && options+=(-dict="$PWD/tests/fuzz/$t.dict")
  touch "$findings/.start"
  echo "== $t: $FUZZ_SECONDS s"
  # A finding ends the target's run; the next target runs all the same.
  status=0
  (cd "$findings" && ../../bin/fuzz_"$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${options[@]}" ../../corpus/"$t") >"$findings/log" 2>&1 || status=$?
  execs=$(grep -o 'average_exec_per_sec: *[0-9]*' "$findings/log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$findings/log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$findings/log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(find "$findings" -maxdepth 1 -newer "$findings/.start" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  summary+=("$(printf '%-16s exec/s %-7s cov %-6s ft %-6s findings %s%s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found" \
    "$([ "$status" -ne 0 ] && echo " (exit $status)")")")
done
echo
echo "== fuzzing, $FUZZ_SECONDS s a target"
printf '%s\n' "${summary[@]}"
