#!/usr/bin/env bash
# The stylize filters on a 4096 x 4096 RGB plasma, whole process (read,
# filter, write), each against its peer run by ImageMagick on one thread in
# the same run. Best wall time and best CPU time (user + system) of RUNS
# runs each; the ratios are peer / ours.
#   bench/stylize_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and the stylize filters)
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-3}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Tiles Solarize Extrude De-Interlace Wind)" >&2; exit 1; }
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bench_lib.sh"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
S="$XDG_CONFIG_HOME/plughost/settings"
mkdir -p "$S"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
IM=(/usr/bin/convert -limit thread 1)

# compare NAME PEER_NAME GOAL -- OURS... -- PEER...: one line with both
# times and the ratios.
compare() {
    local name=$1 peer=$2 goal=$3
    shift 4
    local ours=() theirs=()
    while [ "$1" != -- ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local ow oc pw pc
    read -r ow oc < <(best_wall_cpu "$W/time" "${ours[@]}")
    read -r pw pc < <(best_wall_cpu "$W/time" "${theirs[@]}")
    awk -v n="$name" -v p="$peer" -v g="$goal" -v ow="$ow" -v oc="$oc" -v pw="$pw" -v pc="$pc" 'BEGIN {
        printf "%-22s %5.2fs (cpu %5.2fs) | %-20s %5.2fs (cpu %5.2fs) | %4.1fx (cpu %4.1fx), goal %s\n",
               n, ow, oc, p, pw, pc, pw / ow, pc / oc, g }'
}

bench_solarize() {
    # No settings, no dialog.
    compare Solarize "convert -solarize" 4x -- "$P" filter Solarize "$W/in.ppm" "$W/out.ppm" \
        -- "${IM[@]}" "$W/in.ppm" -solarize 50% "$W/im.ppm"
}

bench_tiles() {
    # The defaults: 10 tiles, offset 10 %, background ground.
    printf '\x00\x0a\x00\x0a\x00\x0a' >"$S/Tiles.main.settings"
    compare "Tiles (defaults)" "convert copy" 2x -- "$P" filter Tiles "$W/in.ppm" "$W/out.ppm" --no-dialog --seed 1 \
        -- "${IM[@]}" "$W/in.ppm" "$W/im.ppm"
}

bench_extrude() {
    # The defaults: blocks of size 30, depth 30, random levels (seed 1), no
    # solid faces, no mask. No tool has this effect: the yardstick is the
    # plain copy, and the goal no slower than it.
    printf '\x00\x1e\x00\x1e\x00\x00\x01\x00\x00\x00' >"$S/Extrude.main.settings"
    compare "Extrude (defaults)" "convert copy" 1x -- "$P" filter Extrude "$W/in.ppm" "$W/out.ppm" --no-dialog --seed 1 \
        -- "${IM[@]}" "$W/in.ppm" "$W/im.ppm"
}

bench_deinterlace() {
    # Interpolation over the odd lines (4, 7): the defaults.
    printf '\x00\x04\x00\x07' >"$S/De-Interlace.main.settings"
    command -v pamdeinterlace >/dev/null || { echo "De-Interlace: no pamdeinterlace (netpbm) to compare with" >&2; return; }
    compare "De-Interlace (interp.)" "pamdeinterlace" "within 2x" -- "$P" filter De-Interlace "$W/in.ppm" "$W/out.ppm" \
        --no-dialog -- bash -c "pamdeinterlace -takeodd '$W/in.ppm' >'$W/pam.ppm'"
}

bench_wind() {
    # The defaults: wind to the left, all four check boxes on.
    printf '\x00\x08\x00\x01\x00\x01\x00\x01\x00\x01\x00\x0f' >"$S/Wind.main.settings"
    compare "Wind (defaults)" "convert copy" 1.5x -- "$P" filter Wind "$W/in.ppm" "$W/out.ppm" --no-dialog --seed 1 \
        -- "${IM[@]}" "$W/in.ppm" "$W/im.ppm"
}

bench_solarize
bench_tiles
bench_extrude
bench_deinterlace
bench_wind
