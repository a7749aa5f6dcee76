#!/usr/bin/env bash
# patternfill through plughost: textures made with `plughost native` and
# written from the layout by make_texture.py (raw, and PackBits rows from
# libtiff), each fill held to ImageMagick's tiling of the same area, pixel
# for pixel; refusals end the run with nothing written.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
MAKE="$PY $FIXTURES/make_texture.py"
differ() { ! same_pixels "$1" "$2"; }
# The texture tiled over an area of WxH put at +X+Y onto IN, as WANT.
tiled_onto() { # in texture WxH +X+Y want
    $CONVERT "$1" \( -size "$3" "tile:$2" \) -geometry "$4" -compose copy -composite "$5"
}

$CONVERT -seed 5 -size 64x64 plasma:fractal -colorspace gray -depth 8 tex.pgm
$CONVERT -size 100x100 gradient:red-blue -depth 8 PNG24:rgb.png
$CONVERT -size 100x100 gradient:white-black -depth 8 grey.pgm

# A texture made with plughost native fills the whole image.
check "native makes the texture" $P native tex.pgm tex.8blg
check "native --packbits" $P native tex.pgm rle.8blg --packbits
$CONVERT -size 100x100 tile:tex.pgm want-grey.pgm
check "a grey image filled" $P filter patternfill grey.pgm out.pgm --do "file tex.8blg"
check "... equals convert's tile: pixel for pixel, the 36 x 36 corner included" same_pixels out.pgm want-grey.pgm
check "an RGB image filled from PackBits rows" $P filter patternfill rgb.png out.png --do "file rle.8blg"
$CONVERT -size 100x100 tile:tex.pgm -type truecolor PNG24:want-rgb.png
check "... every plane gets the texture" same_pixels out.png want-rgb.png

# Textures written from the layout: raw and libtiff's PackBits rows, with
# further channels that must not be used.
for kind in raw packbits; do
    check "make_texture.py $kind, three channels" $MAKE $kind tex.pgm $kind.8blg 3
    check "... fills as the first channel" $P filter patternfill grey.pgm out-$kind.pgm --do "file $kind.8blg"
    check "... equals convert's tile" same_pixels out-$kind.pgm want-grey.pgm
done
check "a duotone texture" $MAKE raw tex.pgm duo.8blg 1 8
check "... fills the same" bash -c "$P filter patternfill grey.pgm duo.pgm --do 'file duo.8blg' && [ \"\$($COMPARE -metric AE duo.pgm want-grey.pgm null: 2>&1)\" = 0 ]"

# A target away from the image's corner: tiles start at its top-left,
# every pixel outside it stays as it was.
$CONVERT -size 120x90 gradient:green-yellow -depth 8 PNG24:in.png
check "a rectangle inside the image" $P filter patternfill in.png rect.png --rect 10,20,80,95 --do "file tex.8blg"
tiled_onto in.png tex.pgm 75x70 +20+10 PNG24:want-rect.png
check "... equals convert's tile put there" same_pixels rect.png want-rect.png

# Tiles past column 32767: a target from column 20,000 to 29,000 and a
# texture 8,000 wide; the second tile's right edge is 36,000. The image is
# wider than ImageMagick takes here, so Python writes it and cuts the
# target's area out of the result; ImageMagick tiles that area.
$CONVERT -seed 2 -size 8000x2 plasma:fractal -colorspace gray -depth 8 wide.pgm
$PY -c 'import sys; sys.stdout.buffer.write(b"P5\n29000 2\n255\n" + bytes((i * 7) % 251 for i in range(58000)))' >long.pgm
check "an 8000 x 2 texture" $P native wide.pgm wide.8blg
check "a 9000 x 2 target at column 20000" $P filter patternfill long.pgm long-out.pgm --rect 0,20000,2,29000 \
    --do "file wide.8blg"
cut_area() { # in.pgm out.pgm: columns 20000 to 29000; fails when any pixel outside them changed
    $PY - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"P5\n29000 2\n255\n"), data[:20]
pixels = data[len(b"P5\n29000 2\n255\n"):]
before = bytes((i * 7) % 251 for i in range(58000))
rows = [pixels[r * 29000:(r + 1) * 29000] for r in range(2)]
for r in range(2):
    old = before[r * 29000:(r + 1) * 29000]
    assert rows[r][:20000] == old[:20000], "left of the target changed"
open(sys.argv[2], "wb").write(b"P5\n9000 2\n255\n" + rows[0][20000:] + rows[1][20000:])
PY
}
$CONVERT -size 9000x2 tile:wide.pgm want-long.pgm
check "... nothing outside the target changed" cut_area long-out.pgm area.pgm
check "... the area equals convert's tile of it" same_pixels area.pgm want-long.pgm

# Refusals: the run ends, the alert is answered, nothing is written.
$MAKE raw rgb.png bad.8blg 3 3
check "an RGB document is refused" bash -c "! $P filter patternfill grey.pgm never.pgm --do 'file bad.8blg; ok' && [ ! -e never.pgm ]"
head -c 100 tex.8blg >short.8blg
check "a cut-short texture is refused" bash -c "! $P filter patternfill grey.pgm never.pgm --do 'file short.8blg; ok' && [ ! -e never.pgm ]"
check "cancelling the file dialog writes nothing" bash -c "! $P filter patternfill grey.pgm never.pgm --do cancel && [ ! -e never.pgm ]"
check "an alert left unanswered stops the run" fails_with "script" $P filter patternfill grey.pgm never.pgm --do "file short.8blg"
check "parameters shows nothing: --no-dialog runs the same" bash -c "$P filter patternfill grey.pgm nd.pgm --no-dialog --do 'file tex.8blg' && [ \"\$($COMPARE -metric AE nd.pgm want-grey.pgm null: 2>&1)\" = 0 ]"
check "the about box" $P about patternfill --do ok

finish
