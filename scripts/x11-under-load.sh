#!/usr/bin/env bash
# Runs the X tests (every ctest test whose name says x11 or X11) N times in
# a row while two CPU-bound processes run beside them: the waits of those
# tests must hold on a busy machine. Stops at the first failure.
#   scripts/x11-under-load.sh [BUILD_DIR] [N]     (default build-test, 20)
set -u
BUILD=${1:-build-test}
N=${2:-20}
[ -f "$BUILD/CTestTestfile.cmake" ] || { echo "no test build in $BUILD (scripts/test.sh makes one)" >&2; exit 2; }
burn() { while :; do :; done; }
burn &
B1=$!
burn &
B2=$!
trap 'kill $B1 $B2 2>/dev/null' EXIT
start=$SECONDS
for i in $(seq "$N"); do
    if ! (cd "$BUILD" && ctest -R 'x11|X11' --output-on-failure >"x11-load-$i.log" 2>&1); then
        echo "run $i of $N failed (log: $BUILD/x11-load-$i.log)"
        tail -40 "$BUILD/x11-load-$i.log"
        exit 1
    fi
    echo "run $i of $N passed ($((SECONDS - start)) s so far)"
    rm -f "$BUILD/x11-load-$i.log"
done
echo "the X tests passed $N times in a row beside two CPU-bound processes ($((SECONDS - start)) s)"
