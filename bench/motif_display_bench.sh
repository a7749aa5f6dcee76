#!/usr/bin/env bash
# A scripted run of MotifProbe (a Motif shell: type, choose, click OK),
# whole process, on the caller's display (--display, one Xvfb already up)
# against the same run starting its own private server.
#   bench/motif_display_bench.sh [BUILD_DIR] [RUNS]
#   (a Release build with the tests on, for the test module:
#    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DLG_TESTS=ON
#    cmake --build build-rel --target plughost MotifProbe)
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-20}
P="$BUILD/bin/plughost"
[ -x "$P" ] && [ -e "$BUILD/test-plugins/MotifProbe.so" ] ||
    { echo "no plughost and MotifProbe in $BUILD (see the top of this script)" >&2; exit 1; }
W=$(mktemp -d)
XVFB=
trap '[ -n "$XVFB" ] && kill $XVFB; rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/test-plugins" XDG_CONFIG_HOME="$W/config"
/usr/bin/convert -size 64x64 xc:white PNG24:"$W/in.png"
mkfifo "$W/fifo"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$W/fifo" 2>/dev/null &
XVFB=$!
read -r number <"$W/fifo"
STEPS='type amount 40; choose channel Green; choose mode Striped; click ok'
median() { # median wall-clock milliseconds of RUNS runs of a command
    local times=()
    for _ in $(seq "$RUNS"); do
        local s e
        s=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "the run failed: $*" >&2; exit 1; }
        e=$(date +%s%N)
        times+=($(((e - s) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
shared=$(median env DISPLAY=":$number" "$P" filter MotifProbe "$W/in.png" "$W/out.png" --display --do "$STEPS")
own=$(median "$P" filter MotifProbe "$W/in.png" "$W/out.png" --do "$STEPS")
echo "MotifProbe, scripted, --display (server up): ${shared} ms (median of $RUNS)"
echo "MotifProbe, scripted, its own private server: ${own} ms (median of $RUNS)"
