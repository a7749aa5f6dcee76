#!/usr/bin/env bash
# Sets up the machine, builds every module and program (Release, in build/,
# so that every plughost line of the README runs), makes a sample image and
# runs a filter on it through plughost. The result is written to
# demo/out.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD=${LG_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLG_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
mkdir -p demo
/usr/bin/convert -size 640x400 gradient:'#203080'-'#f0c040' \
    \( -size 640x400 pattern:checkerboard -alpha off -evaluate multiply 0.25 \) \
    -compose plus -composite -depth 8 PNG24:demo/sample.png
# Twirl, with its dialog answered by a script: the angle typed in, a
# snapshot of the dialog taken, then OK.
PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$PWD/demo/config" \
    "$BUILD/bin/plughost" filter Twirl demo/sample.png demo/out.png --rect 40,120,360,520 \
    --do "type 4 300; snapshot demo/dialog.png; ok"
echo "wrote demo/out.png (from demo/sample.png) and demo/dialog.png (the dialog)"
