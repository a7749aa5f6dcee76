#!/usr/bin/env bash
# RGB export of a 2048 x 2048 photograph-like picture as GIF89a with an
# adaptive 256-colour palette and error diffusion, against ImageMagick
# (one thread) on the same picture in the same run:
#
#   convert -limit thread 1 in.ppm -colors 256 -dither FloydSteinberg out.gif
#
#   bench/gifexport_bench.sh RELEASE_BUILD_DIR [RUNS]
#
# Ours, whole process: `plughost export gifexport in.ppm --do "file out.gif; ok"`
# from RELEASE_BUILD_DIR/bin when that plughost has the export command; and
# in process: RELEASE_BUILD_DIR/bin/bench_gifexport (configure the build
# with -DLG_TESTS=ON -DLG_BENCH=ON) on the same picture. With no dialog
# the module takes its defaults, which for a picture of more than 256
# colours are an adaptive palette of 256 with diffusion. Each time is the
# best of RUNS (default 3) wall-clock times.
set -euo pipefail
B=$(readlink -f "${1:?usage: gifexport_bench.sh RELEASE_BUILD_DIR [RUNS]}")
RUNS=${2:-3}
P=$B/bin/plughost
BENCH=$B/bin/bench_gifexport
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
command -v convert >/dev/null || { echo "gifexport_bench: ImageMagick's convert is missing" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config XDG_DATA_HOME=$W/data

# A photograph-like picture: fractal plasma, slightly blurred.
convert -size 2048x2048 -seed 7 plasma:fractal -blur 0x2 -depth 8 in.ppm

now() { date +%s.%N; }
best() { # command...: the best wall time of RUNS runs, in seconds
    local best=999999 t0 t1 t
    for _ in $(seq "$RUNS"); do
        rm -f out.gif
        t0=$(now)
        "$@" >/dev/null 2>&1 || { echo "gifexport_bench: failed: $*" >&2; return 1; }
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        best=$(echo "if ($t < $best) $t else $best" | bc -l)
    done
    printf '%.3f' "$best"
}

peer=$(best convert -limit thread 1 in.ppm -colors 256 -dither FloydSteinberg peer.gif)
printf '%-34s %9ss\n' "ImageMagick (1 thread)" "$peer"

if [ -x "$P" ] && "$P" export --help >/dev/null 2>&1; then
    ours=$(best "$P" export gifexport in.ppm --do "file $W/out.gif; ok")
    [ -s out.gif ] || ours=$(best "$P" export gifexport in.ppm --do "file $W/out.gif; ok")
    printf '%-34s %9ss   %.2fx ImageMagick\n' "plughost export gifexport" "$ours" "$(echo "$peer / $ours" | bc -l)"
else
    echo "(plughost has no export command yet: whole-process figure skipped)"
fi

if [ -x "$BENCH" ]; then
    line=$(GIFX_BENCH_PPM=$W/in.ppm "$BENCH" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
           2>/dev/null | grep -E '_median|_mean' | head -1)
    ms=$(echo "$line" | awk '{print $2}')
    secs=$(echo "$ms / 1000" | bc -l)
    printf '%-34s %9.3fs   %.2fx ImageMagick\n' "gifexport in process (median)" "$secs" "$(echo "$peer / $secs" | bc -l)"
else
    echo "(bench_gifexport not built: cmake -DLG_TESTS=ON -DLG_BENCH=ON, target bench_gifexport)"
fi
