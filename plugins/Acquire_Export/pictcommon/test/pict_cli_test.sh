#!/usr/bin/env bash
# smoothpict and pictload through plughost: peers' pictures (netpbm's
# ppmtopict, ImageMagick) acquired exactly at their own size, smoothpict's
# scaling and grey against a numpy model, pictload's browser on a fork
# holding several pictures, and the alerts of empty or missing pictures.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
REZC=${REZC:?}
PY=/usr/bin/python3
command -v ppmtopict >/dev/null || { echo "SKIP: ppmtopict is not installed"; exit 77; }

# pal.ppm: 30 x 20 of 40 colours (ppmtopict keeps at most 256); rgb.ppm:
# 30 x 20 of any colours, and big.ppm 300 x 200 for the strips.
$PY - <<'PYEOF'
import numpy as np
from PIL import Image
rng = np.random.default_rng(3)
pal = (rng.random((40, 3)) * 255).astype(np.uint8)
Image.fromarray(pal[rng.integers(0, 40, (20, 30))]).save("pal.ppm")
Image.fromarray((rng.random((20, 30, 3)) * 255).astype(np.uint8)).save("rgb.ppm")
y, x = np.mgrid[0:200, 0:300]
Image.fromarray(np.dstack([x % 256, y, (x + y) % 256]).astype(np.uint8)).save("big.ppm")
PYEOF
ppmtopict pal.ppm >pal.pict 2>/dev/null
$CONVERT rgb.ppm rgb.pict
$CONVERT big.ppm big.pict
$CONVERT -size 64x20 plasma:fractal w64.ppm 2>/dev/null
$CONVERT w64.ppm w64.pict
# Ten bytes or fewer after the 512-byte header.
head -c 520 pal.pict >short.pict

# compare OUT MODEL: MODEL is a numpy expression of src (the source image,
# int array h x w x 3) that OUT must equal.
model() {
    $PY - "$@" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
out, src_name, expr = sys.argv[1:4]
src = np.asarray(Image.open(src_name)).astype(int)
got = np.asarray(Image.open(out)).astype(int)
want = eval(expr)
if got.shape != want.shape or (got != want).any():
    print("differs:", got.shape, want.shape, "max", np.abs(got - want).max() if got.shape == want.shape else "-")
    sys.exit(1)
PYEOF
}
smooth() { rm -f "$1"; "$P" acquire smoothpict "$1" --do "$2"; }

check "smoothpict: ppmtopict at its size" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o1.ppm 'file pal.pict; ok' && model o1.ppm pal.ppm src"
check "smoothpict: ImageMagick at its size" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o2.ppm 'file rgb.pict; ok' && model o2.ppm rgb.ppm src"
check "smoothpict: twice the size doubles each pixel" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o3.ppm 'file rgb.pict; type 4 60; ok' && model o3.ppm rgb.ppm 'src.repeat(2, 0).repeat(2, 1)'"
check "smoothpict: half the size is the rounded 2 x 2 means" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o4.ppm 'file rgb.pict; type 4 15; ok' && model o4.ppm rgb.ppm '(src.reshape(10, 2, 15, 2, 3).sum((1, 3)) + 2) // 4'"
check "smoothpict: grey is (3R + 6G + B) / 10" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o5.pgm 'file rgb.pict; click 11; ok' && model o5.pgm rgb.ppm '(3 * src[..., 0] + 6 * src[..., 1] + src[..., 2]) // 10'"
check "smoothpict: ImageMagick's 64 pixels wide (byte counts on 256-byte rows)" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o2b.ppm 'file w64.pict; ok' && model o2b.ppm w64.ppm src"
check "smoothpict: 600 x 400 in strips" bash -c "$(declare -f smooth model); P=$P PY=$PY; smooth o6.ppm 'file big.pict; type 4 600; ok' && model o6.ppm big.ppm 'src.repeat(2, 0).repeat(2, 1)'"
check "smoothpict: 600 x 400 comes in 13 bands, the end on the 14th continue" bash -c "$(declare -f smooth); P=$P; rm -f o6b.ppm; \"$P\" acquire smoothpict o6b.ppm -v --do 'file big.pict; type 4 600; ok' | tr '\\n' ' ' | grep -q 'in 13 band(s) 14 continue call(s)'"
check "smoothpict: width 150 keeps the proportions" bash -c "$(declare -f smooth); P=$P; smooth o6c.ppm 'file big.pict; type 4 150; ok' && $PY -c \"from PIL import Image; assert Image.open('o6c.ppm').size == (150, 100)\""
check "smoothpict: width 0 gives 1" bash -c "$(declare -f smooth); P=$P; smooth o7.ppm 'file rgb.pict; type 4 0; ok' && $PY -c \"from PIL import Image; assert Image.open('o7.ppm').size == (1, 1)\""
check "smoothpict: a picture under 10 bytes gives alert 16007" fails_with "alert 16007" "$P" acquire smoothpict o8.ppm --do "file short.pict"
check "smoothpict: nothing written after the alert" test ! -e o8.ppm
check "smoothpict: cancel writes nothing" fails_with "" "$P" acquire smoothpict o9.ppm --do "file rgb.pict; cancel"

