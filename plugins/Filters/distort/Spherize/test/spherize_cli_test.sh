#!/usr/bin/env bash
# Spherize through plughost: the dialog driven by scripts, the settings kept
# between runs, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Spherize.main.settings
# Amount and mode, 4 bytes in hex.
stored() { [ "$(xxd -p -l 4 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 4 "$SETTINGS"), wanted $1"; return 1; }; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
export -f stored differ same_pixels
export SETTINGS COMPARE CONVERT

# Odd sides: the centre lies on a pixel, so the sphere is mirror-symmetric
# left to right. (Not quite top to bottom: the shorter side is stretched
# to the longer, and radii are truncated to whole quarter pixels.)
$CONVERT -size 241x181 gradient:red-blue \( -size 241x181 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png
# Pictures that one direction cannot change: rows of one colour each, and
# columns of one colour each.
$CONVERT -size 181x241 gradient:red-blue -rotate 90 -depth 8 PNG24:columns.png
$CONVERT -size 241x181 gradient:red-blue -depth 8 PNG24:rows.png

check "OK with the defaults stores amount 100, normal, and bulges" bash -c "$P filter Spherize in.png a.png --do ok && stored 00640000 && differ in.png a.png"
# The slider is linear: 64 pixels either side of its centre (x 314) cover
# -100 ... 100.
while read -r to want name; do
    check "slider: $name" bash -c "$P filter Spherize in.png o.png --do 'drag 314,172 $to,172; ok' && stored $want"
done <<'CASES'
346 00320000 32 px right gives 50
301 ffec0000 13 px left gives -20
430 00640000 past the right end stays at 100
200 ff9c0000 past the left end stays at -100
CASES
check "typing -101 and OK keeps the dialog open (then Cancel)" bash -c "! $P filter Spherize in.png never.png --do 'type 4 -101; ok; ok; cancel' && [ ! -e never.png ] && stored ff9c0000"
check "the mode buttons are stored" bash -c "$P filter Spherize in.png o.png --do 'click 11; ok' && stored ff9c0001 && $P filter Spherize in.png o.png --do 'click 12; ok' && stored ff9c0002 && $P filter Spherize in.png o.png --do 'click 10; ok' && stored ff9c0000"
check "a typed amount is applied and --no-dialog repeats it" bash -c "$P filter Spherize in.png m60.png --do 'type 4 -60; click 11; ok' && stored ffc40001 && $P filter Spherize in.png nd.png --no-dialog && same_pixels nd.png m60.png"
for mode in 10 11 12; do
    check "amount 0 leaves every pixel in place (button $mode)" bash -c "$P filter Spherize in.png zero.png --do 'type 4 0; click $mode; ok' && same_pixels zero.png in.png"
done
check "horizontal only keeps rows of one colour" bash -c "$P filter Spherize rows.png h.png --do 'type 4 100; click 11; ok' && same_pixels h.png rows.png && $P filter Spherize columns.png hc.png --no-dialog && differ hc.png columns.png"
check "vertical only keeps columns of one colour" bash -c "$P filter Spherize columns.png v.png --do 'type 4 -100; click 12; ok' && same_pixels v.png columns.png && $P filter Spherize rows.png vr.png --no-dialog && differ vr.png rows.png"
for amount in 100 -100; do
    check "amount $amount is mirror-symmetric" bash -c "
      $P filter Spherize in.png p.png --do 'type 4 $amount; click 10; ok' --interpolation bilinear &&
      $CONVERT in.png -flop -depth 8 PNG24:flip.png && $P filter Spherize flip.png pf.png --no-dialog --interpolation bilinear &&
      $CONVERT pf.png -flop pff.png && [ \"\$($COMPARE -metric AE -fuzz 1% p.png pff.png null: 2>&1)\" = 0 ]"
done
check "a selection limits the sphere" bash -c "
  $CONVERT -size 120x181 xc:black -size 121x181 xc:white +append -depth 8 -colorspace gray mask.png &&
  $P filter Spherize in.png masked.png --do 'type 4 100; click 10; ok' --mask mask.png &&
  $CONVERT in.png -crop 120x181+0+0 +repage l1.png && $CONVERT masked.png -crop 120x181+0+0 +repage l2.png &&
  same_pixels l1.png l2.png && differ in.png masked.png"
check "the dialog's snapshot shows the slider and the diagram" bash -c "
  $P filter Spherize in.png o.png --do 'type 4 50; snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -crop 128x128+250+16 -format '%[fx:minima.r]' info:)\" = '0' ] &&
  [ \"\$($CONVERT dlg.png -crop 9x6+342+169 -format '%[fx:minima.r]' info:)\" = '0' ]"
check "the about box" bash -c "$P about Spherize --do ok"

finish
