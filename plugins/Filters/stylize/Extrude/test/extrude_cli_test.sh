#!/usr/bin/env bash
# Extrude through plughost: the dialog driven by scripts, the settings kept
# between runs, --seed, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Extrude.main.settings
settings_are() { [ "$(xxd -p -l 9 "$SETTINGS")" = "$1" ]; }
same() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }

$CONVERT -size 120x90 plasma:fractal -seed 3 -depth 8 PNG24:in.png 2>/dev/null ||
    $CONVERT -size 120x90 gradient:red-blue -depth 8 PNG24:in.png

# size (2 bytes) depth (2) type (2) random solid mask
check "OK with the defaults stores size 30, depth 30, blocks, random" bash -c "
  $P filter Extrude in.png d.png --do ok --seed 4 && $(declare -f settings_are); SETTINGS=$SETTINGS settings_are 001e001e0000010000"
check "the README's pyramids: size 20, depth 60, level-based" bash -c "
  $P filter Extrude in.png pyr.png --do 'click 6; type 8 20; type 11 60; click 13; ok' &&
  $(declare -f settings_are); SETTINGS=$SETTINGS settings_are 0014003c0001000000"
check "--no-dialog repeats the last settings" bash -c "
  $P filter Extrude in.png again.png --no-dialog && $(declare -f same); COMPARE=$COMPARE same again.png pyr.png"
check "solid front faces is dimmed with pyramids" bash -c "
  $P filter Extrude in.png o.png --do 'click 6; click 14; click 5; click 15; ok' &&
  $(declare -f settings_are); SETTINGS=$SETTINGS settings_are 0014003c0000000001"
check "with blocks the check box takes" bash -c "
  $P filter Extrude in.png o.png --do 'click 14; click 15; ok' &&
  $(declare -f settings_are); SETTINGS=$SETTINGS settings_are 0014003c0000000100"
for bad in 'type 8 1' 'type 8 256' 'type 11 0' 'type 11 256' 'type 8 x'; do
  check "$bad keeps the dialog open, then Cancel" bash -c "
    ! $P filter Extrude in.png never.png --do '$bad; ok; ok; cancel' && [ ! -e never.png ] &&
    $(declare -f settings_are); SETTINGS=$SETTINGS settings_are 0014003c0000000100"
done
check "Cancel gives result 1 and writes nothing" bash -c "
  $P filter Extrude in.png never.png --do cancel; [ \$? -ne 0 ] && [ ! -e never.png ]"
check "random levels repeat with the same --seed" bash -c "
  $P filter Extrude in.png r1.png --set random=1 --seed 11 && $P filter Extrude in.png r2.png --set random=1 --seed 11 &&
  $(declare -f same); COMPARE=$COMPARE same r1.png r2.png"
check "and differ with another" bash -c "
  $P filter Extrude in.png r3.png --set random=1 --seed 12 && $(declare -f same); ! COMPARE=$COMPARE same r1.png r3.png"
check "a grey and a CMYK picture" bash -c "
  $CONVERT in.png -colorspace gray g.png && $P filter Extrude g.png g2.png --set type=pyramids --seed 2 &&
  $P filter Extrude in.png c.png --mode cmyk --set size=9 --seed 2"
check "the about box" "$P" about Extrude --do ok

finish
