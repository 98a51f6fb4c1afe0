#!/usr/bin/env bash
# The bundled example: an icon drawn as text becomes a packed icon, a job
# is written with tgjob, one driver of each printer dialect prints it into
# a file, tgview draws each printed stream as a picture, tgmerge prints an
# address list, and a graphic of a library made from a drawn picture is
# imported with 2TG by each method.
# Usage: demo/run.sh BINDIR
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$PWD/demo-out
rm -rf "$out" && mkdir -p "$out"
cd "$out"

say() { printf '\n== %s\n' "$*"; }

say "The example icon, drawn as text in demo/example-icon.txt, made an icon with tgicon"
"$bin/tgicon" "$here/example-icon.txt" ENVELOPE.ICN
echo "ENVELOPE.ICN: $(stat -c %s ENVELOPE.ICN) bytes"
"$bin/tgicon" --scale 4 ENVELOPE.ICN ENVELOPE.png
echo "and back as a picture: demo-out/ENVELOPE.png"

say "The packed icon shown back as a text icon (pixform T)"
"$bin/pixform" T ENVELOPE.ICN SHOWN.TXT
tr -d '\r' < SHOWN.TXT | sed 's/^/  |/; s/$/|/'

say "The same icon as an ASCII icon (pixform A; code page 437 block characters)"
"$bin/pixform" A ENVELOPE.ICN ENVELOPE.ASC
# The file holds code page 437 bytes; convert them for this terminal only.
iconv -f CP437 -t UTF-8 ENVELOPE.ASC | tr -d '\r' | sed 's/^/  |/; s/$/|/'

say "A print job of two labels, written by tgjob"
(set -x; "$bin/tgjob" -n 2 -f 2 -i ENVELOPE.ICN "Ann Example" "12 High Street" "Springfield" "" "ZZ9 9ZZ" "England")
ls -l TG.CFG LABEL.TMP ICON.TMP

say "Printing it with one driver of each dialect (progress shows one line per copy)"
for driver in escpa pclraster pclcolor escsgfx; do
  echo "-- $driver"
  TG_LPT1="$out/$driver.prn" "$bin/$driver" x
  echo "   $(stat -c %s "$driver.prn") printer bytes went to demo-out/$driver.prn"
done

say "The printed labels drawn as pictures with tgview"
for driver in escpa pclraster pclcolor escsgfx; do
  "$bin/tgview" -o "$driver.png" "$driver.prn" 2>&1 | sed 's/^/   /'
done
echo "Open demo-out/escpa.png, pclraster.png, pclcolor.png and escsgfx.png to see the labels as printed."

say "An address list printed in one run with tgmerge, then drawn with tgview"
(set -x; "$bin/tgmerge" -d pclraster -a 2 --header -i ENVELOPE.ICN -o LIST.prn "$here/example-list.csv")
"$bin/tgview" -o LIST.png LIST.prn
echo "Each address of demo/example-list.csv is a label of demo-out/LIST.png, two across."

say "A graphics library: what tglib sees in it, then graphic 1 imported with 2TG by each method"
# A Print Shop style library made from the pictures drawn in demo/example-library.txt
# and demo/example-icon.txt.
python3 "$here/make_library.py" SCENE.DAT "$here/example-library.txt" "$here/example-icon.txt"
"$bin/tglib" list PS SCENE
"$bin/tglib" sheet PS SCENE -o SCENE-SHEET.png
echo "The contact sheet of the library, with each graphic's number, is demo-out/SCENE-SHEET.png"
for method in L C R S; do
  "$bin/2TG" PS SCENE 1 "$method" "SCENE-$method"
  "$bin/pixform" A "SCENE-$method.ICN" "SCENE-$method.ASC"
  iconv -f CP437 -t UTF-8 "SCENE-$method.ASC" | tr -d '\r' > "SCENE-$method.SHOW"
done
printf '  %-52s%-52s\n' "L (left 50 pixels)" "C (middle)"
paste -d'|' SCENE-L.SHOW SCENE-C.SHOW | sed 's/^/  /'
printf '  %-52s%-52s\n' "R (right 50 pixels)" "S (squeezed to fit)"
paste -d'|' SCENE-R.SHOW SCENE-S.SHOW | sed 's/^/  /'

say "Done: the printer byte streams are in demo-out/*.prn, the icons in demo-out/*.ICN"
echo "To print on a real printer set TG_LPT1 to its device (/dev/usb/lp0) or to '|lp -d QUEUE -o raw'."
