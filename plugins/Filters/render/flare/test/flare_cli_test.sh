#!/usr/bin/env bash
# The flare filter through plughost: the dialog driven by scripts (lens
# buttons, brightness field and slider, crosshair by drag and arrows, the
# precise-position dialog), the settings kept between runs, headless runs.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/flare.main.settings
PY=/usr/bin/python3
# The stored record as "centerX centerY brightness lensType".
record() { $PY -c "import struct,sys; print(*struct.unpack('>ffhh', open(sys.argv[1],'rb').read()))" "$SETTINGS"; }
record_is() { [ "$(record)" = "$1" ] || { echo "record: $(record), wanted $1"; return 1; }; }
differ() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" != "0" ]; }
brighter_or_same() { # every channel of $2 at least that of $1
    $PY - "$1" "$2" <<'EOF'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB'), dtype=int)
b = np.asarray(Image.open(sys.argv[2]).convert('RGB'), dtype=int)
sys.exit(0 if (b >= a).all() and (b > a).any() else 1)
EOF
}
export -f record record_is differ brighter_or_same same_pixels
export SETTINGS PY COMPARE

$CONVERT -size 240x180 gradient:navy-black -depth 8 PNG24:in.png          # fits the preview at rate 1
$CONVERT -size 1000x800 gradient:gray20-black -depth 8 PNG24:big.png      # a proxy at rate 4

check "defaults: OK stores centre 0.4, brightness 100, zoom" bash -c "$P filter flare in.png d.png --do ok && record_is '0.4000000059604645 0.4000000059604645 100 0'"
check "the flare only brightens" brighter_or_same in.png d.png
check "lens buttons" bash -c "$P filter flare in.png o.png --do 'click 12; ok' && record_is '0.4000000059604645 0.4000000059604645 100 1' &&
  $P filter flare in.png o.png --do 'click 14; ok' && record_is '0.4000000059604645 0.4000000059604645 100 3'"
check "a typed brightness: the first OK re-renders, the second closes" bash -c "
  $P filter flare in.png t.png --do 'click 11; type 7 150; ok; ok' && record_is '0.4000000059604645 0.4000000059604645 150 0'"
check "one OK after typing leaves the dialog open" bash -c "! $P filter flare in.png never.png --do 'type 7 220; ok' && [ ! -e never.png ] && record_is '0.4000000059604645 0.4000000059604645 150 0'"
check "a number out of range is refused by OK" bash -c "! $P filter flare in.png never.png --do 'type 7 400; ok; ok' && [ ! -e never.png ]"
# The slider (item 9) starts at x 168: left + 64 gives 64 * 290 / 128 - 10 = 135.
check "slider drag to left + 64 gives 135" bash -c "$P filter flare in.png s.png --do 'drag 200,240 232,240; ok' && record_is '0.4000000059604645 0.4000000059604645 135 0'"
check "slider past both ends stays in 10..300" bash -c "
  $P filter flare in.png s.png --do 'drag 200,240 470,240; ok' && record_is '0.4000000059604645 0.4000000059604645 300 0' &&
  $P filter flare in.png s.png --do 'drag 200,240 100,240; ok' && record_is '0.4000000059604645 0.4000000059604645 10 0'"
# The 240 x 180 proxy is centred in item 4 (16,16)-(316,216): at (46, 26).
check "a drag in the preview places the centre" bash -c "
  $P filter flare in.png c.png --do 'type 7 100; ok; drag 100,100 166,71; ok' && record_is '0.5 0.25 100 0'"
check "a drag far outside stops at width + 1 and 0" bash -c "
  $P filter flare in.png c.png --do 'drag 100,100 600,-50; ok' && record_is '$($PY -c "import struct; print(struct.unpack('>f', struct.pack('>f', 241/240))[0])") 0.0 100 0'"
rights=$(printf 'key right; %.0s' $(seq 1 160))
ups=$(printf 'key up; %.0s' $(seq 1 80))
check "the arrows stop at width + 1 and at 0" bash -c "
  $P filter flare in.png a.png --do '$rights $ups ok' && record_is '$($PY -c "import struct; print(struct.unpack('>f', struct.pack('>f', 241/240))[0])") 0.0 100 0'"
