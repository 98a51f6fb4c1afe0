#!/usr/bin/env bash
# Speed and memory of the programs, each beside a plain copy of the same
# bytes. Usage: bench/run.sh BINDIR
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$PWD/bench-out
rm -rf "$out" && mkdir -p "$out"
cd "$out"
measure() { "$bin/measure" "$@"; }
row() { printf '%-44s %10s ms %10s KB   | %-26s %10s ms   ratio %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A full label: an icon and six lines of 40 characters.
"$bin/pixform" I <(sed 's/$/\r/' "$here/../demo/example-icon.txt") full.icn >/dev/null
line=$(printf 'W%.0s' $(seq 40))
job() { mkdir -p "$1" && "$bin/tgjob" -C "$1" -i full.icn "${@:2}" "$line" "$line" "$line" "$line" "$line" "$line"; }
job one -n 1
job many -n 32767
job many2 -n 32767 -a 2

echo "Printing 32767 copies of a full label into a file, beside cat of the same bytes"
echo "(best of 5 runs; peak memory of the driver)"
for spec in "escpa many" "pclraster many2" "pclcolor many" "escsgfx many"; do
  set -- $spec
  driver=$1 dir=$2
  read -r t_many kb_many < <(cd "$dir" && TG_LPT1="$out/$driver.prn" measure --remove "$out/$driver.prn" -- "$bin/$driver" x)
  read -r _ kb_one < <(cd one && TG_LPT1="$out/$driver-1.prn" measure --remove "$out/$driver-1.prn" -- "$bin/$driver" x)
  read -r t_cat _ < <(measure --stdout "$out/cat.prn" -- cat "$out/$driver.prn")
  size=$(stat -c %s "$driver.prn")
  label=$driver; [ "$dir" = many2 ] && label="$driver (two across)"
  row "$label, $size bytes" "$t_many" "$kb_many" "cat" "$t_cat" "$(ratio "$t_many" "$t_cat")"
  printf '%-44s %10s KB for 1 copy, %s KB for 32767\n' "  peak memory" "$kb_one" "$kb_many"
done
