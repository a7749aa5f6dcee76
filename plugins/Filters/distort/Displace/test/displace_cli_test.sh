#!/usr/bin/env bash
# Displace through plughost: maps made with `plughost native` (checked
# against the image by an independent reader of the layouts), the dialog and
# the file dialog driven by scripts, the settings kept between runs while
# the map is chosen anew, and ImageMagick's displacement composite as a peer.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Displace.main.settings
record() { local got; got=$(xxd -p "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png
$CONVERT -seed 3 -size 60x45 plasma:fractal -colorspace gray -depth 8 PNG8:map.png
$CONVERT -size 240x180 xc:black -colorspace gray -depth 8 PNG8:black.png

# Making maps.
check "native writes a raw document" $P native map.png map.8blg
check "... that holds the image's planes" $PY "$FIXTURES/check_native.py" map.8blg map.png document
check "native --packbits" $P native map.png rle.8blg --packbits
check "... holds them as PackBits rows" $PY "$FIXTURES/check_native.py" rle.8blg map.png document
check "native --map" $P native map.png bim --map
check "... the planes and resource 1000" $PY "$FIXTURES/check_native.py" bim map.png map
check "native of an RGB image" $P native in.png in.8blg --packbits
check "... three planes" $PY "$FIXTURES/check_native.py" in.8blg in.png document
check "--packbits with --map is refused" fails_with "do not go together" $P native map.png x --map --packbits
check "native --help" bash -c "$P native --help | grep -q -- --packbits"

# The dialog, then the map.
check "dialog and map: scales 50 and -20, tile mode" $P filter Displace in.png out.png \
    --do "type 6 50; type 7 -20; click 5; ok; file map.8blg"
check "... stored" record 0001000000000032ffffffec00010000
check "... the picture moved" differ out.png in.png
cp out.png tiled.png
check "--no-dialog keeps the numbers and takes a new map" $P filter Displace in.png nd.png --no-dialog \
    --do "file rle.8blg"
check "... the same map in PackBits gives the same pixels" same_pixels nd.png tiled.png
check "... and as an '8BIM' map" $P filter Displace in.png bim.png --no-dialog --do "file bim"
check "... the same" same_pixels bim.png tiled.png
check "stretch and wrap" $P filter Displace in.png out.png --do "click 4; click 12; ok; file map.8blg"
check "... stored" record 0000000000000032ffffffec00000000
check "... differs from tiling" differ out.png tiled.png
for c in "6 1000" "7 -1000" "6 x"; do
    check "typing ${c#* } keeps the dialog open" bash -c \
        "! $P filter Displace in.png never.png --do 'type $c; ok; ok; cancel' && [ ! -e never.png ]"
done
check "cancelling the file dialog writes nothing" bash -c \
    "! $P filter Displace in.png never.png --no-dialog --do cancel && [ ! -e never.png ]"
check "a file that is no map is not offered" fails_with "not among" $P filter Displace in.png never.png \
    --no-dialog --do "file in.png"

# ImageMagick: a map of 0 moves by the negative of its arguments; ours by
# -1.28 x the scale.
$P native black.png black.8blg
check "map 0 at 100 and 50 against convert -compose displace 128x64" $P filter Displace in.png ours.png \
    --set mapMode=stretch --set horizontalScale=100 --set verticalScale=50 --set edgeMode=hand-on \
    --do "file black.8blg"
$CONVERT in.png black.png -compose displace -define compose:args=128x64 -composite -depth 8 PNG24:im.png
check "... the same pixels" same_pixels ours.png im.png

finish
