#!/usr/bin/env bash
# Pinch through plughost: the dialog driven by scripts, the settings kept
# between runs, and the pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Pinch.main.settings
stored() { [ "$(xxd -p -l 2 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 2 "$SETTINGS"), wanted $1"; return 1; }; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
export -f stored differ same_pixels
export SETTINGS COMPARE CONVERT

# Odd sides: the centre lies on a pixel, so the pinch is mirror-symmetric.
$CONVERT -size 241x181 gradient:red-blue \( -size 241x181 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

check "OK with the defaults stores amount 50 and pinches" bash -c "$P filter Pinch in.png a50.png --do ok && stored 0032 && differ in.png a50.png"
# The slider is linear: 64 pixels either side of its centre (x 314) cover
# -100 ... 100.
while read -r to want name; do
    check "slider: $name" bash -c "$P filter Pinch in.png o.png --do 'drag 314,172 $to,172; ok' && stored $want"
done <<'CASES'
346 0032 32 px right gives 50
301 ffec 13 px left gives -20
378 0064 64 px right gives 100
430 0064 past the right end stays at 100
200 ff9c past the left end stays at -100
CASES
check "typing 101 and OK keeps the dialog open (then Cancel)" bash -c "! $P filter Pinch in.png never.png --do 'type 4 101; ok; ok; cancel' && [ ! -e never.png ] && stored ff9c"
check "Cancel writes nothing and keeps the settings" bash -c "! $P filter Pinch in.png never.png --do cancel && [ ! -e never.png ] && stored ff9c"
check "a typed amount is applied and --no-dialog repeats it" bash -c "$P filter Pinch in.png m70.png --do 'type 4 -70; ok' && stored ffba && $P filter Pinch in.png nd.png --no-dialog && same_pixels nd.png m70.png"
check "amount 0 leaves every pixel in place" bash -c "$P filter Pinch in.png zero.png --do 'type 4 0; ok' && same_pixels zero.png in.png"
for amount in 100 -100; do
    check "amount $amount is mirror-symmetric" bash -c "
      $P filter Pinch in.png p.png --do 'type 4 $amount; ok' --interpolation bilinear &&
      $CONVERT in.png -flop -depth 8 PNG24:flop.png && $P filter Pinch flop.png pf.png --no-dialog --interpolation bilinear &&
      $CONVERT pf.png -flop pff.png && [ \"\$($COMPARE -metric AE -fuzz 1% p.png pff.png null: 2>&1)\" = 0 ]"
done
check "a selection limits the pinch" bash -c "
  $CONVERT -size 120x181 xc:black -size 121x181 xc:white +append -depth 8 -colorspace gray mask.png &&
  $P filter Pinch in.png masked.png --do 'type 4 100; ok' --mask mask.png &&
  $CONVERT in.png -crop 120x181+0+0 +repage l1.png && $CONVERT masked.png -crop 120x181+0+0 +repage l2.png &&
  same_pixels l1.png l2.png && differ in.png masked.png"
check "the dialog's snapshot shows the slider and the diagram" bash -c "
  $P filter Pinch in.png o.png --do 'type 4 50; snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -crop 128x128+250+16 -format '%[fx:minima.r]' info:)\" = '0' ] &&
  [ \"\$($CONVERT dlg.png -crop 9x6+342+169 -format '%[fx:minima.r]' info:)\" = '0' ]"
check "the about box" bash -c "$P about Pinch --do ok"

finish
