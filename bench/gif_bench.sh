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
# beside plughost. The two decoders run in turn, RUNS times each (default
# 7), so that a change of load on a shared machine falls on both; each
# prints the best and the median wall-clock time and processor time (user
# + system of the child, the steadier figure under load), and the ratios
# gif2rgb / plughost.
#
# Decode: plughost open big.gif out.ppm   vs   gif2rgb -1 -o out.rgb big.gif
# (the PPM's pixels must equal gif2rgb's raw RGB).
set -euo pipefail
P=$(readlink -f "${1:?usage: gif_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-7}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
LZW=$(dirname "$P")/bench_lzw
CONVERT=/usr/bin/convert
for tool in gif2rgb "$CONVERT" /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "gif_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

# A photograph-like picture: fractal plasma mapped to the 216-colour web
# palette without dithering, written by ImageMagick as one image with a
# 256-entry global table.
"$CONVERT" -size 4096x4096 -seed 7 plasma:fractal +dither -remap netscape: -depth 8 big.ppm
"$CONVERT" big.ppm big.gif

printf 'file: 4096 x 4096, %d bytes (ImageMagick); %d runs each, in turn\n' "$(stat -c %s big.gif)" "$RUNS"
/usr/bin/python3 - "$RUNS" "$P" <<'PYEOF'
import os, statistics, subprocess, sys, time
runs, plughost = int(sys.argv[1]), sys.argv[2]
commands = {
    "plughost": [plughost, "open", "big.gif", "ours.ppm"],
    "gif2rgb": ["gif2rgb", "-1", "-o", "peer.rgb", "big.gif"],
}
wall = {k: [] for k in commands}
cpu = {k: [] for k in commands}
for _ in range(runs):
    for name, cmd in commands.items():
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall[name].append(time.perf_counter() - t0)
        cpu[name].append(usage.ru_utime + usage.ru_stime)
        if status != 0:
            sys.exit("gif_bench: failed: " + " ".join(cmd))
print(f"{'decode':<10} {'plughost':>9} {'gif2rgb':>9} {'ratio':>7}")
for label, table, pick in (("wall best", wall, min), ("wall med", wall, statistics.median),
                           ("cpu best", cpu, min), ("cpu med", cpu, statistics.median)):
    ours, peer = pick(table["plughost"]), pick(table["gif2rgb"])
    print(f"{label:<10} {ours:8.3f}s {peer:8.3f}s {peer / ours:6.2f}x")
PYEOF
tail -c "$(stat -c %s peer.rgb)" ours.ppm | cmp -s - peer.rgb || { echo "gif_bench: the decoders disagree" >&2; exit 1; }

if [ -x "$LZW" ]; then
    "$LZW" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark'
else
    echo "(bench_lzw not built beside plughost: cmake --build BUILD --target bench_lzw)"
fi
