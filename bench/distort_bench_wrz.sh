#!/usr/bin/env bash
# Wave, Ripple and ZigZag on a 4096 x 4096 RGB image, whole process, each
# against ImageMagick's nearest operation on one thread in the same run:
#   Wave   - convert -wave 20,120 (one sine wave; Wave sums five)
#   Ripple - a displacement-map composite (-compose displace) with a map
#            of the image's size, made before the timing
#   ZigZag - convert -swirl 50 (no radial ripple exists there; swirl is the
#            nearest per-pixel radial mapping)
#   bench/distort_bench_wrz.sh [BUILD_DIR]   (a Release build with plughost, Wave, Ripple, ZigZag)
set -euo pipefail
BUILD=${1:-build-wrz-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Wave Ripple ZigZag)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
/usr/bin/convert -seed 9 -size 512x512 plasma:fractal -colorspace gray -resize 4096x4096\! -depth 8 "$W/map.pgm"
# The settings records, defaults each (Wave with a fixed seed).
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
{
    printf '\x00\x05\x03\xe8\x00\x64\x00\x64\x00\x05\x00\x23\x00\x0a\x00\x78'
    head -c 32 /dev/zero
    printf '\x00\x01\x00\x01\x00\x00\x30\x39'
} >"$S/Wave.main.settings"
printf '\x00\x64\x03\xe9\x00\x00\x00\x00\x00\x00\x00\x00' >"$S/Ripple.main.settings"
{ printf '\x00\x0a\x00\x05\x00\x02'; head -c 46 /dev/zero; } >"$S/ZigZag.main.settings"

best() { # best of three wall-clock seconds of a command
    local b=999
    for _ in 1 2 3; do
        local s e
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        e=$(date +%s.%N)
        b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { d = e - s; print (d < b) ? d : b }')
    done
    echo "$b"
}
IM="/usr/bin/convert -limit thread 1"
declare -A peer=(
    [Wave]="$IM $W/in.ppm -wave 20,120 $W/im.ppm"
    [Ripple]="$IM $W/in.ppm $W/map.pgm -compose displace -define compose:args=5x5 -composite $W/im.ppm"
    [ZigZag]="$IM $W/in.ppm -swirl 50 $W/im.ppm"
)
for f in Wave Ripple ZigZag; do
    bl=$(best "$P" filter "$f" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bilinear)
    bc=$(best "$P" filter "$f" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bicubic)
    # shellcheck disable=SC2086
    im=$(best ${peer[$f]})
    echo "plughost filter $f: ${bl}s (bilinear), ${bc}s (bicubic); ImageMagick, one thread: ${im}s"
    awk -v f="$f" -v im="$im" -v a="$bl" -v b="$bc" \
        'BEGIN { printf "  %s speed-up: %.2fx (bilinear), %.2fx (bicubic)\n", f, im / a, im / b }'
done
