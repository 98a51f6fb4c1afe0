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
"$bin/tgicon" "$here/../demo/example-icon.txt" full.icn
line=$(printf 'W%.0s' $(seq 40))
job() { mkdir -p "$1" && "$bin/tgjob" -C "$1" -i full.icn "${@:2}" "$line" "$line" "$line" "$line" "$line" "$line"; }
job one -n 1
job many -n 32767
job many2 -n 32767 -a 2

echo "Printing 32767 copies of a full label into a file, beside cat of the same bytes"
echo "(best of 5 runs; peak memory of the driver)"
for run in "escpa many" "escpb many" "escpc many" "escpd many" "escpe many" "escpf many" "escpg many" "escph many" \
           "pclraster many" "pclraster many2" "pclraster2 many2" "pclcolor many" "escsgfx many"; do
  set -- $run
  driver=$1 dir=$2
  read -r t_many kb_many < <(cd "$dir" && TG_LPT1="$out/$driver.prn" measure --remove "$out/$driver.prn" -- "$bin/$driver" x)
  read -r _ kb_one < <(cd one && TG_LPT1="$out/$driver-1.prn" measure --remove "$out/$driver-1.prn" -- "$bin/$driver" x)
  read -r t_cat _ < <(measure --stdout "$out/cat.prn" -- cat "$out/$driver.prn")
  size=$(stat -c %s "$driver.prn")
  label=$driver; [ "$dir" = many2 ] && label="$driver (two across)"
  row "$label, $size bytes" "$t_many" "$kb_many" "cat" "$t_cat" "$(ratio "$t_many" "$t_cat")"
  printf '%-44s %10s KB for 1 copy, %s KB for 32767\n' "  peak memory" "$kb_one" "$kb_many"
done

echo
echo "pixform: 1000 conversions of each kind, beside 1000 cp of the same input file"
echo "(best of 3 rounds; per call)"
per_call() { # N command... : best time of 3 rounds of N calls, in ms per call
  local calls=$1 best=
  shift
  for round in 1 2 3; do
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < calls; i++)); do "$@" >/dev/null 2>&1; done
    end=$(date +%s%N)
    local t=$(( (end - start) / calls ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1000 / 1000 }'
}
"$bin/pixform" U full.icn full.raw
"$bin/pixform" T full.icn full.txt
"$bin/pixform" A full.icn full.asc
for run in "U full.icn" "P full.raw" "T full.icn" "I full.txt" "A full.icn" "B full.asc"; do
  set -- $run
  t_pix=$(per_call 1000 "$bin/pixform" "$1" "$2" conv.out)
  t_cp=$(per_call 1000 cp "$2" copy.out)
  row "pixform $1 ($2)" "$t_pix" "-" "cp $2" "$t_cp" "$(ratio "$t_pix" "$t_cp")"
done

echo
echo "2TG: importing graphic 1 and graphic 32000 of a library of 32000 graphics,"
echo "beside dd reading the same 572 bytes (best of 3 rounds of 100 calls; per call)"
head -c $((572 * 32000)) /dev/urandom > BIG.DAT
head -c $((577 * 32000)) /dev/urandom > BIG.SHP
head -c $((10 + 572 * 32000)) /dev/urandom > BIG.PNG
for run in "PS BIG.DAT 572 0" "PM BIG.SHP 577 4" "NP BIG.PNG 572 10"; do
  set -- $run
  for n in 1 32000; do
    t_2tg=$(per_call 100 "$bin/2TG" "$1" BIG "$n" S imported)
    t_dd=$(per_call 100 dd if="$2" of=graphic.out status=none iflag=skip_bytes,count_bytes skip=$(( $4 + ($n - 1) * $3 )) count=572)
    row "2TG $1 graphic $n" "$t_2tg" "-" "dd 572 bytes" "$t_dd" "$(ratio "$t_2tg" "$t_dd")"
  done
done

