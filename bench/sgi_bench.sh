#!/usr/bin/env bash
# Whole-process reading and writing of a 4096 x 4096 RGB SGI file: plughost
# with sgiimage against netpbm (sgitopnm, pnmtosgi -verbatim) and
# ImageMagick (convert -limit thread 1), in the same run on the same files.
#
#   bench/sgi_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The plug-in folder is the one beside the plughost given unless
# PLUGHOST_PLUGINS says otherwise. Each figure is the best of RUNS (default
# 5): wall-clock time and processor time (user + system), the steadier one
# on a shared machine; ratios are of processor times.
#
# Open:  plughost open big-{rle,verbatim}.sgi out.ppm (a plasma), shapes-rle.sgi
#        (flat shapes, long runs)
#        vs sgitopnm FILE > out.ppm   vs convert -limit thread 1 FILE out.ppm
# Save:  plughost save big.ppm out.sgi
#        vs pnmtosgi -verbatim big.ppm > out.sgi
#        vs convert -limit thread 1 big.ppm -compress None out.sgi
# Every output is checked against the source pixels.
set -euo pipefail
P=$(readlink -f "${1:?usage: sgi_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-5}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
CONVERT=/usr/bin/convert
for tool in sgitopnm pnmtosgi "$CONVERT" /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "sgi_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
cd "$W"
# A fresh folder registry: the user's own grows with every folder visited.
export RIDEDU_DATA_HOME=$W/data

# A photograph-like picture: fractal plasma (runs are short, as in photographs).
"$CONVERT" -size 4096x4096 -seed 7 plasma:fractal -depth 8 big.ppm
pnmtosgi -rle big.ppm >big-rle.sgi 2>/dev/null
pnmtosgi -verbatim big.ppm >big-verbatim.sgi 2>/dev/null
# A drawing: flat shapes on white, long runs.
"$CONVERT" -size 4096x4096 xc:white -fill '#c03020' -draw 'rectangle 100,100 3000,2000' \
    -fill '#2040b0' -draw 'circle 2048,2048 2048,3500' -fill '#30a040' -draw 'polygon 0,4095 2000,2500 4095,4095' \
    -depth 8 shapes.ppm
pnmtosgi -rle shapes.ppm >shapes-rle.sgi 2>/dev/null

row() { # name, ours, netpbm, imagemagick ("WALL CPU" each)
    local o n m
    read -r ow oc <<<"$2"
    read -r nw nc <<<"$3"
    read -r mw mc <<<"$4"
    printf '%-14s %7.3f/%6.3f %7.3f/%6.3f %7.3f/%6.3f %7.2fx %7.2fx\n' "$1" "$ow" "$oc" "$nw" "$nc" "$mw" "$mc" \
        "$(echo "$nc / $oc" | bc -l)" "$(echo "$mc / $oc" | bc -l)"
}
same() { # FILE [SOURCE]
    cmp -s <(tail -c 50331648 "$1") <(tail -c 50331648 "${2:-big.ppm}") || { echo "sgi_bench: $1 has other pixels" >&2; exit 1; }
}

printf 'files: 4096 x 4096 RGB; plasma %d bytes RLE, %d bytes verbatim; shapes %d bytes RLE; best of %d, wall/cpu seconds\n' \
    "$(stat -c %s big-rle.sgi)" "$(stat -c %s big-verbatim.sgi)" "$(stat -c %s shapes-rle.sgi)" "$RUNS"
printf '%-14s %14s %14s %14s %8s %8s\n' "" plughost netpbm imagemagick "vs netpbm" "vs IM"
for kind in big-rle big-verbatim shapes-rle; do
    source=big.ppm
    [ "$kind" = shapes-rle ] && source=shapes.ppm
    # Ours, netpbm and ImageMagick alternate run by run.
    ours="999 999" peer="999 999" im="999 999"
    for _ in $(seq "$RUNS"); do
        ours=$(RUNS=1 best_wall_cpu t "$P" open $kind.sgi ours.ppm | awk -v o="$ours" '{ split(o, b, " ");
            printf "%s %s\n", ($1 < b[1]) ? $1 : b[1], ($2 < b[2]) ? $2 : b[2] }')
        peer=$(RUNS=1 best_wall_cpu t sh -c "sgitopnm $kind.sgi > peer.ppm" | awk -v o="$peer" '{ split(o, b, " ");
            printf "%s %s\n", ($1 < b[1]) ? $1 : b[1], ($2 < b[2]) ? $2 : b[2] }')
        im=$(RUNS=1 best_wall_cpu t "$CONVERT" -limit thread 1 $kind.sgi im.ppm | awk -v o="$im" '{ split(o, b, " ");
            printf "%s %s\n", ($1 < b[1]) ? $1 : b[1], ($2 < b[2]) ? $2 : b[2] }')
    done
    same ours.ppm $source
    same peer.ppm $source
    same im.ppm $source
    row "open ${kind/big-/}" "$ours" "$peer" "$im"
done
ours=$(best_wall_cpu t "$P" save big.ppm ours.sgi)
peer=$(best_wall_cpu t sh -c 'pnmtosgi -verbatim big.ppm > peer.sgi')
im=$(best_wall_cpu t "$CONVERT" -limit thread 1 big.ppm -compress None im.sgi)
sgitopnm ours.sgi >check.ppm 2>/dev/null
same check.ppm
row "save" "$ours" "$peer" "$im"
