#!/usr/bin/env bash
# The lighting filter on a 4096 x 4096 plasma PPM, whole process, against
# ImageMagick's shade on one thread in the same run: (a) the default light
# against `-shade 120x45`, (b) green as texture against a shaded grey copy
# multiplied into the image.
#   bench/lightfx_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and lightfx)
# Prints the best wall time and the least CPU time (user + system, the
# fairer figure on a busy machine) of RUNS runs of each side.
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-3}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost lightfx)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config" XDG_DATA_HOME="$W/data"
source "$(dirname "$0")/bench_lib.sh"
cpu() { # command...: the least CPU time (user + system) of RUNS runs, in seconds
    local best=999999 t TIMEFORMAT='%3U %3S'
    for _ in $(seq "$RUNS"); do
        t=$( { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')
        best=$(echo "if ($t < $best) $t else $best" | bc -l)
    done
    printf '%.2f' "$best"
}
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"

# No stored settings: the default light. With --set, the declared settings
# and the default light; bumpChannel 2 is the green plane, and is stored:
# the default light's runs forget it first.
flat() { rm -rf "$W/config" "$W/data"; "$P" filter lightfx "$W/in.ppm" "$W/out.ppm" --no-dialog; }
bump() { "$P" filter lightfx "$W/in.ppm" "$W/out.ppm" --set bumpChannel=2; }
im_flat() { /usr/bin/convert -limit thread 1 "$W/in.ppm" -shade 120x45 "$W/im.ppm"; }
im_bump() {
    /usr/bin/convert -limit thread 1 "$W/in.ppm" \( +clone -colorspace gray -shade 120x45 \) \
        -compose multiply -composite "$W/im.ppm"
}
for how in best cpu; do
    a=$($how flat) b=$($how bump) ia=$($how im_flat) ib=$($how im_bump)
    echo "$how: plughost filter lightfx ${a}s (default light), ${b}s (green as texture);" \
        "convert ${ia}s (-shade), ${ib}s (shade and multiply)"
    awk -v a="$a" -v b="$b" -v ia="$ia" -v ib="$ib" -v how="$how" \
        'BEGIN { printf "%s speed-up: %.2fx (default light, goal 4), %.2fx (texture, goal 2)\n", how, ia / a, ib / b }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
