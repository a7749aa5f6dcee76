#!/usr/bin/env bash
# Shear on a 4096 x 4096 RGB image, whole process (wrap mode, a straight
# line from shift 0 to 32 editor pixels: the bottom row moves 1024 pixels),
# against ImageMagick's affine shear on one thread and netpbm's pnmshear
# in the same run.
#   bench/shear_bench.sh [BUILD_DIR]     (a Release build with plughost and Shear)
set -euo pipefail
BUILD=${1:-build-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Shear)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
RUNS=3
source "$(dirname "$0")/bench_lib.sh"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
# Shear's settings record: wrap mode, two points (rows 1 and 128, shifts 0
# and 32 editor pixels), the other 48 entries zero.
mkdir -p "$XDG_CONFIG_HOME/plughost/settings"
/usr/bin/python3 -c "
import struct, sys
sys.stdout.buffer.write(struct.pack('>4h50i50i', 0, 2, 0, 1, 0, 32 * 65536, *([0] * 48), 1, 128, *([0] * 48)))
" >"$XDG_CONFIG_HOME/plughost/settings/Shear.main.settings"
ours=$(best "$P" filter Shear "$W/in.ppm" "$W/out.ppm" --no-dialog)
echo "plughost filter Shear: ${ours}s"
im=$(best /usr/bin/convert -limit thread 1 "$W/in.ppm" -virtual-pixel tile -distort AffineProjection 1,0,0.25,1,0,0 "$W/im.ppm")
echo "convert -distort AffineProjection (one thread): ${im}s"
pnm=$(best sh -c "pnmshear 14 '$W/in.ppm' >'$W/pnm.ppm'")
echo "pnmshear 14: ${pnm}s"
awk -v im="$im" -v pnm="$pnm" -v o="$ours" \
    'BEGIN { printf "%.1fx faster than ImageMagick; %.2fx the time of pnmshear\n", im / o, o / pnm }'