echo
echo "tglib: exporting every graphic of a 10000-graphic PS library as PBM files,"
echo "beside split -b 572 of the same file into 10000 files (best of 3 runs)"
# In memory where the machine has a tmpfs: creating 10000 files on a disk
# measures the disk's journal, which varies threefold from run to run.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  files=$(mktemp -d /dev/shm/tg-bench.XXXXXX)
  trap 'rm -rf "$files"' EXIT
  echo "(files written to a tmpfs, $files)"
  cd "$files"
fi
head -c $((572 * 10000)) /dev/urandom > TENK.DAT
read -r t_tglib kb_many < <(measure --runs 3 --remove pbm -- "$bin/tglib" export PS TENK --pbm -o pbm)
read -r _ kb_few < <(measure --runs 3 --remove pbm100 -- "$bin/tglib" export PS TENK --pbm --count 100 -o pbm100)
mkdir -p split
read -r t_split _ < <(measure --runs 3 --remove split/ -- sh -c "mkdir -p split && exec split -b 572 -a 5 -d TENK.DAT split/part.")
row "tglib export PS --pbm, 10000 files" "$t_tglib" "$kb_many" "split -b 572" "$t_split" "$(ratio "$t_tglib" "$t_split")"
printf '%-44s %10s KB for 100 graphics, %s KB for 10000\n' "  peak memory" "$kb_few" "$kb_many"

cd "$out"

echo
echo "tgmerge: 100000 records of six 40-character lines through escpc into a file,"
echo "beside cat of the same bytes (best of 3 runs)"
awk -v line="$line" 'BEGIN { for (i = 0; i < 100000; i++) printf "%s,%s,%s,%s,%s,%s\n", line, line, line, line, line, line }' > list.csv
read -r t_merge kb_merge < <(measure --runs 3 --remove merged.prn -- "$bin/tgmerge" -d escpc -i full.icn -o merged.prn list.csv)
read -r t_cat _ < <(measure --runs 3 --remove cat.prn --stdout cat.prn -- cat merged.prn)
row "tgmerge escpc, $(stat -c %s merged.prn) bytes" "$t_merge" "$kb_merge" "cat" "$t_cat" "$(ratio "$t_merge" "$t_cat")"
printf '%-44s %10s KB for a list of %s KB\n' "  peak memory" "$kb_merge" "$(( $(stat -c %s list.csv) / 1024 ))"
read -r t_lines kb_lines < <(measure --runs 3 --remove lines.prn -- "$bin/tgmerge" -d escpc -i full.icn --line "{1}" --line "{2}" --line "{3}" -o lines.prn list.csv)
row "tgmerge escpc, three --line templates" "$t_lines" "$kb_lines" "the same without" "$t_merge" "$(ratio "$t_lines" "$t_merge")"
read -r _ kb_pipe < <(measure --runs 1 --remove piped.prn -- sh -c "cat list.csv | exec '$bin/tgmerge' -d escpc -i full.icn -o piped.prn")
printf '%-44s %10s KB (a file: %s KB)\n' "  peak memory, the list from a pipe" "$kb_pipe" "$kb_merge"

echo
echo "tgmerge: address books of 100000 contacts through escpc into a file, beside"
echo "cat of the same bytes, and beside cat of the book itself (best of 3 runs):"
echo "labels without an icon are fewer bytes than the book they are read from,"
echo "so the book's own bytes are the measure of reading it"
awk 'BEGIN { for (i = 0; i < 100000; i++) {
  printf "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Example%d;Ann;;;\r\nFN:Ann Example%d\r\nORG:Acme Werkzeug AG\r\nTEL;TYPE=CELL:+49 170 %07d\r\n", i, i, i
  printf "EMAIL;TYPE=INTERNET:ann%d@example.com\r\nADR;TYPE=HOME:;;Gartenweg %d;K\303\266ln;;50667;Deutschland\r\n", i, i % 200
  printf "ADR;TYPE=WORK,PREF:;;Rheinufer %d\\nGeb\303\244ude B;Bonn;NRW;53111;Deutschland\r\nNOTE:a note long enough to be folded onto\r\n  a second line as servers fold them\r\nEND:VCARD\r\n", i % 90 }
}' > book.vcf
awk 'BEGIN { print "\"Anrede\",\"Vorname\",\"Nachname\",\"Firma\",\"Stra\337e gesch\344ftlich\",\"Ort gesch\344ftlich\",\"Region gesch\344ftlich\",\"Postleitzahl gesch\344ftlich\",\"Land/Region gesch\344ftlich\",\"E-Mail-Adresse\"\r"
  for (i = 0; i < 100000; i++) printf "\"\",\"Hans\",\"M\374ller%d\",\"Beispiel GmbH\",\"Hauptstra\337e %d\",\"Ulm\",\"Baden-W\374rttemberg\",\"89073\",\"Deutschland\",\"hans%d@example.de\"\r\n", i, i % 300, i }' > book.csv
