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
# Best of $RUNS runs (3 by default) of a command: "WALL CPU" in seconds, the
# shortest wall-clock time and the shortest user + system time (the latter
# steadier on a machine shared with other work).
RUNS=${RUNS:-3}
best() {
    local b=999 c=999
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -o "$W/time" -f '%e %U %S' "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        read -r b c < <(awk -v b="$b" -v c="$c" '{ u = $2 + $3;
            printf "%s %s\n", ($1 < b) ? $1 : b, (u < c) ? u : c }' "$W/time")
    done
    echo "$b $c"
}
# name, settings bytes, ImageMagick operation...
run() {
    local name=$1 module=$2 bytes=$3
    shift 3
    printf "$bytes" >"$S/$module.main.settings"
    local blw blc bcw bcc imw imc
    read -r blw blc < <(best "$P" filter "$module" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bilinear)
    read -r bcw bcc < <(best "$P" filter "$module" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bicubic)
    read -r imw imc < <(best /usr/bin/convert -limit thread 1 "$W/in.ppm" "$@" "$W/im.ppm")
    awk -v n="$name" -v op="$*" -v blw="$blw" -v blc="$blc" -v bcw="$bcw" -v bcc="$bcc" -v imw="$imw" -v imc="$imc" 'BEGIN {
        printf "%-22s ours %5.2fs (cpu %5.2fs) bilinear, %5.2fs (cpu %5.2fs) bicubic | convert %-22s %5.2fs (cpu %5.2fs) | %4.1fx (%4.1fx), %4.1fx (%4.1fx)\n",
               n, blw, blc, bcw, bcc, op, imw, imc, imw / blw, imc / blc, imw / bcw, imc / bcc }'
}
run "Pinch 50" Pinch '\x00\x32' -implode 0.5
run "Spherize 100" Spherize '\x00\x64\x00\x00\x00\x00\x00\x00' -implode -0.5
run "Spherize 100 horiz." Spherize '\x00\x64\x00\x01\x00\x00\x00\x00' -implode -0.5
run "Polar rect. to polar" Polar '\x00\x00' -distort Polar 0
run "Polar polar to rect." Polar '\x00\x01' -distort DePolar 0
