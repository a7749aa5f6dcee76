#!/usr/bin/env bash
# Shear through plughost: the curve editor driven by scripts (inserting,
# picking up, dragging out and resetting points, the 50-point alert, both
# modes), the settings kept between runs, and the pixels judged against
# ImageMagick's affine shear and against the input.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Shear.main.settings
PY=/usr/bin/python3
# The editor (item 7) spans h 212..339, v 16..143 in the dialog: editor
# column c, row r is the point (212 + c, 16 + r).
at() { echo "$((212 + $1)),$((16 + $2))"; }
# curve: "edge count row0:shift0 row1:shift1 ..." of the stored record
# (shifts in whole editor pixels).
curve() {
    $PY - "$SETTINGS" <<'PYEOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
edge, n, first, last = struct.unpack('>4h', b[:8])
shifts = struct.unpack('>50i', b[8:208])
rows = struct.unpack('>50i', b[208:408])
print(edge, n, ' '.join('%d:%g' % (rows[i], shifts[i] / 65536) for i in range(n)))
PYEOF
}
has_curve() { local got; got=$(curve); [ "$got" = "$1" ] || { echo "curve: $got, not $1"; return 1; }; }
# store EDGE "row:shift ...": writes a record with these points.
store() {
    mkdir -p "$(dirname "$SETTINGS")"
    $PY - "$SETTINGS" "$1" "$2" <<'PYEOF'
import struct, sys
pts = [tuple(int(v) for v in p.split(':')) for p in sys.argv[3].split()]
n = len(pts)
shifts = [p[1] * 65536 for p in pts] + [0] * (50 - n)
rows = [p[0] for p in pts] + [0] * (50 - n)
open(sys.argv[1], 'wb').write(struct.pack('>4h50i50i', int(sys.argv[2]), n, 0, n - 1, *shifts, *rows))
PYEOF
}
run() { $P filter Shear in.png out.png --do "$1"; }
differ() { ! same_pixels "$1" "$2"; }

$CONVERT -seed 3 -size 96x64 plasma:fractal -resize 192x128\! -depth 8 PNG24:in.png

check "OK with the defaults stores them" run ok
check "... two points at rows 1 and 128, unshifted, wrapping" has_curve "0 2 1:0 128:0"
check "... and leaves every pixel in place" same_pixels out.png in.png
check "the edge button" run "click 6; ok"
check "... sets edge mode" has_curve "1 2 1:0 128:0"
check "the wrap button" run "click 5; ok"
check "... sets wrap mode" has_curve "0 2 1:0 128:0"

# Clicks: beside every point a new one goes in at the click; within 4 rows
# of a point (however far to its side) that point is taken.
check "a click away from the points inserts one" run "click $(at 84 64); ok"
check "... at the click's row and column" has_curve "0 3 1:0 64:20 128:0"
check "... and the rows move" differ out.png in.png
check "a drag 3 rows below a point, far to its side, moves that point" run "drag $(at 120 67) $(at 40 90); ok"
check "... within its neighbours' rows" has_curve "0 3 1:0 90:-24 128:0"
check "a point dragged out sideways is removed" run "drag $(at 60 88) $(at 220 88); ok"
check "... leaving the end points" has_curve "0 2 1:0 128:0"
check "a new point dragged out at once is removed too" run "drag $(at 64 40) $(at -20 40); ok"
check "... and nothing is left of it" has_curve "0 2 1:0 128:0"
check "the first point moves only sideways, to row 0" run "drag $(at 64 4) $(at 100 30); ok"
check "... and is not removed beyond the box" has_curve "0 2 0:36 128:0"
check "the last point stops at the box's edge" run "drag $(at 64 126) $(at -60 100); ok"
check "... and keeps row 128" has_curve "0 2 0:36 128:-64"
check "a new point stops 5 rows from its neighbours" run "drag $(at 64 64) $(at 80 125); ok"
check "... on row 123" has_curve "0 3 0:36 123:16 128:-64"
check "reset keeps the mode and restores the points" run "click 6; click 8; ok"
check "... the defaults, edge mode" has_curve "1 2 1:0 128:0"

# At 50 points a click beside them is refused with an alert; nothing changes.
store 0 "$(for r in $(seq 1 49); do printf '%d:0 ' "$r"; done) 128:10"
cp "$SETTINGS" full.settings
check "a 51st point brings the alert, dismissed by its OK" run "click $(at 64 100); snapshot alert.png; ok; ok"
check "... the alert was up" bash -c "[ \$($CONVERT alert.png -format '%w' info:) = 340 ]"
check "... and the record is as it was" cmp "$SETTINGS" full.settings

# Stored records the filter cannot use run on the defaults.
store 0 "1:0 200:30"
check "a stored row of 200 runs as the defaults" $P filter Shear in.png bad.png --no-dialog
check "... leaving the picture unchanged" same_pixels bad.png in.png

# Both modes on one curve; --no-dialog repeats the dialog's run.
store 0 "1:-30 64:20 128:40"
check "wrap mode through the dialog" run ok
cp out.png wrap.png
check "--no-dialog repeats it" $P filter Shear in.png again.png --no-dialog
check "... exactly" same_pixels again.png wrap.png
check "edge mode" run "click 6; ok"
check "... takes the edge columns instead of wrapping" differ out.png wrap.png
check "... and agrees with wrap mode where no row wraps" bash -c "
  [ \$($CONVERT out.png wrap.png -compose difference -composite -crop 40x128+76+0 -format '%[fx:maxima]' info:) = 0 ]"

check "Cancel reports the cancellation" fails_with "Shear was cancelled" $P filter Shear in.png never.png --do cancel
check "... and writes nothing" test ! -e never.png
check "the dialog's snapshot shows the curve and the preview" bash -c "$P filter Shear in.png o.png --do 'snapshot dlg.png; ok' &&
  [ \$($CONVERT dlg.png -crop 160x128+16+16 -format '%[fx:standard_deviation>0.05]' info:) = 1 ] &&
  [ \$($CONVERT dlg.png -crop 128x128+212+16 -format '%[fx:mean<0.995]' info:) = 1 ]"

# Against ImageMagick: the straight line from 0 to 32 editor pixels on
# 256 rows moves row y right by y / 4, as the affine map x + y / 4 with
# tiled edges does.
$CONVERT -seed 5 -size 64x64 plasma:fractal -blur 0x2 -resize 256x256\! -depth 8 PNG24:smooth.png
store 0 "1:0 128:32"
check "a linear curve" $P filter Shear smooth.png lin.png --no-dialog
$CONVERT smooth.png -virtual-pixel tile -filter point -interpolate nearest-neighbor \
    -distort AffineProjection 1,0,0.25,1,0,0 -depth 8 PNG24:im_point.png
$CONVERT smooth.png -virtual-pixel tile -distort AffineProjection 1,0,0.25,1,0,0 -depth 8 PNG24:im.png
check "... equals ImageMagick's point-sampled affine shear on the whole-pixel rows" $PY -c "
import numpy as np; from PIL import Image
a = np.asarray(Image.open('lin.png')).astype(int); b = np.asarray(Image.open('im_point.png')).astype(int)
assert a.shape == b.shape and (a[::4] == b[::4]).all()"
check "... and stays close to its filtered one on every row" bash -c "
  [ \$($COMPARE -metric PSNR lin.png im.png null: 2>&1 | cut -d. -f1) -ge 30 ]"

finish
