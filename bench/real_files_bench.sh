#!/usr/bin/env bash
# Whole-process reading of real-world files to PPM: a 4096 x 4096 RGB LZW
# TIFF (horizontal predictor, as most writers make them) against tifftopnm,
# and a 4096 x 4096 progressive JPEG against djpeg, in the same run on the
# same files.
#
#   bench/real_files_bench.sh RELEASE_PLUGHOST [RUNS]
#
# Each figure is the best of RUNS (default 5): wall-clock time and processor
# time (user + system), the steadier one on a shared machine; ratios are of
# processor times. Every output is checked against the peer's, byte for byte.
set -euo pipefail
P=$(readlink -f "${1:?usage: real_files_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-5}
CONVERT=/usr/bin/convert
for tool in tifftopnm tiffcp djpeg cjpeg "$CONVERT" /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "real_files_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
cd "$W"

# A photograph-like picture: smooth gradients with some noise.
$CONVERT -size 4096x4096 plasma:fractal -seed 5 -attenuate 0.3 +noise Gaussian -depth 8 big.ppm 2>/dev/null
tiffcp -c lzw:2 <($CONVERT big.ppm -compress none tif:-) big.tif 2>/dev/null ||
    { $CONVERT big.ppm -compress none raw.tif && tiffcp -c lzw:2 raw.tif big.tif; }
cjpeg -progressive -quality 90 -outfile big.jpg big.ppm

tifftopnm big.tif >want-tif.ppm 2>/dev/null
"$P" open big.tif got-tif.ppm
cmp -s want-tif.ppm got-tif.ppm || { echo "real_files_bench: TIFF outputs differ" >&2; exit 1; }
djpeg -outfile want-jpg.ppm big.jpg
"$P" open big.jpg got-jpg.ppm
cmp -s want-jpg.ppm got-jpg.ppm || { echo "real_files_bench: JPEG outputs differ" >&2; exit 1; }

row() { # name, ours "WALL CPU", peer "WALL CPU"
    read -r ow oc <<<"$2"
    read -r pw pc <<<"$3"
    printf '%-34s %7s s wall %7s s cpu | peer %7s s wall %7s s cpu | cpu ratio %s\n' "$1" "$ow" "$oc" "$pw" "$pc" \
        "$(echo "scale=2; $oc / $pc" | bc -l)"
}
echo "files: $(stat -c %s big.tif) bytes TIFF (LZW, predictor), $(stat -c %s big.jpg) bytes progressive JPEG"
row "LZW TIFF -> PPM vs tifftopnm" "$(best_wall_cpu t "$P" open big.tif o.ppm)" "$(best_wall_cpu t sh -c 'tifftopnm big.tif >o2.ppm 2>/dev/null')"
row "progressive JPEG -> PPM vs djpeg" "$(best_wall_cpu t "$P" open big.jpg o.ppm)" "$(best_wall_cpu t djpeg -outfile o2.ppm big.jpg)"
