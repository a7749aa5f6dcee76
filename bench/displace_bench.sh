#!/usr/bin/env bash
# Displace on a 4096 x 4096 RGB image with a 4096 x 4096 grey map made by
# `plughost native`, whole process, stretch mode at scale 10 (moves up to
# 12.8 pixels), against ImageMagick's displacement composite with the same
# largest move on one thread in the same run:
#   convert -limit thread 1 in.ppm map.pgm -compose displace -define compose:args=12.8x12.8 -composite out.ppm
#   bench/displace_bench.sh [BUILD_DIR]   (a Release build with plughost and Displace)
set -euo pipefail
BUILD=${1:-build-displace-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Displace)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# A photo-like source and a smooth map: plasma fields with fixed seeds, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
/usr/bin/convert -seed 9 -size 512x512 plasma:fractal -colorspace gray -resize 4096x4096\! -depth 8 "$W/map.pgm"
"$P" native "$W/map.pgm" "$W/map.8blg"
# Stretch, scales 10 and 10, edge pixels repeated (ImageMagick's default edge).
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
printf '\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00\x0a\x00\x01\x00\x00' >"$S/Displace.main.settings"

RUNS=${RUNS:-3}
source "$(dirname "$0")/bench_lib.sh"
best() { best_wall_cpu "$W/time" "$@"; }
read -r blw blc < <(best "$P" filter Displace "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bilinear \
    --do "file $W/map.8blg")
read -r bcw bcc < <(best "$P" filter Displace "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation bicubic \
    --do "file $W/map.8blg")
read -r imw imc < <(best /usr/bin/convert -limit thread 1 "$W/in.ppm" "$W/map.pgm" -compose displace \
    -define compose:args=12.8x12.8 -composite "$W/im.ppm")
awk -v blw="$blw" -v blc="$blc" -v bcw="$bcw" -v bcc="$bcc" -v imw="$imw" -v imc="$imc" 'BEGIN {
    printf "Displace ours %5.2fs (cpu %5.2fs) bilinear, %5.2fs (cpu %5.2fs) bicubic | convert %5.2fs (cpu %5.2fs) | %4.1fx (%4.1fx), %4.1fx (%4.1fx)\n",
           blw, blc, bcw, bcc, imw, imc, imw / blw, imc / blc, imw / bcw, imc / bcc }'
