#!/usr/bin/env bash
# Every command reads and writes every format the build knows, and filters
# take a document in a mode they can work on. ImageMagick, netpbm and
# Python's imaging library judge the pixels; `plughost open` is the
# reference for what every command must read alike.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_FORMAT_PLUGINS:?}:${PLUGHOST_TEST_PLUGINS:?}
PY=/usr/bin/python3
export -f same_pixels
export COMPARE P

# Probe's stored settings: SCENARIO and OPTION, 64-pixel tiles, no dialog
# (0 inverts every plane; 3 with option 0 copies plane 0 onto itself, so
# the run changes nothing).
byte() { printf "\\$(printf %03o "$1")"; }
probe() {
    mkdir -p "$XDG_CONFIG_HOME/plughost/settings"
    {
        for b in 0 "$1" 0 64 0 64 0 "$2" 0 2 0 0; do byte "$b"; done
        head -c 64 /dev/zero
    } >"$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings"
}
export -f byte probe
# The largest difference of any sample between two images.
max_diff() {
    $PY - "$1" "$2" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(p).convert("RGB"), dtype=int) for p in sys.argv[1:3])
print(int(abs(a - b).max()) if a.shape == b.shape else 999)
PYEOF
}
tupltype() { sed -n 's/^TUPLTYPE //p' "$1" | head -1; }
export -f max_diff tupltype
export PY LAB_ORACLE=$(dirname "$0")/lab_oracle.py

$CONVERT -size 64x48 gradient:red-blue -depth 8 PNG24:rgb.png
$CONVERT -size 64x48 xc: -sparse-color bilinear '0,0 yellow 63,0 blue 0,47 green 63,47 white' -depth 8 \
    -colors 64 PNG8:pal.png
$CONVERT pal.png PNG24:pal-rgb.png
$CONVERT rgb.png -colorspace Gray -depth 8 -define png:color-type=0 grey.png
$CONVERT -size 64x48 pattern:checkerboard -monochrome bits.pbm
$CONVERT pal.png in.gif
$CONVERT rgb.png in.pcx
$CONVERT rgb.png -depth 8 in.pam
cjpeg -quality 90 <"$($CONVERT rgb.png rgb.ppm && echo rgb.ppm)" >in.jpg
$P save rgb.png in.pxr 2>/dev/null

# One table: every reader through filter, as open reads it.
for input in in.gif in.pcx in.pxr in.jpg in.pam; do
    check "filter reads $input as open does" bash -c "
      probe 0 0 && $P open $input ref-$input.png && $CONVERT ref-$input.png -negate want-$input.png &&
      $P filter Probe $input out-$input.png --no-dialog && same_pixels out-$input.png want-$input.png"
done
# Writers by OUT's extension, each judged by a reader of its own.
probe 0 0
$CONVERT rgb.png -negate neg.png
check "filter writes PCX by extension" bash -c "
  $P filter Probe rgb.png out.pcx --no-dialog && pcxtoppm out.pcx >pcx.ppm && same_pixels pcx.ppm neg.png"
check "filter writes Pixar by extension" bash -c "
  $P filter Probe rgb.png out.pxr --no-dialog && $P open out.pxr pxr.png && same_pixels pxr.png neg.png"
check "filter writes JPEG by extension" bash -c "
  $P filter Probe rgb.png out.jpg --no-dialog && djpeg out.jpg >jpg.ppm && [ \$(max_diff jpg.ppm neg.png) -le 24 ]"
check "filter writes GIF from an indexed result" bash -c "
  probe 3 0 && $P filter Probe pal.png out.gif --keep-mode --no-dialog && same_pixels out.gif pal.png"
check "--format names the writer whatever the extension" bash -c "
  probe 3 0 && $P filter Probe rgb.png out.img --format PCX --no-dialog && pcxtoppm out.img >img.ppm &&
  same_pixels img.ppm rgb.png"
check "a write the module refuses names the modes it takes and leaves no file" bash -c "
  probe 3 0 && ! $P filter Probe rgb.png refused.gif --mode cmyk --no-dialog 2>err.txt &&
  grep -qF \"GIF writes bitmap, greyscale and indexed images, not CMYK ones; '--mode rgb' converts it first\" err.txt &&
  ! ls refused.gif .plughost-* 2>/dev/null | grep -q ."
