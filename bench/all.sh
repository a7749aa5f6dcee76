#!/usr/bin/env bash
# Every module with a speed goal against its peer, in one run, one table.
#
#   bench/all.sh [BUILD_DIR] [RUNS] [-- all.py options, e.g. --only Wind]
#
# Installs what is missing (scripts/setup.sh), builds a Release tree in
# BUILD_DIR (default build-bench-all) with plughost and the modules
# measured, makes the inputs once, then times ours and the peer of each case
# alternately, RUNS times each (default 5), and prints module, ours, peer,
# ratio, goal and whether it is met (median wall time decides; the CPU time,
# user + system, stands beside it). Exits 1 when a goal is not met. Run it
# on an otherwise quiet machine: about 15 minutes on 2 cores, most of it
# the build on a fresh tree and the vector drawings.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-bench-all}
RUNS=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
[ "${1:-}" = "--" ] && shift
cd "$ROOT"
bash scripts/setup.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLG_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target plughost rezc Extrude Wind patternfill pictload sgiimage \
    regionedit Parser >/dev/null
exec /usr/bin/python3 bench/all.py "$BUILD" --runs "$RUNS" --markdown "$BUILD/bench-all.md" "$@"
