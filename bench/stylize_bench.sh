#!/usr/bin/env bash
# The stylize filters on a 4096 x 4096 RGB plasma, whole process (read,
# filter, write), each beside ImageMagick's plain copy of the same picture
# on one thread in the same run (no tool has these effects):
#   convert -limit thread 1 in.ppm out.ppm
# Best of RUNS, wall clock and CPU (user + system), with the ratios.
#   bench/stylize_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and the stylize filters)
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-${RUNS:-3}}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Extrude)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"

source "$(dirname "$0")/bench_lib.sh"
best() { best_wall_cpu "$W/time" "$@"; }
read -r cw cc < <(best /usr/bin/convert -limit thread 1 "$W/in.ppm" "$W/copy.ppm")
line() { # name, wall, cpu
    awk -v n="$1" -v w="$2" -v c="$3" -v cw="$cw" -v cc="$cc" 'BEGIN {
        printf "%-34s %5.2fs (cpu %5.2fs) %6.1f Mpixel/s | convert copy %5.2fs (cpu %5.2fs) | copy / ours %4.2fx (cpu %4.2fx)\n",
               n, w, c, 4096 * 4096 / w / 1e6, cw, cc, cw / w, cc / c }'
}

# Extrude at its defaults: blocks of size 30, depth 30, random levels
# (seed 1), no solid faces, no mask.
bench_extrude() {
    printf '\x00\x1e\x00\x1e\x00\x00\x01\x00\x00\x00' >"$S/Extrude.main.settings"
    local w c
    read -r w c < <(best "$P" filter Extrude "$W/in.ppm" "$W/out.ppm" --no-dialog --seed 1)
    line "Extrude (30, 30, blocks, random)" "$w" "$c"
}

bench_extrude
