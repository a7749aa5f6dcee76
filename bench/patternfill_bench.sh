#!/usr/bin/env bash
# patternfill fills an RGB image from a grey texture made by `plughost
# native`, whole process, against ImageMagick's tiling of the same texture
# on one thread in the same run, on two inputs:
#   a 256 x 256 texture over a 4096 x 4096 plasma,
#   a 100 x 77 texture over a 3001 x 2999 plasma (tiles cut at both edges),
#   the 256 x 256 texture over a 4096 x 4096 grey plasma:
#   convert -limit thread 1 -size WxH tile:tex.pgm -type truecolor out.ppm
#   (out.pgm and no -type for the grey target)
#   bench/patternfill_bench.sh [BUILD_DIR]   (a Release build with plughost and patternfill)
set -euo pipefail
BUILD=${1:-build}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost patternfill)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
# A fresh data folder: the folder-id registry of a much-used account (one
# line for every folder a dialog ever listed) would be read at each run.
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config" XDG_DATA_HOME="$W/data"
RUNS=${RUNS:-3}
source "$(dirname "$0")/bench_lib.sh"

# one NAME WIDTH HEIGHT TEXTURE_WIDTH TEXTURE_HEIGHT [grey]
one() {
    local name=$1 w=$2 h=$3 tw=$4 th=$5 x=ppm type=(-type truecolor) grey=()
    if [ "${6:-}" = grey ]; then x=pgm type=() grey=(-colorspace gray); fi
    /usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize "${w}x${h}!" "${grey[@]}" -depth 8 "$W/in.$x"
    /usr/bin/convert -seed 9 -size "${tw}x${th}" plasma:fractal -colorspace gray -depth 8 "$W/tex.pgm"
    "$P" native "$W/tex.pgm" "$W/tex.8blg"
    # The two outputs must agree before they are timed.
    "$P" filter patternfill "$W/in.$x" "$W/out.$x" --do "file $W/tex.8blg" >/dev/null 2>&1
    /usr/bin/convert -limit thread 1 -size "${w}x${h}" "tile:$W/tex.pgm" "${type[@]}" "$W/im.$x"
    [ "$(/usr/bin/compare -metric AE "$W/out.$x" "$W/im.$x" null: 2>&1)" = 0 ] ||
        { echo "$name: the fill differs from convert's tile" >&2; exit 1; }
    local ow oc iw ic
    read -r ow oc < <(best_wall_cpu "$W/time" "$P" filter patternfill "$W/in.$x" "$W/out.$x" --do "file $W/tex.8blg")
    read -r iw ic < <(best_wall_cpu "$W/time" /usr/bin/convert -limit thread 1 -size "${w}x${h}" "tile:$W/tex.pgm" \
        "${type[@]}" "$W/im.$x")
    awk -v n="$name" -v ow="$ow" -v oc="$oc" -v iw="$iw" -v ic="$ic" 'BEGIN {
        printf "patternfill %-22s ours %5.3fs (cpu %5.3fs) | convert %5.3fs (cpu %5.3fs) | %4.1fx (cpu %4.1fx)\n",
               n, ow, oc, iw, ic, iw / ow, ic / oc }'
}
one "256x256 on 4096x4096" 4096 4096 256 256
one "100x77 on 3001x2999" 3001 2999 100 77
one "256x256 on grey 4096" 4096 4096 256 256 grey
