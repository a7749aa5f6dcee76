#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them:
#   scripts/fuzz.sh image_io [libFuzzer options, e.g. -max_total_time=60]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?name a fuzz target: image_io, resource_fork, pcx, pixar, gif, jpeg_decode, region_formats}
shift
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLG_FUZZ=ON -DLG_TESTS=OFF -DLG_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target"
exec "build-fuzz/bin/fuzz_$target" "build-fuzz/corpus/$target" "fuzz/corpus/$target" "$@"
