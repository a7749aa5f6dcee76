#!/usr/bin/env bash
# The halftone screen through plughost: the dialog's fields stored, Cancel,
# repeated runs on the stored settings, a damaged record, and the screen's
# geometry measured by a Fourier transform of the output.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/halftone.main.settings
record_is() { [ "$(xxd -p -l 10 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 10 "$SETTINGS"), wanted $1"; return 1; }; }
SCREEN="$PY $HERE/halftone_screen.py"

$CONVERT -size 200x150 gradient:white-navy -depth 8 PNG24:in.png
$CONVERT -size 600x600 xc:'gray(50%)' -depth 8 PNG24:grey.png
$CONVERT -size 600x600 xc:'rgb(128,255,96)' -depth 8 PNG24:rgb.png

check "radius 12 and angle 0 from the dialog" bash -c "$P filter halftone in.png h1.png --do 'type 6 12; type 13 0; ok'"
check "  ... stored" record_is 000c000000a2005a002d
check "a radius of 3 becomes 4 and the dialog stays open" bash -c "$P filter halftone in.png h2.png --do 'type 6 3; ok; ok'"
check "  ... stored" record_is 0004000000a2005a002d
check "the defaults button puts the angles back" bash -c "$P filter halftone in.png h3.png --do 'type 6 8; click 4; key return'"
check "  ... stored" record_is 0008006c00a2005a002d
check "Cancel writes nothing and keeps the settings" \
    bash -c "! $P filter halftone in.png never.png --do 'type 6 50; key escape' && [ ! -e never.png ]"
check "  ... still radius 8" record_is 0008006c00a2005a002d
check "--no-dialog runs the stored settings again" bash -c "$P filter halftone in.png n1.png --no-dialog && cmp -s <($CONVERT h3.png rgb:-) <($CONVERT n1.png rgb:-)"
check "a --set out of range is refused" bash -c "! $P filter halftone in.png never.png --set maxRadius=0 2>/dev/null && [ ! -e never.png ]"
check "a stored radius of 0 runs on the defaults" bash -c "
  printf '\x00\x00\x00\x11\x00\x00\x00\x00\x00\x00' >'$SETTINGS' &&
  $P filter halftone in.png z.png --no-dialog && cmp -s <($CONVERT h3.png rgb:-) <($CONVERT z.png rgb:-)"

# The screen's geometry: the period is maxRadius x sqrt 2, the angle the
# plane's own, modulo 90 degrees.
for a in 0 45 108; do
    check "grey at angle $a: the screen's angle and period" bash -c "
      $P filter halftone grey.png g$a.png --set maxRadius=8 --set angle1=$a && $SCREEN g$a.png 0 $a 11.3137"
done
check "radius 5 at angle 30: period 7.07" bash -c "
  $P filter halftone grey.png g5.png --set maxRadius=5 --set angle1=30 && $SCREEN g5.png 0 30 7.0711"
check "RGB: each plane takes its own angle" bash -c "
  $P filter halftone rgb.png c.png --set maxRadius=8 --set angle1=15 --set angle2=60 --set angle3=108 &&
  $SCREEN c.png 0 15 11.3137 && $SCREEN c.png 2 108 11.3137"
check "  ... and the white plane stays white" bash -c "
  [ \"\$($CONVERT c.png -channel G -separate -format '%[fx:minima*255]' info:)\" = 255 ]"
# Where the dialog's frame lies on the screen (below the menu bar).
frame() { $CONVERT "$1" -crop 1024x748+0+20 +repage -format '%@' info:; }
check "a press in the title bar drags the dialog, one in its content does not" bash -c "
  $P filter halftone in.png never.png --do 'snapshot f0.png screen; drag 150,-8 250,92; snapshot f1.png screen;
    drag 50,50 0,0; snapshot f2.png screen; cancel' 2>/dev/null
  $(declare -f frame); CONVERT=$CONVERT
  read -r w h x y < <(frame f0.png | tr 'x+' '  ')
  [ \"\$(frame f1.png)\" = \"\${w}x\${h}+\$((x + 100))+\$((y + 100))\" ] && [ \"\$(frame f2.png)\" = \"\$(frame f1.png)\" ]"
check "the about box opens and closes" $P about halftone --do ok

finish
