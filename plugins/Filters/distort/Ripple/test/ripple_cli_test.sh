#!/usr/bin/env bash
# Ripple through plughost: the dialog driven by scripts (amount and its
# limits, the quadratic slider, the three sizes), the settings kept between
# runs, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Ripple.main.settings
record() { local got; got=$(xxd -p -l 4 "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
run() { $P filter Ripple in.png out.png --do "$1" && record "$2"; }
stays_open() { ! $P filter Ripple in.png never.png --do "$1; ok; ok; cancel" && [ ! -e never.png ]; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

check "OK with the defaults stores amount 100, medium" run ok 006403e9
check "the ripples changed the picture" differ out.png in.png
cp out.png medium.png
check "--no-dialog repeats the last settings" $P filter Ripple in.png nd.png --no-dialog
check "... exactly" same_pixels nd.png medium.png
for c in "4 1000" "4 -1000"; do
    check "typing ${c#* } keeps the dialog open" stays_open "type $c"
done
# The slider is quadratic about its centre at 314.
check "slider 20 px right gives 100" run 'drag 300,74 334,74; ok' 006403e9
check "slider 63 px left gives -992" run 'drag 300,74 251,74; ok' fc2003e9
check "slider past the right end stays at 999" run 'drag 300,74 430,74; ok' 03e703e9
check "slider past the left end stays at -999" run 'drag 300,74 200,74; ok' fc1903e9
check "small ripples" run 'type 4 300; click 6; ok' 012c03e8
cp out.png small.png
check "large ripples" run 'click 8; ok' 012c03ea
check "... differ from small ones" differ out.png small.png
check "amount 0 leaves every pixel in place" run 'type 4 0; ok' 000003ea
check "... unchanged" same_pixels out.png in.png
check "Cancel writes nothing" bash -c "! $P filter Ripple in.png never.png --do cancel && [ ! -e never.png ]"

finish
