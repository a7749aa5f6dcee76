#!/usr/bin/env bash
# Whole-process decoding of large 12-bit and lossless JPEG files to PPM:
# plughost (the host's own decoder) against the `jpeg` program of Debian's
# libjpeg-tools, which also writes the files. Builds nothing: give it a
# release build's plughost.
#
#   bench/jpeg_ext_bench.sh [PLUGHOST] [RUNS]
#
# PLUGHOST defaults to build-rel/bin/plughost beside this script's tree;
# RUNS (default 5) is the number of timed runs of each command, of which
# the shortest wall and CPU (user + system) times are printed.
#
# Two 4096 x 4096 RGB pictures, 12 bits a sample: a fractal plasma blended
# with a gradient (smooth, photo-like), and a noisy street of coloured
# tiles with sharp edges (texture the entropy coder must work for). Each is
# coded as 12-bit sequential (4:2:0, quality 90), 12-bit progressive (the
# plasma only) and lossless (predictor 4 as `jpeg` chooses, no colour
# transform); the plasma also arithmetic-coded, 12-bit sequential and
# lossless (the `-a` files). plughost writes an 8-bit PPM (the document's samples);
# `jpeg` writes a 16-bit one (the file's precision), twice the bytes.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
P=$(readlink -f "${1:-$HERE/../build-rel/bin/plughost}")
RUNS=${2:-5}
source "$HERE/bench_lib.sh"
CONVERT=/usr/bin/convert
for tool in "$P" jpeg "$CONVERT"; do
    command -v "$tool" >/dev/null || { echo "jpeg_ext_bench: '$tool' not found" >&2; exit 1; }
done
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-/nonexistent}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

"$CONVERT" -seed 7 -size 1024x1024 plasma:fractal -blur 0x1 -resize 4096x4096! \
    \( -size 4096x4096 gradient:navy-orange \) -compose softlight -composite -depth 16 plasma16.ppm
/usr/bin/python3 - <<'PY'
import numpy as np
def save(name, rgb):
    h, w, _ = rgb.shape
    with open(name, 'wb') as f:
        f.write(b'P6\n%d %d\n4095\n' % (w, h))
        f.write(rgb.astype('>u2').tobytes())
data = open('plasma16.ppm', 'rb').read()
pix = np.frombuffer(data[-4096 * 4096 * 6:], dtype='>u2').reshape(4096, 4096, 3).astype(np.int64)
save('plasma.ppm', pix * 4095 // 65535)
rng = np.random.default_rng(11)
y, x = np.mgrid[0:4096, 0:4096]
tiles = rng.integers(0, 4096, (64, 64, 3))[(y // 64), (x // 64)]
noise = rng.integers(-180, 181, (4096, 4096, 3))
save('tiles.ppm', np.clip(tiles + noise, 0, 4095))
PY
jpeg -q 90 -s 1x1,2x2,2x2 plasma.ppm plasma-12.jpg >/dev/null 2>&1
jpeg -q 90 -s 1x1,2x2,2x2 -v plasma.ppm plasma-12p.jpg >/dev/null 2>&1
jpeg -p -c plasma.ppm plasma-ll.jpg >/dev/null 2>&1
jpeg -q 90 -s 1x1,2x2,2x2 -a plasma.ppm plasma-12a.jpg >/dev/null 2>&1
jpeg -p -c -a plasma.ppm plasma-lla.jpg >/dev/null 2>&1
jpeg -q 90 -s 1x1,2x2,2x2 tiles.ppm tiles-12.jpg >/dev/null 2>&1
jpeg -p -c tiles.ppm tiles-ll.jpg >/dev/null 2>&1

printf '%-26s %9s  %-22s %-22s %s\n' file size plughost "jpeg" "plughost/jpeg (wall, CPU)"
for f in plasma-12 plasma-12p plasma-ll plasma-12a plasma-lla tiles-12 tiles-ll; do
    read -r ow oc < <(best_wall_cpu t.txt "$P" open "$f.jpg" ours.ppm)
    read -r pw pc < <(best_wall_cpu t.txt jpeg "$f.jpg" peer.ppm)
    printf '%-26s %7d KB  %6.2f s, %6.2f s CPU  %6.2f s, %6.2f s CPU  %.2f, %.2f\n' "$f.jpg" \
        $(($(stat -c %s "$f.jpg") / 1024)) "$ow" "$oc" "$pw" "$pc" \
        "$(echo "$ow / $pw" | bc -l)" "$(echo "$oc / $pc" | bc -l)"
done