check "one arrow moves one proxy pixel" bash -c "
  $P filter flare in.png a.png --do 'click 4; key left; key down; ok' && record_is '$($PY -c "import struct; f=lambda v: struct.unpack('>f', struct.pack('>f', v))[0]; print(f(119/240), f(91/180))") 100 0'"
check "precise: typed pixels become fractions" bash -c "
  $P filter flare big.png p.png --do 'click 4 option; type 5 412.5; type 6 300; ok; ok' && record_is '0.4124999940395355 0.375 100 0'"
check "precise: -5 and 5000 show 0.00 and the limit, then store 0 and 1" bash -c "
  $P filter flare big.png p.png --do 'click 4 option; type 5 -5; type 6 5000; ok; snapshot precise.png; ok; ok' && record_is '0.0 1.0 100 0'"
check "precise: Cancel keeps the centre" bash -c "
  $P filter flare big.png p.png --do 'click 4 option; type 5 10; cancel; ok' && record_is '0.0 1.0 100 0'"
check "Cancel writes nothing and keeps the settings" bash -c "! $P filter flare in.png never.png --do 'click 13; cancel' && [ ! -e never.png ] && record_is '0.0 1.0 100 0'"
check "Escape cancels" bash -c "! $P filter flare in.png never.png --do 'key escape' && [ ! -e never.png ]"
check "Return accepts" bash -c "$P filter flare in.png r.png --do 'click 13; key return' && record_is '0.0 1.0 100 2'"

# Headless: the stored settings, --set, and the defaults when none are stored.
check "--no-dialog repeats the last settings" bash -c "
  $P filter flare in.png nd.png --no-dialog && $P filter flare in.png r2.png --do ok && same_pixels nd.png r2.png"
check "the dialog leaves no trace in the final image (lens 3, dithered)" bash -c "
  $P filter flare in.png x1.png --seed 5 --do 'click 14; type 7 180; ok; key left; key right; click 4; ok' &&
  $P filter flare in.png x2.png --seed 5 --no-dialog && same_pixels x1.png x2.png && differ in.png x1.png"
check "--set picks lens and brightness" bash -c "
  $P filter flare in.png set.png --set lensType=panorama --set brightness=60 && record_is '0.5 0.5 60 1'"
check "defaults when nothing is stored" bash -c "
  rm -f '$SETTINGS' && $P filter flare in.png def.png --no-dialog && same_pixels def.png d.png"
check "a damaged record is read safely" bash -c "
  $PY -c \"import struct; open('$SETTINGS','wb').write(struct.pack('>IIhh', 0x7FC00000, 0x7FC00000, 32767, 9))\" &&
  $P filter flare in.png dmg.png --no-dialog && $P filter flare in.png ref.png --set brightness=300 --set lensType=zoom &&
  same_pixels dmg.png ref.png"
check "grey images are refused" fails_with "mode" $P filter flare in.png g.png --mode grey --no-dialog
check "a big image through the proxy renders at full size" bash -c "
  $P filter flare big.png bigout.png --do 'click 11; ok' && [ \"\$($CONVERT bigout.png -format '%w %h' info:)\" = '1000 800' ] &&
  brighter_or_same big.png bigout.png"

# The snapshot: the crosshair is drawn in XOR over the white core of the
# hot spot at (46 + 96, 26 + 72).
check "a snapshot shows the crosshair" bash -c "
  $P filter flare in.png o.png --do 'click 11; type 7 100; ok; snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -format '%[fx:p{142,97}.r*255]' info:)\" = '0' ] &&
  [ \"\$($CONVERT dlg.png -format '%[fx:p{142,99}.g*255]' info:)\" = '0' ] &&
  [ \"\$($CONVERT dlg.png -format '%[fx:p{141,97}.r*255>200]' info:)\" = '1' ]"

finish
