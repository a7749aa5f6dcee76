#!/usr/bin/env bash
# regionedit through plughost: a rectangle acquired as a tagged PAM, edited
# by another program, exported back in place; every export ends in a
# whole-file comparison with the fixture writer's model (the original with
# the rectangle replaced, stored as the file stores it).
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
T=${REGION_TEST_DIR:?}
FX="/usr/bin/python3 ${REGION_FIXTURES_DIR:?}/region_fixtures.py"
RT="/usr/bin/python3 $T/region_roundtrip.py"
export XDG_DATA_HOME=$W/data
M=regionedit

fixture() { # NAME JSON-without-path: writes NAME.json and the file NAME.{tif,sct,lg2}
    local name=$1 json=$2 ext
    case "$json" in *tiff*) ext=tif ;; *scitex*) ext=sct ;; *) ext=lg2 ;; esac
    echo "{\"path\": \"$W/$name.$ext\", $json}" >"$name.json"
    $FX write "$name.json" && head -c 1048576 "$name.$ext" >"$name.head" && stat -c %s "$name.$ext" >"$name.size"
}
file_of() { /usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['path'])" "$1.json"; }

# acquire with STEPS, check against RECT, edit with the model's tool, export,
# compare the whole file.
roundtrip() { # NAME "STEPS" "TOP LEFT BOTTOM RIGHT" [edit command]
    local name=$1 steps=$2 rect=$3 edit=${4:-"$RT edit $1.pam"}
    $P acquire $M "$name.pam" --do "file $(file_of "$name"); $steps; ok" &&
        $RT acquired "$name.json" "$name.pam" $rect &&
        $edit &&
        $P export $M "$name.pam" &&
        $RT exported "$name.json" "$name.pam" "$name.head" "$(cat "$name.size")"
}

# The 61 x 40 fixtures sit 1:1 in the 400 x 400 preview at (181, 192): grid
# lines at columns 0, 20, 41, 61 and rows 0, 13, 27, 40 of the file.
FIRST_CELL="click 7; key f"
FIFTH_CELL="click 7; key f; key n; key n; key n; key n"
DRAG="drag 200,200 230,215"  # preview (19, 8) to (49, 23)
SHRUNK="key a; key -; key -"
G='"rows": 40, "cols": 61'

fixture grey "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 1"
fixture rgb "\"format\": \"tiff\", \"little\": true, \"rps\": 7, $G, \"channels\": 3, \"photometric\": 2"
fixture cmyk "\"format\": \"tiff\", $G, \"channels\": 4, \"photometric\": 5"
fixture lab "\"format\": \"tiff\", \"little\": true, $G, \"channels\": 3, \"photometric\": 8"
fixture minwhite "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 0"
fixture sct1 "\"format\": \"scitex\", $G, \"channels\": 1"
fixture sct3 "\"format\": \"scitex\", $G, \"channels\": 3"
fixture sct4 "\"format\": \"scitex\", $G, \"channels\": 4"
fixture native "\"format\": \"native\", $G, \"channels\": 3, \"mode\": 3"
fixture magick "\"format\": \"tiff\", $G, \"channels\": 3, \"photometric\": 2"

check "grey TIFF, first grid cell" roundtrip grey "$FIRST_CELL" "0 0 13 20"
check "RGB TIFF in strips of 7 rows, a drag" roundtrip rgb "$DRAG" "8 19 23 49"
check "CMYK TIFF, fifth grid cell" roundtrip cmyk "$FIFTH_CELL" "13 20 27 41"
check "Lab TIFF, whole preview shrunk twice" roundtrip lab "$SHRUNK" "2 2 38 59"
check "min-is-white TIFF" roundtrip minwhite "$DRAG" "8 19 23 49"
check "Scitex CT, 1 channel, odd width" roundtrip sct1 "$DRAG" "8 19 23 49"
check "Scitex CT, 3 channels" roundtrip sct3 "$FIFTH_CELL" "13 20 27 41"
check "Scitex CT, 4 channels" roundtrip sct4 "$SHRUNK" "2 2 38 59"
check "native planar RGB" roundtrip native "$DRAG" "8 19 23 49"
check "edited by ImageMagick" roundtrip magick "$FIFTH_CELL" "13 20 27 41" "$CONVERT magick.pam -negate magick.pam"
check "the document name" bash -c "$P acquire $M named.pam -v --do 'file $W/minwhite.tif; $DRAG; ok' | grep -qF \"acquired 'minwhite.tif (19,8)': 30 x 15\""