# A file whose resource fork holds both peers' pictures; one with an empty
# frame; the host application itself.
printf "resource 'PICT' 128\n  include \"pal.pict\" skip 512\nend\nresource 'PICT' 129\n  include \"rgb.pict\" skip 512\nend\n" >two.r
touch two one empty app plain
"$REZC" --appledouble -o ._two two.r
printf "resource 'PICT' 128\n  include \"rgb.pict\" skip 512\nend\n" >one.r
"$REZC" --appledouble -o ._one one.r
printf "resource 'PICT' 128\n  hex \"000A 0000 0000 0000 0014 1101 FF\"\nend\n" >empty.r
"$REZC" --appledouble -o ._empty empty.r
"$REZC" --appledouble --type APPL --creator 8BIM -o ._app one.r
# 200 x 100 of red: the preview box (114 x 128) shows it 114 x 57, centred
# from top to bottom inside its outline.
$CONVERT -size 200x100 xc:'#FF0000' wide.ppm
$CONVERT wide.ppm wide.pict
printf "resource 'PICT' 128\n  include \"wide.pict\" skip 512\nend\n" >wide.r
touch wide
"$REZC" --appledouble -o ._wide wide.r
load() { rm -f "$1"; "$P" acquire pictload "$1" --do "$2"; }
check "pictload: a 200 x 100 picture previews at 114 x 57, centred" bash -c "rm -f snap.png; \"$P\" acquire pictload l11.ppm --do 'file wide; snapshot snap.png; ok' && $PY - <<'PYEOF'
import numpy as np
from PIL import Image
a = np.asarray(Image.open('snap.png').convert('RGB')).astype(int)
red = (a[..., 0] == 255) & (a[..., 1] == 0) & (a[..., 2] == 0)
ys, xs = np.nonzero(red)
assert ys.max() - ys.min() + 1 == 57 and xs.max() - xs.min() + 1 == 114, (ys.min(), ys.max(), xs.min(), xs.max())
col = a[:, xs.min() - 1].sum(axis=1) == 0   # the outline, left of the picture
top = ys.min()
while col[top - 1]: top -= 1
bottom = ys.max()
while col[bottom + 1]: bottom += 1
above, below = ys.min() - top - 1, bottom - ys.max() - 1
assert abs(above - below) <= 1, (above, below)
PYEOF"
check "pictload: the first picture" bash -c "$(declare -f load model); P=$P PY=$PY; load l1.ppm 'file two; ok' && model l1.ppm pal.ppm src"
check "pictload: the second picture" bash -c "$(declare -f load model); P=$P PY=$PY; load l2.ppm 'file two; type 4 2; click 8; ok' && model l2.ppm rgb.ppm src"
check "pictload: 7 of 2 shows the last" bash -c "$(declare -f load model); P=$P PY=$PY; load l3.ppm 'file two; type 4 7; click 8; ok' && model l3.ppm rgb.ppm src"
check "pictload: 7 of 2 beeps" bash -c "\"$P\" acquire pictload l3b.ppm -v --do 'file two; type 4 7; click 8; ok' | grep -Eq '; [1-9][0-9]* beep'"
check "pictload: 2 of 2 does not beep" bash -c "\"$P\" acquire pictload l3c.ppm -v --do 'file two; type 4 2; click 8; ok' | grep -q '; 0 beep(s)'"
check "pictload: browsing with the arrows" bash -c "$(declare -f load model); P=$P PY=$PY; load l4.ppm 'file two; click 10; click 10; click 9; click 10; ok' && model l4.ppm rgb.ppm src"
check "pictload: one picture" bash -c "$(declare -f load model); P=$P PY=$PY; load l5.ppm 'file one; ok' && model l5.ppm rgb.ppm src"
check "pictload: 40000 is refused, the dialog stays" bash -c "$(declare -f load model); P=$P PY=$PY; load l6.ppm 'file two; type 4 40000; ok; type 4 1; ok' && model l6.ppm pal.ppm src"
check "pictload: no pictures gives alert 16005" fails_with "alert 16005" "$P" acquire pictload l7.ppm --do "file plain"
check "pictload: an empty frame gives alert 16010" fails_with "alert 16010" "$P" acquire pictload l8.ppm --do "file empty; ok"
check "pictload: the application asks first" fails_with "alert 16009" "$P" acquire pictload l9.ppm --do "file app"
check "pictload: Cancel in alert 16009 stops" fails_with "" "$P" acquire pictload l9.ppm --do "file app; ok"
check "pictload: the application, going on" bash -c "$(declare -f load model); P=$P PY=$PY; load l10.ppm 'file app; click 2; ok' && model l10.ppm rgb.ppm src"

# Stopped by the user (the abort poll answering as Ctrl-C does): result 1,
# which the host takes as cancelled, and no file. smoothpict is stopped
# between its strips, pictload before it hands its picture over.
stopped() { # module out poll steps
    local out
    out=$("$P" acquire "$1" "$2" --abort-at "$3" --do "$4" 2>&1)
    local rc=$?
    [ $rc = 1 ] || { echo "exit status $rc: $out"; return 1; }
    grep -q "was cancelled" <<<"$out" || { echo "message was: $out"; return 1; }
    [ ! -e "$2" ] || { echo "$2 was written"; return 1; }
}
check "pictload: stopped, gives 1 and writes nothing" stopped pictload l12.ppm 1 "file two; ok"
check "smoothpict: stopped before the first strip" stopped smoothpict o10.ppm 1 "file big.pict; type 4 600; ok"
check "smoothpict: stopped after some strips" stopped smoothpict o11.ppm 6 "file big.pict; type 4 600; ok"
finish
