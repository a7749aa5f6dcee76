#!/usr/bin/env bash
# patternfill fills a 4096 x 4096 RGB image from a 256 x 256 grey texture
# made by `plughost native`, whole process, against ImageMagick's tiling of
# the same texture on one thread in the same run:
#   convert -limit thread 1 -size 4096x4096 tile:tex.pgm -type truecolor out.ppm
#   bench/patternfill_bench.sh [BUILD_DIR]   (a Release build with plughost and patternfill)
set -euo pipefail
BUILD=${1:-build}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost patternfill)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
/usr/bin/convert -seed 9 -size 256x256 plasma:fractal -colorspace gray -depth 8 "$W/tex.pgm"
"$P" native "$W/tex.pgm" "$W/tex.8blg"
# The two outputs must agree before they are timed.
"$P" filter patternfill "$W/in.ppm" "$W/out.ppm" --do "file $W/tex.8blg" >/dev/null 2>&1
/usr/bin/convert -limit thread 1 -size 4096x4096 "tile:$W/tex.pgm" -type truecolor "$W/im.ppm"
[ "$(/usr/bin/compare -metric AE "$W/out.ppm" "$W/im.ppm" null: 2>&1)" = 0 ] ||
    { echo "the fill differs from convert's tile" >&2; exit 1; }

RUNS=${RUNS:-3}
source "$(dirname "$0")/bench_lib.sh"
read -r ow oc < <(best_wall_cpu "$W/time" "$P" filter patternfill "$W/in.ppm" "$W/out.ppm" --do "file $W/tex.8blg")
read -r iw ic < <(best_wall_cpu "$W/time" /usr/bin/convert -limit thread 1 -size 4096x4096 "tile:$W/tex.pgm" \
    -type truecolor "$W/im.ppm")
awk -v ow="$ow" -v oc="$oc" -v iw="$iw" -v ic="$ic" 'BEGIN {
    printf "patternfill ours %5.3fs (cpu %5.3fs) | convert %5.3fs (cpu %5.3fs) | %4.1fx (cpu %4.1fx)\n",
           ow, oc, iw, ic, iw / ow, ic / oc }'