# Files above 4 GB (sparse): 30000 x 30000, 5 channels. The preview maps
# 75 file pixels to one, so the drag below takes rows 28425 to 28950 and
# columns 20025 to 20550: in the native file the fifth channel's rows lie
# above 4 GiB; in the TIFF the rows cross 2^32 at row 28633.
BIG='"rows": 30000, "cols": 30000, "channels": 5, "sparse": true, "marker_rows": [28425, 28633, 28700, 28949]'
BIGDRAG="drag 279,391 286,398"
fixture bignative "\"format\": \"native\", \"mode\": 4, $BIG"
fixture bigtiff "\"format\": \"tiff\", \"photometric\": 5, \"rps\": 2000, $BIG"
check "4.5 GB native file, a rectangle above 4 GiB" roundtrip bignative "$BIGDRAG" "28425 20025 28950 20550"
check "4.5 GB TIFF, rows across 4 GiB" roundtrip bigtiff "$BIGDRAG" "28425 20025 28950 20550"
rm -f bignative.lg2 bigtiff.tif

# Killed once a band is written: nothing outside the rectangle changes, and
# a second export completes the write.
fixture killed "\"format\": \"native\", \"rows\": 400, \"cols\": 800, \"channels\": 3, \"mode\": 3"
cp killed.lg2 killed.original
check "a planar export killed part way" bash -c "
  $P acquire $M killed.pam --do 'file $W/killed.lg2; key a; ok' && $RT edit killed.pam &&
  /usr/bin/python3 $T/region_kill.py killed.json killed.pam killed.original -- $P export $M killed.pam --memory-budget 4096 &&
  $P export $M killed.pam && $RT exported killed.json killed.pam killed.head \$(cat killed.size)"

fixture abcdefghijklmnopqrstuvwxyz0123456789 "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 1"
check "a 40-character file name: 31 characters ending in the ellipsis" bash -c "
  $P acquire $M long.pam -v --do 'file $W/abcdefghijklmnopqrstuvwxyz0123456789.tif; $DRAG; ok' |
  grep -qF \"acquired 'abcdefghijklmnopqrstuvw… (19,8)'\""
check "planar files arrive a channel per band, interleaved ones all at once" bash -c "
  $P acquire $M b1.pam -v --do 'file $W/native.lg2; key a; ok' | grep -qF '3 channel(s) in 3 band(s)' &&
  $P acquire $M b2.pam -v --do 'file $W/rgb.tif; key a; ok' | grep -qF '3 channel(s) in 1 band(s)'"

