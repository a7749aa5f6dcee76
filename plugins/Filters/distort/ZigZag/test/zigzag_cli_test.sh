#!/usr/bin/env bash
# ZigZag through plughost: the dialog driven by scripts (fields and their
# limits, both sliders, the style buttons), the settings kept between runs,
# and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/ZigZag.main.settings
# record HEX: amount, ridges and style as stored.
record() { local got; got=$(xxd -p -l 6 "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
run() { $P filter ZigZag in.png out.png --do "$1" && record "$2"; }
stays_open() { ! $P filter ZigZag in.png never.png --do "$1; ok; ok; cancel" && [ ! -e never.png ]; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

check "OK with the defaults stores amount 10, 5 ridges, pond ripples" run ok 000a00050002
check "the ripples changed the picture" differ out.png in.png
cp out.png pond.png
check "--no-dialog repeats the last settings" $P filter ZigZag in.png nd.png --no-dialog
check "... exactly" same_pixels nd.png pond.png

for c in "4 101" "4 -101" "7 0" "7 21"; do
    check "typing ${c#* } into field ${c% *} keeps the dialog open" stays_open "type $c"
done
# The amount slider's centre is at 314; 64 pixels a side cover 100.
check "amount slider 32 px right gives 50" run 'drag 314,138 346,138; ok' 003200050002
check "amount slider past the left end stays at -100" run 'drag 314,138 200,138; ok' ff9c00050002
check "amount slider past the right end stays at 100" run 'drag 314,138 420,138; ok' 006400050002
# Ridges: (h - 240) x 19 / 128, 1 to 20.
check "ridges slider at 74 px gives 10" run 'drag 260,186 314,186; ok' 0064000a0002
check "ridges slider past the left end stays at 1" run 'drag 260,186 100,186; ok' 006400010002
check "ridges slider past the right end stays at 20" run 'drag 260,186 500,186; ok' 006400140002
check "typed values are applied" run 'type 4 -40; type 7 6; ok' ffd800060002
check "around the centre" run 'click 9; ok' ffd800060000
cp out.png around.png
check "out from the centre" run 'click 10; ok' ffd800060001
check "... differs from around the centre" differ out.png around.png
for style in 9 10 11; do
    check "amount 0 leaves every pixel in place (button $style)" run "click $style; type 4 0; ok" 0000000600$(printf %02x $((style - 9)))
    check "... unchanged (button $style)" same_pixels out.png in.png
done
check "Cancel writes nothing" bash -c "! $P filter ZigZag in.png never.png --do cancel && [ ! -e never.png ]"
check "the dialog's snapshot shows the diagram" bash -c "$P filter ZigZag in.png o.png --do 'type 4 100; snapshot dlg.png; ok' &&
  [ \$($CONVERT dlg.png -crop 128x80+250+16 -format '%[fx:minima.r]' info:) = 0 ]"

finish
