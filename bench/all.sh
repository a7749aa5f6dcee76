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
# on an otherwise quiet machine: about 3 minutes on 2 cores once the tree
# is built (the first build takes longer).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
POS=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    esac
    POS+=("$1")
    shift
done
[ $# -gt 0 ] && shift  # the "--"
BUILD=${POS[0]:-build-bench-all}
RUNS=${POS[1]:-5}
cd "$ROOT"
bash scripts/setup.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLG_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target plughost rezc Extrude Wind patternfill pictload sgiimage \
    regionedit Parser >/dev/null
exec /usr/bin/python3 bench/all.py "$BUILD" --runs "$RUNS" --markdown "$BUILD/bench-all.md" "$@"