# A 4 x 4 grid on a 400 x 400 preview (an 800 x 800 file): the sixteenth
# cell is the last, "n" on it gives the first.
fixture grid "\"format\": \"tiff\", \"rows\": 800, \"cols\": 800, \"channels\": 1, \"photometric\": 1"
N15="key n; key n; key n; key n; key n; key n; key n; key n; key n; key n; key n; key n; key n; key n; key n"
check "4 x 4 grid: the last cell" bash -c "
  $P acquire $M g1.pam --do 'file $W/grid.tif; click 7; click 9; click 12; key f; $N15; ok' &&
  [ \"\$($RT tag g1.pam)\" = '600 600 800 800 800 800 grid.tif' ]"
check "4 x 4 grid: n on the last cell gives the first" bash -c "
  $P acquire $M g2.pam --do 'file $W/grid.tif; key f; $N15; key n; ok' &&
  [ \"\$($RT tag g2.pam)\" = '0 0 200 200 800 800 grid.tif' ]"

# Exporting again writes the same bytes (the document is the repair copy).
check "a second export changes nothing" bash -c "
  $P export $M rgb.pam && $RT exported rgb.json rgb.pam rgb.head \$(cat rgb.size)"

# The selection dialog: preferences are kept after OK only; the preview.
fixture prefs "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 1"
check "the last selection is remembered after OK" bash -c "
  $P acquire $M p1.pam --do 'file $W/prefs.tif; $FIFTH_CELL; ok' &&
  $P acquire $M p2.pam --do 'file $W/prefs.tif; key a; cancel'; $P acquire $M p3.pam --do 'file $W/prefs.tif; ok' &&
  [ \"\$($RT tag p3.pam)\" = '13 20 27 41 61 40 prefs.tif' ]"
fixture shot "\"format\": \"tiff\", \"rows\": 700, \"cols\": 1000, \"channels\": 1, \"photometric\": 1"
check "the preview: file rows and columns sampled to 400 x 280" bash -c "
  $P acquire $M shot.pam --do 'file $W/shot.tif; idle 70; snapshot shot.png; cancel'; $RT preview shot.json shot.png 12 72 400 280"

# A file with its own preview ('pnot' 1 naming a square 'PICT'): drawn at
# once, letterboxed to the file's proportions (280 x 196 of the 400 x 280),
# then replaced from the file rows on idle events.
fixture quick "\"format\": \"tiff\", \"rows\": 700, \"cols\": 1000, \"channels\": 1, \"photometric\": 1"
$CONVERT -size 64x64 xc:'#00FF00' quick.pict
printf "resource 'pnot' 1\n  hex \"0000 0000 0000 5049 4354 0100\"\nend\nresource 'PICT' 256\n  include \"quick.pict\" skip 512\nend\n" >quick.r
"${REZC:?}" --appledouble -o "$W/._quick.tif" quick.r
quick_shown() { # SNAPSHOT: green inside the letterbox (preview rows 42 to 237), not above or below it
    /usr/bin/python3 - "$1" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)[72:72 + 280, 12:12 + 400]
green = (a[..., 0] == 0) & (a[..., 1] == 255) & (a[..., 2] == 0)
inside, outside = green[42:238], np.concatenate([green[:42], green[238:]])
if not inside.all() or outside.any():
    print("green inside %d of %d, outside %d" % (inside.sum(), inside.size, outside.sum()))
    sys.exit(1)
PYEOF
}
check "the file's own preview first, letterboxed" bash -c "$(declare -f quick_shown)
  $P acquire $M q1.pam --do 'file $W/quick.tif; snapshot q0.png; cancel'; quick_shown q0.png"
check "then the file's rows replace it" bash -c "
  $P acquire $M q2.pam --do 'file $W/quick.tif; idle 70; snapshot q1.png; cancel'; $RT preview quick.json q1.png 12 72 400 280"

fixture moving "\"format\": \"tiff\", $G, \"channels\": 3, \"photometric\": 2"
check "moving with the space bar held, then the arrow keys by a pixel" bash -c "
  $P acquire $M mv1.pam --do 'file $W/moving.tif; $DRAG; drag 210,205 220,205 space; key right; key up; ok' &&
  [ \"\$($RT tag mv1.pam)\" = '7 30 22 60 61 40 moving.tif' ]"
check "moving with Command and Option held" bash -c "
  $P acquire $M mv2.pam --do 'file $W/moving.tif; $DRAG; drag 210,205 200,210 command option; ok' &&
  [ \"\$($RT tag mv2.pam)\" = '13 9 28 39 61 40 moving.tif' ]"

# Codes, each by its alert (answered by ok) and the code the host is given.
$CONVERT -size 61x40 gradient: -type palette -depth 8 indexed.tif
$CONVERT -size 61x40 gradient: -depth 8 -compress lzw lzw.tif
check "an indexed TIFF: 101, no document" fails_with "own code 101" "$P" acquire $M x1.pam --do "file $W/indexed.tif; ok"
check "no document after a failure" test ! -e x1.pam
fixture thin "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 2"
check "an RGB file with one channel: 108" fails_with "own code 108" "$P" acquire $M x6.pam --do "file $W/thin.tif; ok"
check "an LZW TIFF: 115" fails_with "own code 115" "$P" acquire $M x2.pam --do "file $W/lzw.tif; ok"
check "an unanswered alert stops the run" fails_with "alert 16100" "$P" acquire $M x3.pam --do "file $W/lzw.tif"
check "cancel in the file dialog: silent" fails_with "own code 996" "$P" acquire $M x4.pam --do "cancel"
check "cancel in the selection dialog: silent" fails_with "own code 996" "$P" acquire $M x5.pam --do "file $W/grey.tif; cancel"
$CONVERT -size 10x10 xc:red notag.png
check "a PNG without a tag: 120" fails_with "own code 120" "$P" export $M notag.png --do ok

# The source resized since the acquire: 123, then a wrong pick: 133.
fixture resized "\"format\": \"tiff\", $G, \"channels\": 3, \"photometric\": 2"
fixture other "\"format\": \"tiff\", \"rows\": 50, \"cols\": 50, \"channels\": 3, \"photometric\": 2"
$P acquire $M resized.pam --do "file $W/resized.tif; key a; ok" >/dev/null 2>&1
fixture resized "\"format\": \"tiff\", \"rows\": 41, \"cols\": 61, \"channels\": 3, \"photometric\": 2"
cp resized.tif resized.before
check "a resized file: 123, then the file dialog" fails_with "own code 996" "$P" export $M resized.pam --do "ok; cancel"
check "a wrong pick: 133" fails_with "alert 16100" "$P" export $M resized.pam --do "ok; file $W/other.tif"
check "a wrong pick answered: the dialog again" fails_with "own code 996" "$P" export $M resized.pam --do "ok; file $W/other.tif; ok; cancel"
check "the resized file was not written" cmp resized.tif resized.before

# The source moved: the file dialog at once, the new place kept in the tag.
fixture moved "\"format\": \"tiff\", $G, \"channels\": 3, \"photometric\": 2"
check "a moved file is asked for at once and its new place kept" bash -c "
  $P acquire $M moved.pam --do 'file $W/moved.tif; $DRAG; ok' && $RT edit moved.pam &&
  mkdir -p elsewhere && mv moved.tif elsewhere/ && sed -i 's#$W/moved.tif#$W/elsewhere/moved.tif#' moved.json &&
  $P export $M moved.pam --do 'file $W/elsewhere/moved.tif' &&
  $RT edit moved.pam && $P export $M moved.pam &&
  $RT exported moved.json moved.pam moved.head \$(cat moved.size)"

# Locked folder: a warning on acquire (pixels still come), 134 on export;
# a locked file: silent on acquire, 132 on export.
mkdir -p ro
fixture locked "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 1"
mv locked.tif ro/ && sed -i "s#$W/locked.tif#$W/ro/locked.tif#" locked.json
chmod a-w ro
check "a locked folder: 131 as a warning, the pixels still come" bash -c "
  $P acquire $M ro.pam --do 'file $W/ro/locked.tif; ok; $DRAG; ok' && $RT acquired locked.json ro.pam 8 19 23 49"
check "the warning is an alert" fails_with "dialog 16001" "$P" acquire $M ro2.pam --do "file $W/ro/locked.tif; ok"
check "a locked folder: 134 on export, then the file dialog" fails_with "own code 996" "$P" export $M ro.pam --do "ok; cancel"
check "134 is an alert" fails_with "alert 16100" "$P" export $M ro.pam
chmod u+w ro
fixture lockedfile "\"format\": \"tiff\", $G, \"channels\": 1, \"photometric\": 1"
chmod a-w lockedfile.tif
check "a locked file: acquired silently" "$P" acquire $M lf.pam --do "file $W/lockedfile.tif; $DRAG; ok"
check "a locked file: 132 on export" fails_with "own code 996" "$P" export $M lf.pam --do "ok; cancel"
check "132 is an alert" fails_with "alert 16100" "$P" export $M lf.pam
check "the locked file is unchanged" cmp lockedfile.tif lockedfile.head

finish
