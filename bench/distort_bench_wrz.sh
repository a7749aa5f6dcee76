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
IM="/usr/bin/convert -limit thread 1"
declare -A peer=(
    [Wave]="$IM $W/in.ppm -wave 20,120 $W/im.ppm"
    [Ripple]="$IM $W/in.ppm $W/map.pgm -compose displace -define compose:args=5x5 -composite $W/im.ppm"
    [ZigZag]="$IM $W/in.ppm -swirl 50 $W/im.ppm"
)
for f in Wave Ripple ZigZag; do
    read -r blw blc < <(best "$P" filter "$f" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bilinear)
    read -r bcw bcc < <(best "$P" filter "$f" "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bicubic)
    # shellcheck disable=SC2086
    read -r imw imc < <(best ${peer[$f]})
    awk -v f="$f" -v blw="$blw" -v blc="$blc" -v bcw="$bcw" -v bcc="$bcc" -v imw="$imw" -v imc="$imc" 'BEGIN {
        printf "%-6s ours %5.2fs (cpu %5.2fs) bilinear, %5.2fs (cpu %5.2fs) bicubic | convert %5.2fs (cpu %5.2fs) | %4.1fx (%4.1fx), %4.1fx (%4.1fx)\n",
               f, blw, blc, bcw, bcc, imw, imc, imw / blw, imc / blc, imw / bcw, imc / bcc }'
done
