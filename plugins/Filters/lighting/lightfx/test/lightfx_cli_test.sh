#!/usr/bin/env bash
# The lighting filter through plughost: a first run without the dialog
# renders the default light, stored settings repeat, a texture channel
# relights the relief, a damaged record is the default again, and the
# dialog edits lights and saves styles that a later run loads.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
export XDG_DATA_HOME=$XDG_CONFIG_HOME/../data  # the style folder, kept out of the home
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/lightfx.main.settings
same() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
mean() { $CONVERT "$1" -format "%[fx:mean*255]" info:; }

$CONVERT -size 160x120 plasma:fractal -seed 7 -depth 8 PNG24:in.png 2>/dev/null ||
    $CONVERT -size 160x120 gradient:orange-navy -depth 8 PNG24:in.png
$CONVERT -size 160x120 xc:'rgb(200,200,200)' -depth 8 PNG24:grey.png

check "a first run without the dialog renders the default light" bash -c "
  $P filter lightfx grey.png d.png --no-dialog && $(declare -f differ) && COMPARE=$COMPARE differ grey.png d.png &&
  [ \$(stat -c %s $SETTINGS) = 66736 ]"
check "the default spot is yellow: red and green above blue" bash -c "
  r=\$($CONVERT d.png -format '%[fx:mean.r]' info:) && b=\$($CONVERT d.png -format '%[fx:mean.b]' info:) &&
  awk -v r=\$r -v b=\$b 'BEGIN { exit !(r > b + 0.02) }'"
check "a second run repeats it" bash -c "
  $P filter lightfx grey.png d2.png --no-dialog && $(declare -f same) && COMPARE=$COMPARE same d.png d2.png"
check "a texture channel relights the relief" bash -c "
  $P filter lightfx in.png flat.png --no-dialog && $P filter lightfx in.png bump.png --set bumpChannel=2 &&
  $(declare -f differ) && COMPARE=$COMPARE differ flat.png bump.png"
check "settings lists the declared fields" bash -c "$P settings lightfx | grep -q bumpChannel"
check "exposure 0 is black" bash -c "
  $P filter lightfx in.png black.png --set exposure=0 && [ \"\$($CONVERT black.png -format '%[fx:maxima]' info:)\" = 0 ]"
check "a damaged record renders the default" bash -c "
  printf 'junk' | dd of=$SETTINGS bs=1 seek=0 conv=notrunc 2>/dev/null &&
  $P filter lightfx grey.png dmg.png --no-dialog && $(declare -f same) && COMPARE=$COMPARE same d.png dmg.png"
check "a greyscale image is refused" fails_with "image mode" \
  bash -c "$CONVERT grey.png -colorspace gray -depth 8 g.png && $P filter lightfx g.png x.png --no-dialog --mode grey"
STYLES=$XDG_DATA_HOME/plughost/"Lighting Styles"
check "the dialog: a light from the well, recoloured, saved as a style" bash -c "
  $P filter lightfx in.png dlg.png --do 'drag 36,336 100,80; click 7; color 255,160,0; click 4; type 4 Dusk; ok; ok' &&
  [ -s \"$STYLES/Dusk\" ] && [ -s \"$STYLES/Default\" ]"
check "a style saved in one run loads in the next" bash -c "
  $P filter lightfx in.png dusk.png --do 'choose 20 2; ok' &&
  $(declare -f same) && COMPARE=$COMPARE same dlg.png dusk.png"
check "each run opens as a first run: the default style" bash -c "
  $P filter lightfx in.png first.png --do 'ok' && $P filter lightfx in.png first2.png --no-dialog &&
  $(declare -f same) && COMPARE=$COMPARE same first.png first2.png &&
  $(declare -f differ) && COMPARE=$COMPARE differ first.png dusk.png"
check "a texture chosen in the dialog" bash -c "
  $P filter lightfx in.png tex.png --do 'choose 12 3; ok' && $(declare -f differ) && COMPARE=$COMPARE differ tex.png first.png"
check "Cancel writes nothing" bash -c "
  ! $P filter lightfx in.png never.png --do 'drag 36,336 100,80; cancel' 2>err.txt && [ ! -e never.png ] && grep -q cancelled err.txt"
check "the about box" bash -c "$P about lightfx --do 'ok'"
finish
