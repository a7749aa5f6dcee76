#!/usr/bin/env bash
# Whole-process JPEG speed of plughost against libjpeg-turbo's cjpeg and
# djpeg (with their SIMD, and with it switched off), on a 4096 x 3072
# photo-like picture. Builds nothing: give it the release build's plughost.
#
#   bench/jpeg_bench.sh [PLUGHOST] [RUNS]
#
# PLUGHOST defaults to build-jpeg-rel/bin/plughost beside this script's
# tree; RUNS (default 9) is the number of timed runs of each command. Each
# comparison alternates the two commands run by run, and reports the median
# wall time and the median CPU time (user + system) of each with their
# ratios: on a machine shared with other work the CPU times are the steadier.
# Every timed run writes a new output file (the previous one is removed
# before it, untimed): replacing a large existing file costs the file system
# more than the codec's work and differs with the way a program replaces it
# (see bench/README.md); the last lines time that case too.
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

# timed OUT_A CMD_A OUT_B CMD_B: RUNS alternating runs of two commands (each
# a string, split on spaces); OUT_x, unless "-", is removed before each run
# of x. Prints "wallA cpuA wallB cpuB", medians in seconds.
timed() {
    /usr/bin/python3 - "$RUNS" "$@" <<'PY'
import os, shlex, statistics, sys, time
runs = int(sys.argv[1]); commands = [(sys.argv[2], sys.argv[3]), (sys.argv[4], sys.argv[5])]
wall, cpu = [[], []], [[], []]
null = os.open(os.devnull, os.O_WRONLY)
for _ in range(runs):
    for i, (out, cmd) in enumerate(commands):
        if out != "-" and os.path.exists(out):
            os.unlink(out)
        t0 = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            os.dup2(null, 1)
            args = shlex.split(cmd)
            os.execvp(args[0], args)
        _, status, ru = os.wait4(pid, 0)
        t1 = time.perf_counter()
        if status != 0:
            sys.exit("jpeg_bench: failed: " + cmd)
        wall[i].append(t1 - t0)
        cpu[i].append(ru.ru_utime + ru.ru_stime)
print(" ".join("%.4f %.4f" % (statistics.median(wall[i]), statistics.median(cpu[i])) for i in range(2)))
PY
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# row LABEL_A LABEL_B wallA cpuA wallB cpuB
row() {
    printf '%-34s %7.3f s wall %7.3f s CPU\n' "$1" "$3" "$4"
    printf '%-34s %7.3f s wall %7.3f s CPU   plughost/peer: wall %s, CPU %s\n' "$2" "$5" "$6" \
        "$(ratio "$3" "$5")" "$(ratio "$4" "$6")"
}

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

Q="-quality $best_q -sample 2x2"
echo "picture: 4096 x 3072, $RUNS alternating runs each, medians"
echo "files: plughost default quality $ours_size bytes (PSNR $ours_psnr dB);" \
     "cjpeg -quality $best_q 4:2:0 $peer_size bytes (PSNR $peer_psnr dB)"
# shellcheck disable=SC2046
row "encode plughost save" "encode cjpeg (SIMD)" \
    $(timed out.jpg "$P save in.ppm out.jpg" out2.jpg "cjpeg $Q -outfile out2.jpg in.ppm")
# shellcheck disable=SC2046
row "encode plughost save" "encode cjpeg (JSIMD_FORCENONE=1)" \
    $(timed out.jpg "$P save in.ppm out.jpg" out2.jpg "env JSIMD_FORCENONE=1 cjpeg $Q -outfile out2.jpg in.ppm")
# shellcheck disable=SC2046
row "decode plughost open (cjpeg file)" "decode djpeg (SIMD)" \
    $(timed out.ppm "$P open peer.jpg out.ppm" out2.ppm "djpeg -outfile out2.ppm peer.jpg")
# shellcheck disable=SC2046
row "decode plughost open (cjpeg file)" "decode djpeg (JSIMD_FORCENONE=1)" \
    $(timed out.ppm "$P open peer.jpg out.ppm" out2.ppm "env JSIMD_FORCENONE=1 djpeg -outfile out2.ppm peer.jpg")
# shellcheck disable=SC2046
row "decode plughost open (own file)" "decode djpeg (own file)" \
    $(timed out.ppm "$P open ours.jpg out.ppm" out2.ppm "djpeg -outfile out2.ppm ours.jpg")
# More pictures, decoded from cjpeg's files: a smooth gradient with text
# (4:2:0 at quality 90), the photo at an odd size (4093 x 3067) and the
# photo at 4:4:4 (quality 90, three blocks for every 8 x 8 pixels).
"$CONVERT" -size 4096x3072 gradient:white-steelblue -fill black -pointsize 64 \
    -annotate +100+300 'Smooth gradient with some text 0123456789' \
    -annotate +400+1600 'Lumograph speed test ABCDEFG' -depth 8 text.ppm
cjpeg -quality 90 -outfile text.jpg text.ppm
"$CONVERT" in.ppm -resize 4093x3067! odd.ppm
cjpeg -quality $best_q -outfile odd.jpg odd.ppm
cjpeg -quality 90 -sample 1x1 -outfile full.jpg in.ppm
for case in "text.jpg:text, q90" "odd.jpg:4093 x 3067" "full.jpg:4:4:4, q90"; do
    f=${case%%:*}
    # shellcheck disable=SC2046
    row "decode plughost (${case#*:})" "decode djpeg (SIMD)" \
        $(timed out.ppm "$P open $f out.ppm" out2.ppm "djpeg -outfile out2.ppm $f")
done
# Replacing the previous output each time (plughost renames a finished
# temporary file over it, djpeg truncates it and writes it again).
# shellcheck disable=SC2046
row "decode, replacing: plughost" "decode, replacing: djpeg (SIMD)" \
    $(timed - "$P open peer.jpg out.ppm" - "djpeg -outfile out2.ppm peer.jpg")

# EPS: the JPEG stream as ASCII85 text inside level-2 PostScript, against
# ImageMagick's JPEG-compressed EPS (binary data) on one thread.
# shellcheck disable=SC2046
set -- $(timed out.eps "$P save in.ppm out.eps" out2.eps "$CONVERT -limit thread 1 in.ppm -compress jpeg eps2:out2.eps")
printf '%-34s %7.3f s wall   (%d bytes)\n' "EPS plughost save (ASCII85 JPEG)" "$1" "$(stat -c %s out.eps)"
printf '%-34s %7.3f s wall   plughost/convert %s   (%d bytes)\n' "EPS convert eps2: (binary JPEG)" "$3" \
    "$(ratio "$1" "$3")" "$(stat -c %s out2.eps)"
# The stream layer against the bare codec in process, when the benchmark
# program is built beside plughost (-DLG_BENCH=ON).
B=$(dirname "$P")/bench_jpeg_stream
if [ -x "$B" ]; then
    LG_JPEG_BENCH_PPM=$W/in.ppm "$B" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E '_median' || true
fi
