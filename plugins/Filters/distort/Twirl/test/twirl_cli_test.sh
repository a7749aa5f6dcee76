#!/usr/bin/env bash
# Twirl through plughost: the dialog driven by scripts, the settings kept
# between runs, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Twirl.main.settings
angle_is() { [ "$(xxd -p -l 2 "$SETTINGS")" = "$1" ]; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
same() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
pixel() { $CONVERT "$1" -format "%[pixel:p{$2}]" info:; }

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

# The slider is quadratic: 74 pixels either side of its centre (x 314).
check "OK with the defaults stores angle 50" bash -c "$P filter Twirl in.png a50.png --do ok && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is 0032"
check "the twirl changed the picture" bash -c "$(declare -f differ); COMPARE=$COMPARE differ in.png a50.png"
check "slider 20 px right gives 100" bash -c "$P filter Twirl in.png o.png --do 'drag 314,172 334,172; ok' && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is 0064"
check "slider 63 px left gives -992" bash -c "$P filter Twirl in.png o.png --do 'drag 314,172 251,172; ok' && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is fc20"
check "slider past the right end stays at 999" bash -c "$P filter Twirl in.png o.png --do 'drag 314,172 430,172; ok' && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is 03e7"
check "slider past the left end stays at -999" bash -c "$P filter Twirl in.png o.png --do 'drag 314,172 200,172; ok' && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is fc19"
check "typing 1000 and OK keeps the dialog open (then Cancel)" bash -c "! $P filter Twirl in.png never.png --do 'type 4 1000; ok; ok; cancel' && [ ! -e never.png ] && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is fc19"
check "Cancel writes nothing and keeps the settings" bash -c "! $P filter Twirl in.png never.png --do cancel && [ ! -e never.png ] && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is fc19"
check "a typed angle is applied" bash -c "$P filter Twirl in.png m300.png --do 'type 4 -300; ok' && $(declare -f angle_is); SETTINGS=$SETTINGS angle_is fed4"
check "--no-dialog repeats the last settings" bash -c "$P filter Twirl in.png nd.png --no-dialog && $(declare -f same); COMPARE=$COMPARE same nd.png m300.png"
check "angle 0 leaves every pixel in place" bash -c "$P filter Twirl in.png zero.png --do 'type 4 0; ok' && $(declare -f same); COMPARE=$COMPARE same zero.png in.png"
check "a selection limits the twirl" bash -c "
  $CONVERT -size 120x180 xc:black -size 120x180 xc:white +append -depth 8 -colorspace gray mask.png &&
  $P filter Twirl in.png masked.png --no-dialog --mask mask.png &&
  $CONVERT in.png -crop 120x180+0+0 +repage l1.png && $CONVERT masked.png -crop 120x180+0+0 +repage l2.png &&
  $(declare -f same); COMPARE=$COMPARE same l1.png l2.png"
check "the dialog's snapshot shows the diagram" bash -c "
  $P filter Twirl in.png o.png --do 'snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -crop 7x7+311+77 -format '%[fx:minima.r]' info:)\" = '0' ] &&
  [ \"\$($CONVERT dlg.png -crop 129x129+250+16 -format '%[fx:minima.r]' info:)\" = '0' ]"

finish
