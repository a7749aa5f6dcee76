#!/usr/bin/env bash
# PhotoCD packs, in the same run on the same packs:
#  1. the image library's decode of Base (768 x 512) to RGB (bench_photocd,
#     Google Benchmark) against PIL's decode of the same pack, and of 16Base
#     (3072 x 2048) against `convert -limit thread 1 'big.pcd[5]' out.ppm`;
#  2. the whole process on one Xvfb started once:
#     `plughost open x.pcd out.ppm --display --do "click 768x512; click Ok"`
#     against `convert -limit thread 1 'x.pcd[3]' out.ppm`.
#
#   bench/photocd_bench.sh RELEASE_BUILD [RUNS]
#
# RELEASE_BUILD is a build folder configured with -DLG_BENCH=ON holding
# bin/plughost, bin/bench_photocd and plugins/PhotoCD.so. The pack is
# ImageMagick's from a 768 x 512 fractal plasma; big.pcd adds 4Base and
# 16Base (luma residuals) with the tests' encoder. Whole-process figures are
# the best of RUNS (default 11), wall and processor (user + system) seconds;
# the in-process ones are Google Benchmark's (items per second of
# processor time) and PIL's best of 5 x 20 decodes, wall and processor.
set -euo pipefail
B=$(readlink -f "${1:?usage: photocd_bench.sh RELEASE_BUILD [RUNS]}")
RUNS=${2:-11}
P=$B/bin/plughost
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
CONVERT=/usr/bin/convert
PY=/usr/bin/python3
HERE=$(dirname "$(readlink -f "$0")")
ENCODE=$HERE/../host/platform/imagelib/test/pcd_encode.py
for tool in "$CONVERT" /usr/bin/time Xvfb "$B/bin/bench_photocd" "$P"; do
    command -v "$tool" >/dev/null || { echo "photocd_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
XPID=
trap '[ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$W"' EXIT
source "$HERE/bench_lib.sh"
cd "$W"
export XDG_CONFIG_HOME=$W/config

"$CONVERT" -size 768x512 -seed 7 plasma:fractal -depth 8 src.ppm
"$CONVERT" src.ppm x.pcd
"$PY" "$ENCODE" x.pcd big.pcd --no-chroma

echo "== decode to RGB, in process (Google Benchmark; PIL and convert in the same run)"
LG_PCD_BENCH_BASE=$W/x.pcd LG_PCD_BENCH_BIG=$W/big.pcd "$B/bin/bench_photocd" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_mean|_median|Benchmark"
"$PY" - <<'EOF'
import time
import timeit
from PIL import Image
def decode():
    im = Image.open("x.pcd")
    im.load()
    return im
decode()
for name, timer in (("wall", time.perf_counter), ("processor", time.process_time)):
    best = min(timeit.repeat(decode, number=20, repeat=5, timer=timer)) / 20
    print(f"PIL Base to RGB ({name}): {best * 1000:.2f} ms, {768 * 512 / best / 1e6:.1f} Mpixel/s")
EOF
sixteen=$(best_wall_cpu t "$CONVERT" -limit thread 1 'big.pcd[5]' im16.ppm)
read -r w c <<<"$sixteen"
printf 'convert -limit thread 1 big.pcd[5] out.ppm: %.3f s wall, %.3f s processor, %.1f Mpixel/s (processor)\n' \
    "$w" "$c" "$(echo "3072 * 2048 / $c / 1000000" | bc -l)"

echo "== whole process, one Xvfb for all runs"
mkfifo xfifo
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>xfifo 2>/dev/null &
XPID=$!
read -r -t 60 DNUM <xfifo || { echo "photocd_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$DNUM
ours=$(best_wall_cpu t "$P" open x.pcd ours.ppm --display --do "click 768x512; click Ok")
im=$(best_wall_cpu t "$CONVERT" -limit thread 1 'x.pcd[3]' im.ppm)
[ "$(head -c 15 ours.ppm | tr '\n' ' ')" = "P6 768 512 255 " ] || { echo "photocd_bench: plughost's output is not 768 x 512" >&2; exit 1; }
read -r ow oc <<<"$ours"
read -r mw mc <<<"$im"
printf '%-40s %7s %7s\n' "" wall cpu
printf '%-40s %7.3f %7.3f\n' "plughost open (dialog scripted)" "$ow" "$oc"
printf '%-40s %7.3f %7.3f\n' "convert -limit thread 1 x.pcd[3]" "$mw" "$mc"
# /usr/bin/time counts processor time in hundredths: a run under that shows 0.
printf 'plughost faster by %.2fx (wall)' "$(echo "$mw / $ow" | bc -l)"
if [ "$(echo "$oc > 0" | bc)" = 1 ]; then printf ', %.2fx (processor)' "$(echo "$mc / $oc" | bc -l)"; fi
echo
