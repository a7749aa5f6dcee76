#!/usr/bin/env bash
# The lighting filter on a 4096 x 4096 plasma PPM, whole process, against
# ImageMagick's shade on one thread in the same run: (a) the default light
# against `-shade 120x45`, (b) green as texture against a shaded grey copy
# multiplied into the image.
#   bench/lightfx_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and lightfx)
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-3}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost lightfx)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config" XDG_DATA_HOME="$W/data"
source "$(dirname "$0")/bench_lib.sh"
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"

# No stored settings: the default light. With --set, the declared settings
# and the default light; bumpChannel 2 is the green plane.
flat=$(best "$P" filter lightfx "$W/in.ppm" "$W/out.ppm" --no-dialog)
bump=$(best "$P" filter lightfx "$W/in.ppm" "$W/out.ppm" --set bumpChannel=2)
im_flat=$(best /usr/bin/convert -limit thread 1 "$W/in.ppm" -shade 120x45 "$W/im.ppm")
im_bump=$(best /usr/bin/convert -limit thread 1 "$W/in.ppm" \( +clone -colorspace gray -shade 120x45 \) \
    -compose multiply -composite "$W/im.ppm")
echo "plughost filter lightfx (default light): ${flat}s; convert -shade: ${im_flat}s"
echo "plughost filter lightfx (green as texture): ${bump}s; convert shade and multiply: ${im_bump}s"
awk -v a="$flat" -v b="$bump" -v ia="$im_flat" -v ib="$im_bump" \
    'BEGIN { printf "speed-up: %.2fx (default light, goal 4), %.2fx (texture, goal 2)\n", ia / a, ib / b }'
