#!/usr/bin/env bash
# Pointillize through plughost: the dialog driven by scripts (field, slider,
# range limits, OK and Cancel), the settings kept between runs, and the
# pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Pointillize.main.settings
size_is() { [ "$(xxd -p -l 2 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 2 "$SETTINGS"), wanted $1"; return 1; }; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

# The slider starts at x 240 and is quadratic: size = (x - 245)^2 / 55 + 3.
check "OK with the defaults stores size 5" bash -c "$P filter Pointillize in.png c10.png --do ok"
check "  ... and the record says so" size_is 0005
check "the dots changed the picture" differ in.png c10.png
check "slider to x 345 gives 184" bash -c "$P filter Pointillize in.png o.png --do 'drag 250,80 345,80; ok'"
check "  ... stored" size_is 00b8
check "slider past the right end stays at 300" bash -c "$P filter Pointillize in.png o.png --do 'drag 250,80 420,80; ok'"
check "  ... stored" size_is 012c
check "slider left of its start gives 3" bash -c "$P filter Pointillize in.png o.png --do 'drag 250,80 200,80; ok'"
check "  ... stored" size_is 0003
check "typing 301 and OK keeps the dialog open (then Cancel)" \
    bash -c "! $P filter Pointillize in.png never.png --do 'type 4 301; ok; ok; cancel' && [ ! -e never.png ]"
check "typing 2 and OK keeps the dialog open (then Cancel)" \
    bash -c "! $P filter Pointillize in.png never.png --do 'type 4 2; ok; ok; cancel' && [ ! -e never.png ]"
check "Cancel writes nothing and keeps the settings" \
    bash -c "! $P filter Pointillize in.png never.png --do cancel && [ ! -e never.png ]"
check "  ... still 3" size_is 0003
check "a typed size is applied" bash -c "$P filter Pointillize in.png t25.png --do 'type 4 25; ok'"
check "  ... stored" size_is 0019
check "--no-dialog with one seed repeats the same cells" bash -c "
  $P filter Pointillize in.png n1.png --no-dialog --seed 7 && $P filter Pointillize in.png n2.png --no-dialog --seed 7 &&
  $P filter Pointillize in.png n3.png --no-dialog --seed 8 && $(declare -f same_pixels) && COMPARE=$COMPARE &&
  same_pixels n1.png n2.png && ! same_pixels n1.png n3.png"
check "dots lie on the background colour" bash -c "
  $CONVERT -size 100x70 xc:'rgb(10,200,30)' -depth 8 PNG24:flat.png && $P filter Pointillize flat.png dots.png --no-dialog --bg 255,0,0 &&
  [ \"\$($CONVERT dots.png -fill black +opaque 'rgb(255,0,0)' -format '%[fx:mean.r]' info:)\" != '0' ]"
check "a selection limits the cells" bash -c "
  $CONVERT -size 120x180 xc:black -size 120x180 xc:white +append -depth 8 -colorspace gray mask.png &&
  $P filter Pointillize in.png masked.png --no-dialog --mask mask.png &&
  $CONVERT in.png -crop 120x180+0+0 +repage l1.png && $CONVERT masked.png -crop 120x180+0+0 +repage l2.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels l1.png l2.png"
check "a rectangle away from the corner previews and filters" bash -c "
  $P filter Pointillize in.png r.png --rect 50,60,170,230 --do 'snapshot dlg.png; ok' &&
  $CONVERT in.png -crop 60x50+0+0 +repage a1.png && $CONVERT r.png -crop 60x50+0+0 +repage a2.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels a1.png a2.png &&
  [ \"\$($CONVERT dlg.png -crop 170x120+16+16 -format '%[fx:standard_deviation]' info:)\" != '0' ]"
check "the about box opens and closes" $P about Pointillize --do ok

finish
