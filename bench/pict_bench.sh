#!/usr/bin/env bash
# Whole-process picture acquiring: a 2048 x 2048 plasma picture written by
# ImageMagick (DirectBitsRect, pack type 4), acquired through plughost by
# smoothpict at its own size (drawn at 4x in strips and averaged back) and
# by pictload from a resource fork (and a second, 1999 x 1501 plasma),
# against ImageMagick reading the same picture.
#
#   bench/pict_bench.sh RELEASE_BUILD_DIR [RUNS]
#
# smoothpict: plughost acquire smoothpict   vs   convert -limit thread 1 p.pict -scale 400% -scale 25% out.ppm
# pictload:   plughost acquire pictload     vs   convert -limit thread 1 p.pict out.ppm
# Each figure is the best of RUNS (default 3) wall-clock times (pictload also
# the best CPU time, user + system, steadier on a shared machine); both
# sides' outputs are checked to hold the same pixels.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
B=$(readlink -f "${1:?usage: pict_bench.sh RELEASE_BUILD_DIR [RUNS]}")
RUNS=${2:-3}
P=$B/bin/plughost
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config
# A fresh folder registry: the user's own grows with every folder visited.
export RIDEDU_DATA_HOME=$W/data

"$CONVERT" -size 2048x2048 -seed 5 plasma:fractal -depth 8 p.ppm
"$CONVERT" p.ppm p.pict
printf "resource 'PICT' 128\n  include \"p.pict\" skip 512\nend\n" >fork.r
touch fork
"$B/bin/rezc" --appledouble -o ._fork fork.r
# A second picture for pictload: an odd size, another plasma.
"$CONVERT" -size 1999x1501 -seed 3 plasma:fractal -depth 8 q.ppm
"$CONVERT" q.ppm q.pict
printf "resource 'PICT' 128\n  include \"q.pict\" skip 512\nend\n" >fork2.r
touch fork2
"$B/bin/rezc" --appledouble -o ._fork2 fork2.r

same() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" = "0" ] || { echo "pict_bench: $1 and $2 differ" >&2; exit 1; }; }

s_ours=$(best "$P" acquire smoothpict s.ppm --do "file p.pict; ok")
s_peer=$(best "$CONVERT" -limit thread 1 p.pict -scale 400% -scale 25% s_peer.ppm)
same s.ppm p.ppm
same s_peer.ppm p.ppm
echo "smoothpict 2048x2048: plughost ${s_ours}s, convert ${s_peer}s, ratio $(echo "$s_peer / $s_ours" | bc -l | cut -c1-4)"
# pictload: ours and convert alternate run by run.
for pic in p:fork:2048x2048 q:fork2:1999x1501; do
    IFS=: read -r src fork size <<<"$pic"
    l_ours=999 l_ours_cpu=999 l_peer=999 l_peer_cpu=999
    for _ in $(seq "$RUNS"); do
        read -r w c < <(RUNS=1 best_wall_cpu "$W/time" "$P" acquire pictload l.ppm --do "file $fork; ok")
        l_ours=$(echo "if ($w < $l_ours) $w else $l_ours" | bc -l) l_ours_cpu=$(echo "if ($c < $l_ours_cpu) $c else $l_ours_cpu" | bc -l)
        read -r w c < <(RUNS=1 best_wall_cpu "$W/time" "$CONVERT" -limit thread 1 $src.pict l_peer.ppm)
        l_peer=$(echo "if ($w < $l_peer) $w else $l_peer" | bc -l) l_peer_cpu=$(echo "if ($c < $l_peer_cpu) $c else $l_peer_cpu" | bc -l)
    done
    same l.ppm $src.ppm
    same l_peer.ppm $src.ppm
    echo "pictload   $size: plughost ${l_ours}s, convert ${l_peer}s, ratio $(echo "$l_peer / $l_ours" | bc -l | cut -c1-4)"
    echo "pictload   $size CPU (user + system, best): plughost ${l_ours_cpu}s, convert ${l_peer_cpu}s, ratio $(echo "$l_peer_cpu / $l_ours_cpu" | bc -l | cut -c1-4)"
done
