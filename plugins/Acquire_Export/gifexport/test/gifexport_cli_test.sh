#!/usr/bin/env bash
# GIF89a export through plughost: both dialogs answered by scripts, the
# written files read back by giflib's giftext, and a snapshot of each dialog
# kept under $GIFX_ARTEFACTS (for a person to look at, not compared).
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
FIXTURES=${GIFX_FIXTURES:?}
ART=${GIFX_ARTEFACTS:-$W/artefacts}
mkdir -p "$ART"
command -v giftext >/dev/null || { echo "SKIP: giftext is not installed"; exit 77; }

# 64 x 48, a palette of five: red, green, blue, grey, yellow. Columns 0-21
# are entry 0, 22-43 entry 1, 44-63 entry 2; grey and yellow are unused.
python3 - <<'EOF'
import struct, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
w, h = 64, 48
pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128), (255, 255, 0)]
rows = b"".join(b"\0" + bytes(0 if x < 22 else 1 if x < 44 else 2 for x in range(w)) for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
png += chunk(b"PLTE", bytes(c for e in pal for c in e)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open("idx.png", "wb").write(png)
# RGB: 64 colours (an exact palette is possible) and 1024 (it is not).
def ppm(name, w, h, f):
    open(name, "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(c for y in range(h) for x in range(w) for c in f(x, y)))
ppm("rgb.ppm", 8, 8, lambda x, y: (x * 32, y * 32, 0))
ppm("many.ppm", 32, 32, lambda x, y: (x * 8, y * 8, (x + y) * 4))
EOF

# The view (item 3, 12..412 x 12..312) shows the image at 1:1 in its
# centre: columns at x 180..243, rows at y 138..185. Red at x 190, green at
# 212, blue at 235. The palette grid (item 5) starts at 12,340 with cells
# of 11 x 11: entry N is at x 17 + 11 N, y 345.
RED="190,160" GREEN="212,160" BLUE="235,160"
cell() { echo "$((17 + 11 * $1)),345"; }

# export NAME STEPS [options]: writes NAME.gif, its giftext in NAME.txt.
run() {
    local name=$1 steps=$2
    shift 2
    rm -f "$name.gif" "$name.txt"
    "$P" export gifexport "$@" --do "$steps${steps:+; }file $name.gif; ok" && giftext -c "$name.gif" >"$name.txt"
}
has() { grep -qF -- "$2" "$1.txt" || { echo "'$2' missing from:"; cat "$1.txt"; return 1; }; }
lacks() { ! grep -qF -- "$2" "$1.txt" || { echo "'$2' unexpected in:"; cat "$1.txt"; return 1; }; }
# A case: name, steps, then the texts giftext must show ("!TEXT": must not).
expect_gif() {
    local label=$1 steps=$2 file
    file=case$((++n))
    shift 2
    local args=(idx.png)
    if [ "${1:-}" = --no-color-picker ]; then
        args+=(--no-color-picker)
        shift
    fi
    run "$file" "$steps" "${args[@]}" || return 1
    local want
    for want in "$@"; do
        if [ "${want:0:1}" = "!" ]; then lacks "$file" "${want:1}" || return 1; else has "$file" "$want" || return 1; fi
    done
}
n=0

# Transparent index, compaction and interlacing follow the dialog.
# Marked entries become the first marked one, which takes the marking
# colour (192 grey unless one was chosen); the palette is then compacted
# to the entries in use, in their old order.
while IFS='|' read -r label steps checks; do
    [ -z "$label" ] && continue
    eval "set -- $checks"
    check "indexed: $label" expect_gif "$label" "$steps" "$@"
done <<EOF
nothing marked: no transparency, interlaced, the palette kept|idle 1|'!Transparency on' 'Image is Interlaced' 'BitsPerPixel = 3' '3: 80h 80h 80h'
a click on green marks entry 1|click $GREEN|'Transparent Index: 1' 'BitsPerPixel = 2' '1: c0h c0h c0h' '2: 00h 00h ffh' '!80h 80h 80h' '!ffh ffh 00h'
red and blue marked merge into entry 0|click $RED; click $BLUE|'Transparent Index: 0' 'BitsPerPixel = 1' '0: c0h c0h c0h' '1: 00h ffh 00h' '!00h 00h ffh'
a drag across red and blue marks both|drag $RED $BLUE 20|'Transparent Index: 0' 'BitsPerPixel = 1'
yellow marked on the grid stays, renumbered 3|click $(cell 4)|'Transparent Index: 3' 'BitsPerPixel = 2' '3: c0h c0h c0h' '!80h 80h 80h'
blue marked on the grid|click $(cell 2)|'Transparent Index: 2' '2: c0h c0h c0h'
Command-click on the view unmarks|click $GREEN; click $GREEN command|'!Transparency on' 'BitsPerPixel = 3'
Command-click on the grid unmarks|click $(cell 1); click $(cell 1) command|'!Transparency on'
a click on Interlaced turns it off|click 6|'Non Interlaced' '!Transparency on'
Option-Cancel clears the marks and the dialog stays|click $GREEN; click 2 option|'!Transparency on' 'Image is Interlaced'
a chosen marking colour is written|click $GREEN; color 255,0,255; click 12|'Transparent Index: 1' '1: ffh 00h ffh'
the system picker when the host has none|click $GREEN; color 0,128,255; click 12|--no-color-picker 'Transparent Index: 1' '1: 00h 80h ffh'
the colour box is inert without a mark|color 255,0,255; click 12|'!ffh 00h ffh' '!Transparency on'
EOF

check "indexed: Cancel writes nothing" bash -c "! '$P' export gifexport idx.png --do 'file never.gif; cancel' 2>err.txt &&
  grep -qF 'GIF89a was cancelled' err.txt && [ ! -e never.gif ]"
check "indexed: the dialog's snapshot (marked green shows in the marking colour)" bash -c "
  '$P' export gifexport idx.png --do 'click $GREEN; snapshot \"$ART/indexed-dialog.png\"; file s.gif; ok' &&
  [ \"\$($CONVERT '$ART/indexed-dialog.png' -format '%[pixel:p{212,160}]' info:)\" = 'srgb(192,192,192)' ] &&
  [ \"\$($CONVERT '$ART/indexed-dialog.png' -format '%[pixel:p{190,160}]' info:)\" = 'srgb(255,0,0)' ]"

# The RGB dialog: the count field takes a number only for the palettes
# that use it (adaptive, built-in, loaded), not for an exact one.
count_field() { # input, steps before typing, "on" or "off"
    rm -f cf.gif
    if [ "$3" = on ]; then
        "$P" export gifexport "$1" --do "$2${2:+; }type 13 16; file cf.gif; ok"
    else
        fails_with "item 13 of dialog 16000 'GIF89a Export' is disabled" \
            "$P" export gifexport "$1" --do "$2${2:+; }type 13 16; file cf.gif; ok"
    fi
}
while IFS='|' read -r label input steps state; do
    [ -z "$label" ] && continue
    check "rgb: count field $state: $label" count_field "$input" "$steps" "$state"
done <<EOF
Exact (64 colours)|rgb.ppm||off
Adaptive|rgb.ppm|choose 10 2|on
System|rgb.ppm|choose 10 3|on
a loaded colour table|rgb.ppm|file $FIXTURES/eight.pal; click 3|on
Adaptive, then Exact again|rgb.ppm|choose 10 2; choose 10 1|off
Adaptive when exact is impossible (1024 colours)|many.ppm||on
EOF
check "rgb: Exact cannot be chosen for 1024 colours" fails_with "entry 1 of the pop-up menu of item 10 is disabled" \
    "$P" export gifexport many.ppm --do "choose 10 1; ok"
# The exact table holds white first, then the image's 64 colours: 7 bits.
check "rgb: Exact writes every colour, interlaced" bash -c "
  '$P' export gifexport rgb.ppm --do 'file e.gif; ok' && giftext -c e.gif >e.txt &&
  grep -qF 'BitsPerPixel = 7' e.txt && grep -qF 'e0h e0h 00h' e.txt && grep -qF 'Image is Interlaced' e.txt &&
  ! grep -qF 'Transparency on' e.txt"
check "rgb: Adaptive to 16 colours, not interlaced (a click inside the Options group)" bash -c "
  '$P' export gifexport rgb.ppm --do 'choose 10 2; type 13 16; click 15; file a.gif; ok' && giftext a.gif >a.txt &&
  grep -qF 'BitsPerPixel = 4' a.txt && grep -qF 'Non Interlaced' a.txt"
# Left half opaque, right half transparent: the transparent pixels take an
# entry of their own after the palette, in the chosen colour.
$CONVERT rgb.ppm \( -size 8x8 xc:white -size 4x8 xc:black -gravity east -composite \) -alpha off \
    -compose copyopacity -composite PNG32:alpha.png
check "rgb: transparency takes the colour chosen in the box" bash -c "
  '$P' export gifexport alpha.png --do 'color 255,0,255; click 4; file t.gif; ok' && giftext -c t.gif >t.txt &&
  grep -qF 'Transparent Index: 65' t.txt && grep -qF '65: ffh 00h ffh' t.txt"
check "rgb: without transparency the colour box is inert" bash -c "
  '$P' export gifexport rgb.ppm --do 'color 255,0,255; click 4; file n.gif; ok' && giftext -c n.gif >n.txt &&
  ! grep -qF 'ffh 00h ffh' n.txt && ! grep -qF 'Transparency on' n.txt"
check "rgb: a loaded colour table of 8, 8 colours asked, gives a 3-bit file; the dialog's snapshot" bash -c "
  '$P' export gifexport rgb.ppm --do 'file $FIXTURES/eight.pal; click 3; type 13 8; snapshot \"$ART/rgb-dialog.png\"; file l.gif; ok' &&
  giftext l.gif | grep -qF 'BitsPerPixel = 3' && [ -s '$ART/rgb-dialog.png' ]"

finish
