#!/usr/bin/env bash
# Wind through plughost: every method and direction on a photo-like image,
# flat images unchanged, the seed, and the dialog scripted: the preview
# redrawn on a click, the check boxes coupled, OK and Cancel.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Wind.main.settings
record() { local got; got=$(xxd -p "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -seed 5 -size 160x120 plasma:fractal -depth 8 PNG24:in.png
$CONVERT -size 64x20 xc:'rgb(90,160,30)' -depth 8 PNG24:flat.png

for method in wind blast stagger; do
    for direction in left right; do
        check "$method to the $direction streaks the image" bash -c "
          $P filter Wind in.png $method-$direction.png --set method=$method --set direction=$direction --seed 2 &&
          ! $(declare -f same_pixels); COMPARE=$COMPARE; ! same_pixels $method-$direction.png in.png"
        check "... and leaves a flat image alone" bash -c "
          $P filter Wind flat.png f.png --set method=$method --set direction=$direction &&
          $(declare -f same_pixels); COMPARE=$COMPARE; same_pixels f.png flat.png"
    done
done
check "the same seed gives the same streaks" bash -c "$P filter Wind in.png s1.png --no-dialog --seed 9 && $P filter Wind in.png s2.png --no-dialog --seed 9"
check "... the same pixels" same_pixels s1.png s2.png
check "another seed gives others" $P filter Wind in.png s3.png --no-dialog --seed 10
check "... other pixels" differ s1.png s3.png

# The dialog. Each click on a method or a direction draws the preview
# again, with fresh streaks.
check "blast to the right from the dialog" $P filter Wind in.png d.png --seed 4 \
    --do "snapshot p0.png; click 9; snapshot p1.png; click 16; snapshot p2.png; ok"
check "... stored" record 000900010001000100010010
check "... the preview changed on each click" bash -c "
  $(declare -f same_pixels); COMPARE=$COMPARE; ! same_pixels p0.png p1.png && ! same_pixels p1.png p2.png"
check "... the run is blast to the right" bash -c "
  $P filter Wind in.png d2.png --seed 4 --set method=blast --set direction=right &&
  $(declare -f differ same_pixels); COMPARE=$COMPARE; differ d2.png in.png"
# Check boxes: 11 sets or clears 12 to 14; clearing one clears 11; all
# three on set 11 again.
while IFS='|' read -r steps want; do
    check "check boxes: $steps" $P filter Wind in.png c.png --do "$steps; ok"
    check "... stored $want" record "$want"
done <<'CASES'
click 13|000900000001000000010010
click 12|000900000000000000010010
click 12; click 13|000900010001000100010010
click 11|000900000000000000000010
click 11|000900010001000100010010
CASES
check "Return is OK" $P filter Wind in.png k.png --do "click 8; click 15; key return"
check "... stored" record 00080001000100010001000f
for how in "key escape" "key cmd-period" "cancel"; do
    check "$how cancels with result 1, writes nothing, keeps the settings" bash -c "
      out=\$($P filter Wind in.png never.png --do 'click 10; click 12; $how' 2>&1); status=\$?
      [ \$status -ne 0 ] && [ ! -e never.png ] && grep -q 'cancelled' <<<\"\$out\""
    check "... unchanged" record 00080001000100010001000f
done
check "an abort before the first row cancels" bash -c "! $P filter Wind in.png never.png --no-dialog --abort-at 1 && [ ! -e never.png ]"
check "settings lists the fields" bash -c "$P settings Wind | grep -q stagger && $P settings Wind | grep -q option3"
check "the about box opens and closes" $P about Wind --do ok

finish