for book in book.vcf book.csv; do
  read -r t_book kb_book < <(measure --runs 3 --remove "$book.prn" -- "$bin/tgmerge" -d escpc --header --home-country DE -o "$book.prn" "$book")
  "$bin/tgmerge" -d escpc --header --home-country DE -o "$book.prn" "$book" 2>/dev/null
  read -r t_cat _ < <(measure --runs 3 --remove cat.prn --stdout cat.prn -- cat "$book.prn")
  row "tgmerge escpc, $book, $(stat -c %s "$book.prn") bytes" "$t_book" "$kb_book" "cat" "$t_cat" "$(ratio "$t_book" "$t_cat")"
  read -r t_read _ < <(measure --runs 3 --remove cat.prn --stdout cat.prn -- cat "$book")
  row "  the same, beside the book read" "$t_book" "$kb_book" "cat $book" "$t_read" "$(ratio "$t_book" "$t_read")"
  printf '%-44s %10s KB for a book of %s KB\n' "  peak memory" "$kb_book" "$(( $(stat -c %s "$book") / 1024 ))"
done

echo
echo "tgview: peak memory drawing 100 and 1000 labels of that run (240 dpi)"
head -n 100 list.csv > list100.csv
head -n 1000 list.csv > list1000.csv
"$bin/tgmerge" -d escpc -i full.icn -o run100.prn list100.csv
"$bin/tgmerge" -d escpc -i full.icn -o run1000.prn list1000.csv
read -r t100 kb100 < <(measure --runs 1 --remove pages100 -- sh -c "mkdir -p pages100 && exec '$bin/tgview' -o pages100/run.png run100.prn 2>/dev/null")
read -r t1000 kb1000 < <(measure --runs 1 --remove pages1000 -- sh -c "mkdir -p pages1000 && exec '$bin/tgview' -o pages1000/run.png run1000.prn 2>/dev/null")
printf '%-44s %10s ms %10s KB\n' "  100 labels" "$t100" "$kb100" "  1000 labels" "$t1000" "$kb1000"

echo
echo "tgview: a 22-byte stream with one dot 49.6 inches down at 1200 dpi, and a 20 MB"
echo "stream, beside pnmtopng of a blank (1-bit) picture of the same pixel size"
printf '\033A\377\n\n\n\n\n\n\n\n\n\n\n\n\n\n\033Z\001\000\200' > tiny.prn
read -r t_tiny kb_tiny < <(measure --runs 1 -- "$bin/tgview" --dpi 1200 -o tiny.png tiny.prn)
read -r w h < <(pngtopnm tiny.png | head -c 64 | awk 'NR == 2 { print $1, $2 }')
pbmmake -white "$w" "$h" > blank.pbm
read -r t_pnm kb_pnm < <(measure --runs 1 -- pnmtopng blank.pbm)
row "tgview 22 bytes, 1200 dpi (${w}x${h})" "$t_tiny" "$kb_tiny" "pnmtopng" "$t_pnm" "$(ratio "$t_tiny" "$t_pnm")"
printf '%-44s %10s KB for pnmtopng\n' "  peak memory" "$kb_pnm"
head -n 16000 list.csv > list16k.csv
"$bin/tgmerge" -d escpc -i full.icn -o big.prn list16k.csv
read -r t_big kb_big < <(measure --runs 1 --remove pagesbig -- sh -c "mkdir -p pagesbig && exec '$bin/tgview' -o pagesbig/run.png big.prn 2>/dev/null")
row "tgview $(( $(stat -c %s big.prn) / 1048576 )) MB stream, $(ls pagesbig | wc -l) pages" "$t_big" "$kb_big" "-" "-" "-"

