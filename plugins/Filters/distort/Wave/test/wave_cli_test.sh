#!/usr/bin/env bash
# Wave through plughost: the dialog driven by scripts (fields and their
# limits, sliders with one and two thumbs, buttons, the new seed), the
# settings kept between runs, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Wave.main.settings
# fields OFFSET HEX [OFFSET HEX ...]: 16-bit values of the settings record.
fields() {
    while [ $# -gt 0 ]; do
        local got
        got=$(xxd -p -s "$1" -l 2 "$SETTINGS")
        [ "$got" = "$2" ] || { echo "offset $1: $got, not $2"; return 1; }
        shift 2
    done
}
seed() { xxd -p -s 52 -l 4 "$SETTINGS"; }
differ() { ! same_pixels "$1" "$2"; }
# run SCRIPT [OFFSET HEX ...]: OK'd run whose settings then hold the values.
run() { local s=$1; shift; $P filter Wave in.png out.png --do "$s" && fields "$@"; }
stays_open() { ! $P filter Wave in.png never.png --do "$1; ok; ok; cancel" && [ ! -e never.png ]; }
new_seed() { # script: the seed after it differs from the one before
    local before
    before=$(seed)
    $P filter Wave in.png s.png --seed "$2" --do "$1" && [ "$(seed)" != "$before" ]
}

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

check "OK with the defaults stores them" bash -c "$P filter Wave in.png d.png --seed 40 --do ok &&
  [ \$(xxd -p -l 16 $SETTINGS) = 000503e80064006400050023000a0078 ] && [ \$(xxd -p -s 48 -l 4 $SETTINGS) = 00010001 ]"
check "the waves changed the picture" differ in.png d.png
check "--no-dialog repeats the same seed" $P filter Wave in.png r1.png --no-dialog
check "... exactly, twice" bash -c "$P filter Wave in.png r2.png --no-dialog"
check "... giving the same pixels" same_pixels r1.png r2.png
check "... as the dialog's run" same_pixels r1.png d.png
check "the new-seed button draws a new seed" new_seed 'click 34; ok' 5000
check "... and the picture changes" differ s.png d.png
check "a click on the preview draws a new seed too" new_seed 'click 33; ok' 9000

# Each field's limits: out of range, OK keeps the dialog open (an alert
# says so and is dismissed by the second ok); nothing is written.
for c in "4 0" "4 1000" "5 121" "6 9" "7 0" "7 36" "9 4" "9 1000" "10 101" "11 -1"; do
    check "typing ${c#* } into field ${c% *} keeps the dialog open" stays_open "type $c"
done
check "the limits follow the partner field" run 'type 6 30; type 5 30; ok' 12 001e 14 001e
check "typed values are stored" run 'type 4 3; type 5 10; type 6 50; type 10 40; ok' 0 0003 14 0032 4 0028

check "buttons set the wave type and the edge mode" run 'click 22; click 26; ok' 2 03ea 48 0000
cp out.png square.png
check "the triangle button" run 'click 21; ok' 2 03e9
check "... gives another picture" differ out.png square.png
cp out.png triangle.png
check "repeating the edge" run 'click 27; ok' 48 0001
check "... differs from wrapping around" differ out.png triangle.png

# Sliders (left edges: generators, wavelength, amplitude at 236, horizontal
# scale at 330, vertical at 440). Quadratic ones give
# ((h - left - 4) / 208)^2 x 999; linear ones (h - left - 10) x 100 / 46.
check "the generators slider is quadratic" run 'drag 240,46 269,46; ok' 0 0013
check "a press left of the minimum thumb moves the minimum" run 'type 7 5; type 9 35; drag 246,158 266,158; ok' 8 000f 10 0023
check "a press at the maximum thumb moves the maximum" run 'drag 278,158 344,158; ok' 8 000f 10 00f9
check "the minimum stops at the maximum" run 'type 9 20; drag 246,158 400,158; ok' 8 0014 10 0014
check "the scale sliders are linear" run 'drag 335,208 363,208; drag 445,208 300,208; ok' 4 0032 6 0000

check "scales of 0 leave every pixel in place" run 'type 10 0; type 11 0; ok'
check "... unchanged" same_pixels out.png in.png
check "Cancel writes nothing" bash -c "! $P filter Wave in.png never.png --do cancel && [ ! -e never.png ]"
check "the dialog's snapshot shows the preview" bash -c "$P filter Wave in.png o.png --do 'snapshot dlg.png; ok' &&
  [ \$($CONVERT dlg.png -crop 120x90+56+71 -format '%[fx:standard_deviation>0.05]' info:) = 1 ]"

finish
