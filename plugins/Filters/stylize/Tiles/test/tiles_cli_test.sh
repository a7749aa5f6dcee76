#!/usr/bin/env bash
# Tiles through plughost: the grounds against ImageMagick (more tiles than
# pixels leave only the ground), the dialog scripted, the settings kept,
# the seed, and images with fewer planes than three colour bytes.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Tiles.main.settings
record() { local got; got=$(xxd -p "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
differ() { ! same_pixels "$1" "$2"; }
colours() { $CONVERT "$1" -unique-colors -depth 8 txt:- | tail -n +2 | wc -l; }

$CONVERT -seed 7 -size 50x40 plasma:fractal -depth 8 PNG24:small.png
$CONVERT -seed 8 -size 160x120 plasma:fractal -depth 8 PNG24:in.png

# 99 tiles on a side of 40 pixels: no tile can be drawn, the ground stays.
while read -r ground colour peer; do
    check "ground $ground alone" $P filter Tiles small.png g$ground.png --set numberOfTiles=99 --set ground=$ground \
        --bg 12,34,56 --fg 200,100,50
    if [ "$peer" = input ]; then
        check "... is the input" same_pixels g$ground.png small.png
    elif [ "$peer" = negate ]; then
        $CONVERT small.png -negate PNG24:negated.png
        check "... is convert -negate" same_pixels g$ground.png negated.png
    else
        $CONVERT -size 50x40 "xc:rgb($colour)" -depth 8 PNG24:flat$ground.png
        check "... is $colour everywhere" same_pixels g$ground.png flat$ground.png
    fi
done <<'CASES'
background 12,34,56 colour
foreground 200,100,50 colour
inverse-image - negate
unaltered-image - input
CASES

# The dialog: numbers typed, a ground clicked, the record kept.
check "the dialog: 6 tiles, offset 20, inverse image" $P filter Tiles in.png d.png --bg 255,255,255 \
    --do "type 8 6; type 9 20; click 12; ok"
check "... stored" record 00060014000c
check "... tiles over the inverted image" differ d.png in.png
for c in "8 0" "8 100" "9 91" "9 0" "8 x"; do
    check "typing ${c#* } into item ${c% *} keeps the dialog open" bash -c \
        "! $P filter Tiles in.png never.png --do 'type $c; ok; ok; cancel' 2>/dev/null && [ ! -e never.png ]"
done
check "Cancel gives result 1 and writes nothing" bash -c "
  out=\$($P filter Tiles in.png never.png --do 'type 8 3; cancel' 2>&1); status=\$?
  [ \$status -ne 0 ] && [ ! -e never.png ] && grep -q 'cancelled' <<<\"\$out\""
check "... the settings stay" record 00060014000c
check "--no-dialog repeats them" $P filter Tiles in.png nd.png --no-dialog --seed 3
check "the same seed gives the same tiles" bash -c "$P filter Tiles in.png nd2.png --no-dialog --seed 3"
check "... the same pixels" same_pixels nd.png nd2.png
check "another seed gives others" $P filter Tiles in.png nd3.png --no-dialog --seed 4
check "... other pixels" differ nd.png nd3.png

# The joints hold the exact background colour, which the image lacks.
check "joints of a colour the image lacks" bash -c "
  ! $CONVERT in.png -depth 8 txt:- | grep -q '#010203' &&
  $P filter Tiles in.png j.png --set ground=background --set numberOfTiles=4 --bg 1,2,3 --seed 1 &&
  $CONVERT j.png -depth 8 txt:- | grep -q '#010203'"

# A bitmap (one plane) and a two-channel multichannel image: the ground's
# colour bytes are limited to the image's planes.
$CONVERT -size 60x45 pattern:checkerboard small.pbm
/usr/bin/python3 - <<'PY'
import random
random.seed(3)
w, h = 48, 36
with open("two.pam", "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 2\nMAXVAL 255\nTUPLTYPE MULTICHANNEL\nENDHDR\n" % (w, h))
    f.write(bytes(random.randrange(256) for _ in range(w * h * 2)))
PY
for ground in background foreground; do
    check "a bitmap with the $ground colour" $P filter Tiles small.pbm b$ground.pbm --keep-mode --set ground=$ground \
        --set numberOfTiles=3 --bg 255,255,255 --fg 0,0,0
    check "... is still a bitmap" bash -c "head -c 2 b$ground.pbm | grep -q P4"
    check "a two-channel image with the $ground colour" $P filter Tiles two.pam m$ground.pam --set ground=$ground \
        --set numberOfTiles=2
    check "... keeps its two channels" bash -c "grep -a -q 'DEPTH 2' m$ground.pam"
done
check "a bitmap's ground alone is the background" bash -c "
  $P filter Tiles small.pbm white.pbm --keep-mode --set ground=background --set numberOfTiles=99 --bg 255,255,255 &&
  [ \"\$($CONVERT white.pbm -format '%[fx:minima]' info:)\" = 1 ]"

check "settings lists the three" bash -c "$P settings Tiles | grep -q numberOfTiles && $P settings Tiles | grep -q inverse-image"
check "the about box opens and closes" $P about Tiles --do ok

finish
