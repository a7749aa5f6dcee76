#!/usr/bin/env bash
# spinblur on a 4096 x 4096 RGB plasma, whole process: spin at amount 10,
# good quality, against ImageMagick's rotational blur of 10 degrees on one
# thread in the same run; then best quality and zoom at amount 10, in
# Mpixel/s of the whole process. Wall and user + system CPU time, best of
# RUNS (default 3).
#   bench/spinblur_bench.sh [BUILD_DIR]   (a Release build with plughost and spinblur)
set -euo pipefail
BUILD=${1:-build}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost spinblur)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
# The settings record: amount, padding, method, quality, centre h, centre v.
record() { printf "\\x00\\x$1\\x00\\x00\\x00\\x$2\\x00\\x$3\\x00\\x3f\\x00\\x3f" >"$S/spinblur.main.settings"; }

RUNS=${RUNS:-3}
source "$(dirname "$0")/bench_lib.sh"
best() { best_wall_cpu "$W/time" "$@"; }
run() { best "$P" filter spinblur "$W/in.ppm" "$W/out.ppm" --no-dialog; }
record 0a 00 01
read -r spw spc < <(run)
record 0a 00 02
read -r bsw bsc < <(run)
record 0a 01 01
read -r zgw zgc < <(run)
read -r imw imc < <(best /usr/bin/convert -limit thread 1 "$W/in.ppm" -rotational-blur 10 "$W/im.ppm")
awk -v spw="$spw" -v spc="$spc" -v bsw="$bsw" -v bsc="$bsc" -v zgw="$zgw" -v zgc="$zgc" -v imw="$imw" -v imc="$imc" 'BEGIN {
    mp = 4096 * 4096 / 1e6
    printf "spin 10, good:  %6.2fs (cpu %6.2fs)  %5.1f Mpixel/s\n", spw, spc, mp / spw
    printf "spin 10, best:  %6.2fs (cpu %6.2fs)  %5.1f Mpixel/s\n", bsw, bsc, mp / bsw
    printf "zoom 10, good:  %6.2fs (cpu %6.2fs)  %5.1f Mpixel/s\n", zgw, zgc, mp / zgw
    printf "convert -rotational-blur 10 (one thread): %6.2fs (cpu %6.2fs)\n", imw, imc
    printf "ImageMagick / ours, spin good: %.1fx wall, %.1fx cpu\n", imw / spw, imc / spc }'
