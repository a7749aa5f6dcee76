#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Then builds every fuzz
# target with clang and libFuzzer and searches each for 10 seconds from
# its corpus: a target that no longer builds, or that crashes or leaks,
# fails the run (LG_SKIP_FUZZ=1 leaves this step out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD=${LG_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -DLG_SANITIZE=ON -DLG_TESTS=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
(cd "$BUILD" && ctest -j"$(nproc)" --output-on-failure --timeout 600) | tee "$BUILD/ctest-summary.log"
if [[ "${LG_SKIP_FUZZ:-0}" != 1 ]]; then
  ./scripts/fuzz.sh --check --jobs "$(nproc)" all 10 | tee "$BUILD/fuzz-summary.log"
  # One closing line for both steps: the tests and the fuzz targets.
  tests=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$BUILD/ctest-summary.log" | tail -1)
  targets=$(sed -n 's/^fuzz: \([0-9]*\) passed.*/\1/p' "$BUILD/fuzz-summary.log" | tail -1)
  echo "all: $((${tests:-0} + ${targets:-0})) passed, 0 failed"
fi
