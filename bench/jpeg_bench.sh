#!/usr/bin/env bash
# Whole-process JPEG speed of plughost against libjpeg-turbo's cjpeg and
# djpeg (with their SIMD, and with it switched off), on a 4096 x 3072
# photo-like picture. Builds nothing: give it the release build's plughost.
#
#   bench/jpeg_bench.sh [PLUGHOST] [RUNS]
#
# PLUGHOST defaults to build-jpeg-rel/bin/plughost beside this script's
# tree; RUNS (default 9) is the number of timed runs of each command, whose
# median is reported.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
P=${1:-$HERE/../build-jpeg-rel/bin/plughost}
RUNS=${2:-9}
CONVERT=/usr/bin/convert
for tool in "$P" cjpeg djpeg "$CONVERT"; do
    command -v "$tool" >/dev/null || { echo "jpeg_bench: '$tool' not found" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

# The picture: a fractal plasma (fixed seed) blended with ImageMagick's rose,
# scaled up and lit by a gradient: smooth areas, edges and texture.
"$CONVERT" -seed 7 -size 1024x768 plasma:fractal -blur 0x1 \( rose: -resize 1024x768! \) \
    -compose blend -define compose:args=40 -composite -resize 4096x3072! \
    \( -size 4096x3072 gradient:navy-orange \) -compose softlight -composite -depth 8 in.ppm

# Median wall time in seconds of RUNS runs of a command.
median() {
    local times=() t0 t1
    for ((i = 0; i < RUNS; i++)); do
        t0=$EPOCHREALTIME
        "$@" >/dev/null
        t1=$EPOCHREALTIME
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$P" save in.ppm ours.jpg
ours_size=$(stat -c %s ours.jpg)
# The cjpeg quality (4:2:0, its default sampling) whose file is closest in size.
best_q=0 best_diff=-1
for q in $(seq 30 98); do
    cjpeg -quality "$q" -sample 2x2 -outfile c.jpg in.ppm
    s=$(stat -c %s c.jpg)
    d=$((s > ours_size ? s - ours_size : ours_size - s))
    if ((best_diff < 0 || d < best_diff)); then best_q=$q best_diff=$d; fi
done
cjpeg -quality "$best_q" -sample 2x2 -outfile peer.jpg in.ppm
peer_size=$(stat -c %s peer.jpg)
ours_psnr=$(djpeg -outfile ours.ppm ours.jpg && /usr/bin/compare -metric PSNR in.ppm ours.ppm null: 2>&1 || true)
peer_psnr=$(djpeg -outfile peer.ppm peer.jpg && /usr/bin/compare -metric PSNR in.ppm peer.ppm null: 2>&1 || true)

enc_ours=$(median "$P" save in.ppm out.jpg)
enc_simd=$(median cjpeg -quality "$best_q" -sample 2x2 -outfile out2.jpg in.ppm)
enc_plain=$(median env JSIMD_FORCENONE=1 cjpeg -quality "$best_q" -sample 2x2 -outfile out2.jpg in.ppm)
dec_ours=$(median "$P" open peer.jpg out.ppm)
dec_simd=$(median djpeg -outfile out2.ppm peer.jpg)
dec_plain=$(median env JSIMD_FORCENONE=1 djpeg -outfile out2.ppm peer.jpg)
dec_ours_own=$(median "$P" open ours.jpg out.ppm)

echo "picture: 4096 x 3072, $RUNS runs each, median wall time"
echo "files: plughost default quality $ours_size bytes (PSNR $ours_psnr dB);" \
     "cjpeg -quality $best_q 4:2:0 $peer_size bytes (PSNR $peer_psnr dB)"
printf '%-34s %8.3f s\n' "encode plughost save" "$enc_ours"
printf '%-34s %8.3f s   plughost/cjpeg %s\n' "encode cjpeg (SIMD)" "$enc_simd" "$(ratio "$enc_ours" "$enc_simd")"
printf '%-34s %8.3f s   plughost/cjpeg %s\n' "encode cjpeg (JSIMD_FORCENONE=1)" "$enc_plain" "$(ratio "$enc_ours" "$enc_plain")"
printf '%-34s %8.3f s\n' "decode plughost open (cjpeg file)" "$dec_ours"
printf '%-34s %8.3f s   plughost/djpeg %s\n' "decode djpeg (SIMD)" "$dec_simd" "$(ratio "$dec_ours" "$dec_simd")"
printf '%-34s %8.3f s   plughost/djpeg %s\n' "decode djpeg (JSIMD_FORCENONE=1)" "$dec_plain" "$(ratio "$dec_ours" "$dec_plain")"
printf '%-34s %8.3f s\n' "decode plughost open (own file)" "$dec_ours_own"

# EPS: the JPEG stream as ASCII85 text inside level-2 PostScript, against
# ImageMagick's JPEG-compressed EPS (binary data) on one thread.
eps_ours=$(median "$P" save in.ppm out.eps)
eps_im=$(median "$CONVERT" -limit thread 1 in.ppm -compress jpeg eps2:out2.eps)
printf '%-34s %8.3f s   (%d bytes)\n' "EPS plughost save (ASCII85 JPEG)" "$eps_ours" "$(stat -c %s out.eps)"
printf '%-34s %8.3f s   plughost/convert %s   (%d bytes)\n' "EPS convert eps2: (binary JPEG)" "$eps_im" \
    "$(ratio "$eps_ours" "$eps_im")" "$(stat -c %s out2.eps)"
# The stream layer against the bare codec in process, when the benchmark
# program is built beside plughost (-DLG_BENCH=ON).
B=$(dirname "$P")/bench_jpeg_stream
if [ -x "$B" ]; then
    LG_JPEG_BENCH_PPM=$W/in.ppm "$B" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E '_median' || true
fi
