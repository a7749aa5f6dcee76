#!/usr/bin/env bash
# Whole-screen capture: a 1920 x 1080 x 24 Xvfb showing a picture (a smooth
# fractal, then noise), plughost acquire screengrab on it (--display) timed
# from the confirming button-3 release (sent through XTEST by capture_timer,
# built with -DLG_BENCH=ON) to plughost's exit with the capture written as
# PPM, against `xwd -root -silent | xwdtopnm >/dev/null` in the same run. Each
# capture is checked to equal xwd's pixels.
#
#   bench/screengrab_bench.sh RELEASE_BUILD_DIR [RUNS]
#
# Each figure is the best of RUNS (default 5) wall-clock times.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
B=$(readlink -f "${1:?usage: screengrab_bench.sh RELEASE_BUILD_DIR [RUNS]}")
RUNS=${2:-5}
P=$B/bin/plughost
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
unset PLUGHOST_DISPLAY
W=$(mktemp -d)
XPID=
cleanup() { [ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$W"; }
trap cleanup EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config HOME=$W

mkfifo xfifo
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>xfifo 2>/dev/null &
XPID=$!
read -r -t 60 number <xfifo
export DISPLAY=:$number
# Two pictures on the root: a smooth fractal and per-pixel noise.
/usr/bin/convert -size 1920x1080 plasma:fractal -seed 3 PNG24:plasma.png
/usr/bin/convert -size 1920x1080 xc:gray50 -seed 5 +noise Random PNG24:noise.png

for picture in plasma noise; do
    display -window root $picture.png || true   # sets the root's background, exits 1
    # One capture: capture_timer presses button 3 through XTEST once the
    # capture window shows and times the release to plughost's exit.
    ours=999
    for _ in $(seq "$RUNS"); do
        rm -f shot.ppm
        t=$("$B/bin/capture_timer" "$P" acquire screengrab shot.ppm --display 2>/dev/null)
        [ -s shot.ppm ] || { echo "screengrab_bench: no capture written" >&2; exit 1; }
        ours=$(echo "if ($t < $ours) $t else $ours" | bc -l)
    done
    ours=$(printf '%.3f' "$ours")
    peer=$(best bash -c 'xwd -root -silent | xwdtopnm >/dev/null')
    xwd -root -silent | xwdtopnm 2>/dev/null >peer.ppm
    cmp -s shot.ppm peer.ppm || { echo "screengrab_bench: the capture of $picture differs from xwd's" >&2; exit 1; }
    echo "screengrab 1920x1080x24 $picture: release to written file ${ours}s, xwd | xwdtopnm ${peer}s, speed-up $(echo "$peer / $ours" | bc -l | cut -c1-4)"
done