echo
echo "tgicon: a 50 x 50 PBM to an icon, beside pamscale of the same file to 50 x 50"
echo "(best of 3 rounds of 300 calls; per call)"
"$bin/tgicon" full.icn full.pbm
t_icon=$(per_call 300 "$bin/tgicon" full.pbm conv.ICN)
t_pam=$(per_call 300 pamscale -width 50 -height 50 full.pbm)
row "tgicon PBM to ICN" "$t_icon" "-" "pamscale to 50 x 50" "$t_pam" "$(ratio "$t_icon" "$t_pam")"
ppmpat -camo 2000 2000 2>/dev/null | pnmtojpeg > photo.jpg 2>/dev/null
read -r t_jpeg kb_jpeg < <(measure --runs 5 -- "$bin/tgicon" photo.jpg photo.ICN)
read -r t_chain _ < <(measure --runs 5 -- sh -c "jpegtopnm photo.jpg 2>/dev/null | pamscale -xyfit 50 50 | pamditherbw -threshold >/dev/null")
row "tgicon 2000 x 2000 JPEG to ICN" "$t_jpeg" "$kb_jpeg" "jpegtopnm|pamscale|pamditherbw" "$t_chain" "$(ratio "$t_jpeg" "$t_chain")"

echo
echo "pixform I and B on endless input (500 MB of zero bytes, then random bytes): peak memory"
read -r t_zero kb_zero < <(measure --runs 1 -- sh -c "head -c 500000000 /dev/zero | exec '$bin/pixform' I /dev/stdin zero.ICN")
read -r t_rand kb_rand < <(measure --runs 1 -- sh -c "head -c 50000000 /dev/urandom | exec '$bin/pixform' B /dev/stdin rand.ICN")
printf '%-44s %10s ms %10s KB\n' "  pixform I, 500 MB of zeros" "$t_zero" "$kb_zero" "  pixform B, 50 MB of random bytes" "$t_rand" "$kb_rand"

echo
echo "tgprint: 10000 labels submitted as one CSV job until they are in the device file,"
echo "beside tgmerge of the same list into a file; 100 raster pages as CUPS sends them,"
echo "beside Ghostscript rendering them; the print page's preview of a list"
head -n 10000 list.csv > list10k.csv
read -r t_merge10k _ < <(measure --runs 3 --remove merged10k.prn -- "$bin/tgmerge" -d escpc -o merged10k.prn list10k.csv)
want=$(stat -c %s merged10k.prn)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p tgprint-state
HOME="$out/tgprint-state" XDG_RUNTIME_DIR="$out/tgprint-state" "$bin/tgprint" server -o port="$port" \
  -o spool-directory="$out/tgprint-state/spool" -o state-file="$out/tgprint-state/state" -o log-file="$out/tgprint-state/log" \
  -o output-directory="$out" -o max-upload-kb=65536 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "${files:-}"' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://localhost:$port/" 2>/dev/null && break; sleep 0.05; done
