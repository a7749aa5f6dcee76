#!/usr/bin/env bash
# Whole-process decode of a 4096 x 4096 256-colour GIF: plughost with the
# gifformat module against giflib's gif2rgb, in the same run on the same
# file; then, when the Release build holds it, the LZW codec's own encode
# and decode throughput (bench_lzw).
#
#   bench/gif_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The plug-in folder is the one beside the plughost given (its build's
# plugins/) unless PLUGHOST_PLUGINS says otherwise; bench_lzw is looked for
# beside plughost. Each time is the best of RUNS (default 5) wall-clock
# times.
#
# Decode: plughost open big.gif out.ppm   vs   gif2rgb -1 -o out.rgb big.gif
# (the PPM's pixels must equal gif2rgb's raw RGB).
set -euo pipefail
P=$(readlink -f "${1:?usage: gif_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-5}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
LZW=$(dirname "$P")/bench_lzw
CONVERT=/usr/bin/convert
for tool in gif2rgb "$CONVERT"; do
    command -v "$tool" >/dev/null || { echo "gif_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
cd "$W"

# A photograph-like picture: fractal plasma mapped to the 216-colour web
# palette without dithering, written by ImageMagick as one image with a
# 256-entry global table.
"$CONVERT" -size 4096x4096 -seed 7 plasma:fractal +dither -remap netscape: -depth 8 big.ppm
"$CONVERT" big.ppm big.gif


dec_ours=$(best "$P" open big.gif ours.ppm)
dec_peer=$(best gif2rgb -1 -o peer.rgb big.gif)
tail -c "$(stat -c %s peer.rgb)" ours.ppm | cmp -s - peer.rgb || { echo "gif_bench: the decoders disagree" >&2; exit 1; }

printf 'file: 4096 x 4096, %d bytes (ImageMagick)\n' "$(stat -c %s big.gif)"
printf '%-8s %12s %12s %8s\n' "" plughost gif2rgb ratio
printf '%-8s %11ss %11ss %7.2fx\n' decode "$dec_ours" "$dec_peer" "$(echo "$dec_peer / $dec_ours" | bc -l)"
if [ -x "$LZW" ]; then
    "$LZW" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark'
else
    echo "(bench_lzw not built beside plughost: cmake --build BUILD --target bench_lzw)"
fi
