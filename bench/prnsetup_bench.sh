#!/usr/bin/env bash
# prnsetup's start: from the command to its dialog mapped, with a map of
# 1000 entries, against `xmessage -file` of the same 1000 descriptions, both
# on one private Xvfb in the same run, timed by map_wait (woken by the
# server's MapNotify). Runs alternate between the two programs. Also the
# processor time each took (user and system until killed after the map),
# which other work on the machine disturbs less than the wall time.
#   bench/prnsetup_bench.sh [BUILD_DIR] [RUNS]
#   (cmake -S . -B build-bench -DLG_BENCH=ON -DLG_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
#    cmake --build build-bench --target prnsetup map_wait -j2)
set -euo pipefail
BUILD=${1:-build-bench}
RUNS=${2:-21}
P=$BUILD/bin/prnsetup
WAIT=$BUILD/bin/map_wait
[ -x "$P" ] && [ -x "$WAIT" ] || { echo "no prnsetup and map_wait in $BUILD (see the top of this script)" >&2; exit 1; }
command -v xmessage >/dev/null || { echo "xmessage (x11-utils) is missing" >&2; exit 1; }
W=$(mktemp -d)
XVFB=
trap '[ -n "$XVFB" ] && kill $XVFB; rm -rf "$W"' EXIT
mkdir "$W/ppd"
# 1000 descriptions in no order (a fixed shuffle), and the map naming them.
awk 'BEGIN { srand(7); split("Alder Birch Cedar Dogwood Elm Fir Ginkgo Hazel", maker, " ");
             for (i = 1; i <= 1000; i++)
                 printf "f%04d.ppd P%d %s LaserWriter %d PostScript v%d.%d\n", i, int(rand() * 90), maker[1 + int(rand() * 8)],
                        int(rand() * 100000), 1 + int(rand() * 5), int(rand() * 10) }' >"$W/ppd/Filename.MAP"
cut -d' ' -f3- "$W/ppd/Filename.MAP" >"$W/descriptions.txt"
mkfifo "$W/fifo"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$W/fifo" 2>/dev/null &
XVFB=$!
read -r number <"$W/fifo"
# Both in the C locale: prnsetup sets no locale of its own, and xmessage
# under a UTF-8 locale spends 60 to 170 ms more building a font set.
export DISPLAY=":$number" PPDDIR="$W/ppd" LC_ALL=C
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fastest() { sort -n | head -1; }
wall() { cut -d' ' -f1 "$1"; }
cpu() { cut -d' ' -f2 "$1"; }
ratio() { echo "scale=2; $1 / $2" | bc -l | sed 's/^\./0./'; }
: >"$W/ours"
: >"$W/peer"
# One run of each first, not counted (files and fonts into the page cache).
"$WAIT" "Printer Setup" "$P" laser1 >/dev/null
"$WAIT" xmessage xmessage -file "$W/descriptions.txt" >/dev/null
for _ in $(seq "$RUNS"); do
    "$WAIT" "Printer Setup" "$P" laser1 >>"$W/ours"
    "$WAIT" xmessage xmessage -file "$W/descriptions.txt" >>"$W/peer"
done
ours=$(wall "$W/ours" | median)
peer=$(wall "$W/peer" | median)
ours_best=$(wall "$W/ours" | fastest)
peer_best=$(wall "$W/peer" | fastest)
ours_cpu=$(cpu "$W/ours" | median)
peer_cpu=$(cpu "$W/peer" | median)
echo "prnsetup, 1000 entries, to its dialog mapped: median $ours ms, fastest $ours_best ms, processor $ours_cpu ms ($RUNS runs)"
echo "xmessage -file, the same 1000 lines, to its window mapped: median $peer ms, fastest $peer_best ms, processor $peer_cpu ms"
echo "ratio prnsetup / xmessage: median $(ratio "$ours" "$peer"), fastest $(ratio "$ours_best" "$peer_best"), processor $(ratio "$ours_cpu" "$peer_cpu") (goal: at most 2)"
