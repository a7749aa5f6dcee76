#!/usr/bin/env bash
# The halftone screen at its defaults (radius 8; angles 108, 162, 90) on a
# 4096 x 4096 RGB image, whole process (read, filter, write), against
# ImageMagick's 8 x 8 ordered dither on one thread in the same run.
#   bench/halftone_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and halftone)
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-3}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost halftone)" >&2; exit 1; }
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bench_lib.sh"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
OURS=("$P" filter halftone "$W/in.ppm" "$W/out.ppm" --set maxRadius=8)
IM=(/usr/bin/convert -limit thread 1 "$W/in.ppm" -ordered-dither h8x8o "$W/im.ppm")
read -r ours oursc < <(best_wall_cpu "$W/time" "${OURS[@]}")
read -r im imc < <(best_wall_cpu "$W/time" "${IM[@]}")
echo "plughost filter halftone (defaults): ${ours}s wall, ${oursc}s CPU"
echo "convert -ordered-dither h8x8o (one thread): ${im}s wall, ${imc}s CPU"
awk -v a="$im" -v b="$ours" -v ac="$imc" -v bc="$oursc" \
    'BEGIN { printf "ImageMagick / ours: %.2fx wall, %.2fx CPU\n", a / b, ac / bc }'