check "an RGB result goes to GIF with its colours reduced" bash -c "
  probe 3 0 && $P filter Probe rgb.png reduced.gif --no-dialog && [ \"\$(/usr/bin/identify -format '%k' reduced.gif)\" -le 256 ]"
check "an extension nobody writes lists the module ones" fails_with "or one a format module writes: .pcx" \
    "$P" filter Probe rgb.png out.xyz --no-dialog
check "export reads a GIF" bash -c "
  $P export gifexport in.gif --do 'file exported.gif; ok' && same_pixels exported.gif pal.png"
check "acquire writes a module format" bash -c "
  $P acquire AcquireExportProbe acquired.pcx --do 'type 4 0; ok' && $P open acquired.pcx acquired.png"
check "list shows each format's extensions" bash -c "
  $P list | grep -q '^Pixar *format .*\.pxr \.pic; writes greyscale and RGB' && $P list | grep -q '^gifformat .*\.gif;'"

# A filter works on RGB for indexed input and on grey for a bitmap, unless
# asked otherwise.
for module in Twirl Wave ZigZag Spherize Pinch Ripple Polar; do
    check "$module: a palette PNG filters as the same picture in RGB" bash -c "
      $P filter $module pal.png p-$module.png --seed 5 --do ok 2>err-$module.txt &&
      $P filter $module pal-rgb.png r-$module.png --seed 5 --do ok && cmp p-$module.png r-$module.png &&
      ! grep . err-$module.txt"
done
channels() { od -A n -t u1 -j 40 -N 2 "$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings" | awk '{print $1 * 256 + $2}'; }
export -f channels
check "-v tells the conversion" bash -c "
  probe 3 0 && $P filter Probe pal.png conv.pam --no-dialog -v 2>err.txt &&
  grep -qF \"'pal.png' is indexed; Probe runs on it as RGB\" err.txt && [ \$(channels) -eq 3 ] &&
  [ \"\$(tupltype conv.pam)\" = RGB ]"
check "--keep-mode hands an indexed document over as it is" bash -c "
  probe 3 0 && $P filter Probe pal.png kept.png --keep-mode --no-dialog && [ \$(channels) -eq 1 ] &&
  same_pixels kept.png pal.png"
check "a bitmap is filtered as grey" bash -c "
  probe 0 0 && $P filter Probe bits.pbm bits.pam --no-dialog && [ \"\$(tupltype bits.pam)\" = GRAYSCALE ] &&
  $CONVERT bits.pbm -negate bits-neg.png && same_pixels bits.pam bits-neg.png"
check "--keep-mode keeps a bitmap" bash -c "
  probe 3 0 && $P filter Probe bits.pbm kept.pam --keep-mode --no-dialog && [ \"\$(tupltype kept.pam)\" = BLACKANDWHITE ]"
$CONVERT -size 64x48 gradient:white-black -colorspace Gray -depth 8 -colors 16 mask-grey.png
$CONVERT mask-grey.png -type Palette PNG8:mask-pal.png
$CONVERT mask-grey.png -type TrueColor PNG24:mask-rgb.png
check "a mask is its grey, whatever mode its file holds" bash -c "
  probe 0 0 && [ \"\$($PY -c 'from PIL import Image; print(Image.open(\"mask-pal.png\").mode)')\" = P ] &&
  $P filter Probe rgb.png m-grey.png --mask mask-grey.png --no-dialog &&
  $P filter Probe rgb.png m-pal.png --mask mask-pal.png --no-dialog &&
  $P filter Probe rgb.png m-rgb.png --mask mask-rgb.png --no-dialog &&
  cmp m-grey.png m-pal.png && cmp m-grey.png m-rgb.png && ! cmp -s m-grey.png neg.png"
check "--mode and --keep-mode exclude each other" fails_with "cannot be combined" \
    "$P" filter Probe rgb.png x.png --mode grey --keep-mode
check "--mode takes four names" fails_with "--mode: expected grey, rgb, cmyk or lab, not 'hsl'" \
    "$P" filter Probe rgb.png x.png --mode hsl

# --mode round trips through a filter that changes nothing: each leg keeps
# the mode it ran in.
roundtrip() { # input, mode there, tuple type there, mode back, allowed difference
    probe 3 0 && $P filter Probe "$1" there.pam --mode "$2" --no-dialog && [ "$(tupltype there.pam)" = "$3" ] &&
        $P filter Probe there.pam back.png --mode "$4" --no-dialog && [ "$(max_diff back.png "$1")" -le "$5" ]
}
export -f roundtrip
check "--mode rgb and back to grey: exact" roundtrip grey.png rgb RGB grey 0
check "--mode grey on grey and RGB on RGB: exact" bash -c "roundtrip grey.png grey GRAYSCALE grey 0 && roundtrip rgb.png rgb RGB rgb 0"
check "--mode cmyk and back to RGB: exact" roundtrip pal-rgb.png cmyk CMYK rgb 0
# 8-bit Lab is coarse: a saturated colour may come back 20 levels away, so
# both legs are held to the formulas themselves, computed independently.
check "--mode lab and back to RGB: the formulas' values, to their rounding" bash -c "
  roundtrip pal-rgb.png lab LAB rgb 255 && read lab back < <($PY $LAB_ORACLE pal-rgb.png there.pam back.png) &&
  [ \$lab -le 1 ] && [ \$back -le 1 ]"

finish