: > device.prn
"$bin/tgprint" add -u "ipp://localhost:$port" -d labels -m escpc -v "file://$out/device.prn"
# The print page: an address list uploaded and its first page of labels
# shown, timed from the request until the page is whole (the upload's own
# time over loopback is below a millisecond for the small list); and the
# server's peak memory before and after a 100,000-record list, beside the
# list's size.
read -r t_preview1k t_preview100k kb_list kb_growth < <(python3 - "$port" "$server" <<'PY'
import http.client, re, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
def peak_kb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
def page(body=None, ctype=None):
    c = http.client.HTTPConnection("localhost", port, timeout=120)
    c.request("POST" if body else "GET", "/labels/print", body, {"Content-Type": ctype} if ctype else {})
    text = c.getresponse().read().decode("utf-8", "replace")
    c.close()
    return text
token = re.search(r'name="session" value="([^"]*)"', page()).group(1)
def preview(records):
    lines = "".join("Person %d,%d High Street,Springfield %05d\n" % (i, i, i) for i in range(records)).encode()
    body = (b"--B\r\nContent-Disposition: form-data; name=\"session\"\r\n\r\n" + token.encode() +
            b"\r\n--B\r\nContent-Disposition: form-data; name=\"list\"; filename=\"list.csv\"\r\n\r\n" + lines + b"\r\n--B--\r\n")
    start = time.monotonic()
    text = page(body, "multipart/form-data; boundary=B")
    took = (time.monotonic() - start) * 1000
    assert "%d labels" % records in text, text[-2000:]
    return took, len(lines)
best = min(preview(1000)[0] for _ in range(3))
before = peak_kb()
took, size = preview(100000)
print("%.1f %.1f %d %d" % (best, took, size // 1024, peak_kb() - before))
PY
)
# Timed from the submission until the device file is whole, polled every
# half millisecond (a shell loop's own forks would add milliseconds).
print_time() { # FILE FORMAT BYTES: best of 3, in ms
python3 - "$bin/tgprint" "ipp://localhost:$port/ipp/print/labels" "$@" <<'PY'
import os, subprocess, sys, time
tgprint, uri, document, form, want = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
best = None
for _ in range(3):
    open("device.prn", "w").close()
    start = time.monotonic()
    subprocess.run([tgprint, "submit", "-u", uri, "-o", "document-format=" + form, document], stdout=subprocess.DEVNULL, check=True)
    while os.stat("device.prn").st_size < want:
        time.sleep(0.0005)
    took = time.monotonic() - start
    best = took if best is None else min(best, took)
print("%.2f" % (best * 1000))
PY
}
t_print=$(print_time list10k.csv text/csv "$want")
# 100 label pages as a desktop's CUPS sends them: grey PWG raster at 240 dpi.
render="gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r240x240 -dDEVICEWIDTHPOINTS=338 -dDEVICEHEIGHTPOINTS=108 \
  -dcupsColorSpace=18 -dcupsBitsPerColor=8 -sOutputFile=pages.pwg \
  -c '1 1 100 { pop 60 30 moveto 200 0 rlineto 0 50 rlineto -200 0 rlineto closepath fill showpage } for'"
read -r t_gs _ < <(measure --runs 3 -- sh -c "$render 2>/dev/null")
: > device.prn
"$bin/tgprint" submit -u "ipp://localhost:$port/ipp/print/labels" -o document-format=image/pwg-raster pages.pwg >/dev/null
for _ in $(seq 200); do sleep 0.05; [ -s device.prn ] && [ "$(stat -c %s device.prn)" = "${last:-}" ] && break; last=$(stat -c %s device.prn); done
t_raster=$(print_time pages.pwg image/pwg-raster "$(stat -c %s device.prn)")
kill $server; wait $server 2>/dev/null || true
row "tgprint CSV job, 10000 labels" "$t_print" "-" "tgmerge -o file" "$t_merge10k" "$(ratio "$t_print" "$t_merge10k")"
row "tgprint PWG raster job, 100 label pages" "$t_raster" "-" "gs rendering the pages" "$t_gs" "$(ratio "$t_raster" "$t_gs")"
printf '%-44s %10s ms\n' "print page, 1000-record list, first page" "$t_preview1k"
printf '%-44s %10s ms %10s KB peak growth, the list %s KB\n' "print page, 100000-record list, first page" "$t_preview100k" "$kb_growth" "$kb_list"

# A long-lived server: memory and time per 1,000 small jobs, 20,000 of them
# (TGPRINT_JOBS to change how many).
echo
"$here/tgprint_jobs.sh" "$bin" "${TGPRINT_JOBS:-20000}" || true
exit 0
