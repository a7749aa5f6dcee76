#!/usr/bin/env bash
# Polar through plughost: the dialog driven by scripts, the settings kept
# between runs, and the pixels judged against ImageMagick's own arithmetic.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Polar.main.settings
stored() { [ "$(xxd -p -l 2 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 2 "$SETTINGS"), wanted $1"; return 1; }; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
# Pixels further apart than 2 % of the range; at most $3 of them.
close() { local n; n=$($COMPARE -metric AE -fuzz 2% "$1" "$2" null: 2>&1); echo "$n pixels differ"; [ "${n%%.*}" -le "$3" ]; }
export -f stored differ close same_pixels
export SETTINGS COMPARE CONVERT

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png
# Linear ramps down the rows and across the columns of a 64 x 64 square:
# bilinear sampling reproduces any position on them exactly.
$CONVERT -size 64x64 xc: -fx 'j*4/255' -colorspace gray -depth 8 rows.png
$CONVERT -size 64x64 xc: -fx 'i*4/255' -colorspace gray -depth 8 columns.png

check "OK with the defaults stores rectangular to polar" bash -c "$P filter Polar in.png a.png --do ok && stored 0000 && differ in.png a.png"
check "the second button is stored" bash -c "$P filter Polar in.png b.png --do 'click 5; ok' && stored 0001 && differ a.png b.png"
check "Cancel writes nothing and keeps the settings" bash -c "! $P filter Polar in.png never.png --do 'click 4; cancel' && [ ! -e never.png ] && stored 0001"
check "--no-dialog repeats the last settings" bash -c "$P filter Polar in.png nd.png --no-dialog && same_pixels nd.png b.png"
# To polar: output (i, j) takes row 2 r and column 32 + atan2(dx, dy) x 64 / 2 pi
# of the input, r and the angle taken about (32, 32).
check "rows become rings twice the radius apart" bash -c "
  $P filter Polar rows.png pr.png --do 'click 4; ok' --interpolation bilinear &&
  $CONVERT -size 64x64 xc: -fx 'min(63, 2*hypot(i-32, j-32))*4/255' -colorspace gray -depth 8 pr_want.png &&
  close pr.png pr_want.png 0"
check "columns become angles about the centre" bash -c "
  $P filter Polar columns.png pc.png --no-dialog --interpolation bilinear &&
  $CONVERT -size 64x64 xc: -fx 'max(0, min(63, 32 + atan2(i-32, j-32)*64/(2*pi)))*4/255' -colorspace gray -depth 8 pc_want.png &&
  close pc.png pc_want.png 64"
# Back to rectangular: output row y is the radius y / 2, column x the angle
# pi + 2 pi (x + 1) / 64 from the downward vertical.
check "rings unroll into rows" bash -c "
  $CONVERT -size 64x64 xc: -fx 'hypot(i-32, j-32)*4/255' -colorspace gray -depth 8 rings.png &&
  $P filter Polar rings.png ur.png --do 'click 5; ok' --interpolation bilinear &&
  $CONVERT -size 64x64 xc: -fx 'j/2*4/255' -colorspace gray -depth 8 ur_want.png &&
  close ur.png ur_want.png 0"
check "a selection limits the conversion (the host masks it)" bash -c "
  $CONVERT -size 120x180 xc:black -size 120x180 xc:white +append -depth 8 -colorspace gray mask.png &&
  $P filter Polar in.png masked.png --do 'click 4; ok' --mask mask.png &&
  $CONVERT in.png -crop 120x180+0+0 +repage l1.png && $CONVERT masked.png -crop 120x180+0+0 +repage l2.png &&
  same_pixels l1.png l2.png && differ in.png masked.png"
check "the dialog's snapshot shows the buttons and the preview" bash -c "
  $P filter Polar in.png o.png --do 'snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -crop 200x200+16+16 -format '%[fx:standard_deviation.r > 0.05]' info:)\" = '1' ]"
check "the about box" bash -c "$P about Polar --do ok"

finish
