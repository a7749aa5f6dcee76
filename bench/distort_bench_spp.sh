#!/usr/bin/env bash
# Spherize, Pinch and Polar Coordinates on a 4096 x 4096 RGB image, whole
# process, each against ImageMagick's nearest equivalent on one thread in
# the same run: -implode (negative to bulge) for Spherize and Pinch,
# -distort Polar / DePolar for the two directions of Polar.
#   bench/distort_bench_spp.sh [BUILD_DIR]   (a Release build with plughost, Spherize, Pinch and Polar)
set -euo pipefail
BUILD=${1:-build-spp-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Spherize Pinch Polar)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
best() { # best of three wall-clock seconds of a command
    local b=999
    for _ in 1 2 3; do
        local s e
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s.%N)
        b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { d = e - s; print (d < b) ? d : b }')
    done
    echo "$b"
}
# name, settings bytes, ImageMagick operation...
run() {
    local name=$1 module=$2 bytes=$3
    shift 3
    printf "$bytes" >"$S/$module.main.settings"
    local bl bc im
    bl=$(best "$P" filter "$module" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bilinear)
    bc=$(best "$P" filter "$module" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bicubic)
    im=$(best /usr/bin/convert -limit thread 1 "$W/in.ppm" "$@" "$W/im.ppm")
    awk -v n="$name" -v op="$*" -v bl="$bl" -v bc="$bc" -v im="$im" 'BEGIN {
        printf "%-22s ours %6.2fs bilinear, %6.2fs bicubic | convert %-22s %6.2fs | %5.1fx, %5.1fx\n",
               n, bl, bc, op, im, im / bl, im / bc }'
}
run "Pinch 50" Pinch '\x00\x32' -implode 0.5
run "Spherize 100" Spherize '\x00\x64\x00\x00\x00\x00\x00\x00' -implode -0.5
run "Spherize 100 horiz." Spherize '\x00\x64\x00\x01\x00\x00\x00\x00' -implode -0.5
run "Polar rect. to polar" Polar '\x00\x00' -distort Polar 0
run "Polar polar to rect." Polar '\x00\x01' -distort DePolar 0
