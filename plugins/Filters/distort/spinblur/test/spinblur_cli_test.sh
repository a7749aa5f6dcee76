#!/usr/bin/env bash
# spinblur through plughost: the dialog driven by scripts (buttons, field,
# slider, the centre dragged in the diagram), the diagram drawn through the
# host's vector port and without it, the settings kept between runs, and the
# pixels judged against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
FIXTURES=$(cd "$(dirname "$0")/fixtures" && pwd)
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/spinblur.main.settings
record_is() { [ "$(xxd -p "$SETTINGS")" = "$1" ]; }
field_is() { [ "$(xxd -p -s "$1" -l 2 "$SETTINGS")" = "$2" ]; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
defs="$(declare -f record_is field_is same_pixels differ); SETTINGS=$SETTINGS COMPARE=$COMPARE"

$CONVERT -size 240x180 gradient:red-blue \( -size 240x180 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

# Items (dialog coordinates): the slider 16..166 across at v 40, the diagram
# box 194..322 across and 40..168 down; the centre is the mouse less 2.
check "OK with the defaults stores the default record" bash -c "$P filter spinblur in.png d.png --do ok && $defs; record_is 000a000000000001003f003f"
check "the default spin changed the picture" bash -c "$defs; differ in.png d.png"
check "zoom, amount 30, best, the centre dragged" bash -c "
  $P filter spinblur in.png z.png --do 'click 5; type 6 30; click 12; drag 250,100 296,62; ok' &&
  $defs; record_is 001e00000001000200640014"
check "draft and spin" bash -c "$P filter spinblur in.png o.png --do 'click 7; click 4; ok' && $defs; record_is 001e00000000000000640014"
check "good" bash -c "$P filter spinblur in.png o.png --do 'click 11; ok' && $defs; field_is 6 0001"
check "the slider at left + 74 gives 50" bash -c "$P filter spinblur in.png o.png --do 'drag 40,44 90,44; ok' && $defs; field_is 0 0032"
check "the slider at left + 10 or less gives 1" bash -c "$P filter spinblur in.png o.png --do 'drag 60,44 20,44; ok' && $defs; field_is 0 0001"
check "the slider past left + 138 gives 100" bash -c "$P filter spinblur in.png o.png --do 'drag 60,44 200,44; ok' && $defs; field_is 0 0064"
check "the centre dragged past the box stops at 127, 127" bash -c "$P filter spinblur in.png o.png --do 'drag 250,100 400,250; ok' && $defs; field_is 8 007f && field_is 10 007f"
check "... and at 0, 0" bash -c "$P filter spinblur in.png o.png --do 'drag 250,100 100,5; ok' && $defs; field_is 8 0000 && field_is 10 0000"
check "a click in the box puts the centre there" bash -c "$P filter spinblur in.png o.png --do 'click 260,90; ok' && $defs; field_is 8 0040 && field_is 10 0030"
for n in 0 101; do
    check "typing $n keeps the dialog open at OK (then Cancel)" bash -c "
      ! $P filter spinblur in.png never.png --do 'type 6 $n; ok; ok; cancel' && [ ! -e never.png ] && $defs; field_is 0 0064"
done
check "Cancel writes nothing and keeps the settings" bash -c "! $P filter spinblur in.png never.png --do cancel && [ ! -e never.png ] && $defs; record_is 006400000000000100400030"
check "typing 1 to 100 applies at once: slider and diagram as dragged to 45" bash -c "
  $P filter spinblur in.png t.png --do 'type 6 45; snapshot typed.png; cancel';
  $P filter spinblur in.png t.png --do 'drag 60,44 84,44; snapshot dragged.png; cancel';
  $P filter spinblur in.png t.png --do 'snapshot before.png; cancel';
  for f in typed dragged before; do $CONVERT \$f.png -crop 150x20+16+40 +repage \${f}-s.png && $CONVERT \$f.png -crop 128x128+194+40 +repage \${f}-d.png; done;
  $defs; same_pixels typed-s.png dragged-s.png && same_pixels typed-d.png dragged-d.png && differ typed-s.png before-s.png && differ typed-d.png before-d.png"

check "the about box opens and OK closes it" bash -c "$P about spinblur --do 'snapshot about.png; ok' && [ -s about.png ]"

# Repeatability and the settings kept.
check "two runs give the same pixels" bash -c "
  $P filter spinblur in.png r1.png --set method=spin --set amount=40 && $P filter spinblur in.png r2.png --no-dialog && cmp r1.png r2.png"
check "--set leaves the record as used" bash -c "$defs; field_is 0 0028"
check "flat colour is unchanged, spin and zoom" bash -c "
  $CONVERT -size 90x70 xc:'rgb(255,255,255)' -depth 8 PNG24:white.png && $CONVERT -size 90x70 xc:'rgb(12,200,99)' -depth 8 PNG24:flat.png &&
  for m in spin zoom; do for f in white flat; do
    $P filter spinblur \$f.png o.png --set method=\$m --set amount=100 --set quality=best && $defs; same_pixels \$f.png o.png || exit 1
  done; done"

# A selection: unselected pixels keep their bytes in both methods.
$CONVERT -size 120x180 xc:black -size 120x180 xc:white +append -depth 8 -colorspace gray mask.png
for m in spin zoom; do
    check "$m: the unselected half is unchanged, the selected half blurred" bash -c "
      $P filter spinblur in.png m.png --mask mask.png --set method=$m --set amount=50 &&
      $CONVERT in.png -crop 120x180+0+0 +repage l1.png && $CONVERT m.png -crop 120x180+0+0 +repage l2.png &&
      $CONVERT in.png -crop 120x180+120+0 +repage r1.png && $CONVERT m.png -crop 120x180+120+0 +repage r2.png &&
      $defs; same_pixels l1.png l2.png && differ r1.png r2.png"
done

# The diagram, through the vector port and through plain lines: both draw
# the same pixels, those of the reference images (amount 60, centre 74, 38).
for port in vector plain; do
    if [ $port = plain ]; then env=RIDEDU_NO_VECTOR_PORT=1; else env=LG_UNUSED=1; fi
    check "$port: the spin diagram" bash -c "
      env $env $P filter spinblur in.png o.png --do 'click 4; type 6 60; drag 250,100 270,80; snapshot ${port}s.png; cancel';
      $CONVERT ${port}s.png -crop 128x128+194+40 +repage ${port}sc.png && $defs; same_pixels ${port}sc.png $FIXTURES/diagram-spin.png"
    check "$port: the zoom diagram" bash -c "
      env $env $P filter spinblur in.png o.png --do 'click 5; type 6 60; drag 250,100 270,80; snapshot ${port}z.png; cancel';
      $CONVERT ${port}z.png -crop 128x128+194+40 +repage ${port}zc.png && $defs; same_pixels ${port}zc.png $FIXTURES/diagram-zoom.png"
done

finish
