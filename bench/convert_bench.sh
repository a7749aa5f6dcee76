#!/usr/bin/env bash
# Whole-batch conversion: 200 GIF files of 256 x 256 (ImageMagick's plasma,
# 256 colours each; a second set of photograph-like noise tells whether a
# figure holds on more than one kind of picture) to PNG, three ways in the
# same run:
#
#   plughost convert DIR --to png --out-dir OUT -j N
#   a shell loop of ImageMagick's convert, one file after another
#   the same commands run by xargs -P N
#
#   bench/convert_bench.sh RELEASE_BUILD_DIR [RUNS] [N]
#
# N is the job count of both parallel ways (default: the cores). Each figure
# is the best of RUNS (default 3) wall-clock times; every output of each way
# is checked to hold its input's pixels.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
B=$(readlink -f "${1:?usage: convert_bench.sh RELEASE_BUILD_DIR [RUNS] [N]}")
RUNS=${2:-3}
N=${3:-$(nproc)}
P=$B/bin/plughost
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config

mkdir plasma noise
for i in $(seq -w 1 200); do
    "$CONVERT" -size 256x256 -seed "$i" plasma:fractal -colors 256 "plasma/p$i.gif"
done
/usr/bin/python3 - <<'EOF'
import numpy as np
from PIL import Image
rng = np.random.default_rng(7)
for i in range(1, 201):
    base = rng.integers(0, 256, (32, 32, 3), dtype=np.uint8)
    img = Image.fromarray(base).resize((256, 256), Image.BILINEAR)
    img.quantize(256, dither=Image.FLOYDSTEINBERG).save("noise/n%03d.gif" % i)
EOF

loop() { for f in "$1"/*.gif; do "$CONVERT" "$f" "$2/$(basename "${f%.gif}").png"; done; }
parallel() { ls "$1"/*.gif | xargs -P "$N" -I{} sh -c "$CONVERT \"\$1\" \"$2/\$(basename \"\${1%.gif}\").png\"" _ {}; }
fresh() { rm -rf "$1" && mkdir "$1"; }
ours() { fresh "$2" && "$P" convert "$1" --to png --out-dir "$2" -j "$N"; }
check_outputs() {
    for f in "$1"/*.gif; do
        [ "$("$COMPARE" -metric AE "$f" "$2/$(basename "${f%.gif}").png" null: 2>&1)" = 0 ] ||
            { echo "convert_bench: $2 differs from $f" >&2; exit 1; }
    done
}

printf '%-8s %10s %10s %10s %14s %14s\n' set plughost loop xargs "vs loop" "vs xargs -P$N"
for set in plasma noise; do
    t_ours=$(best ours "$set" out_ours)
    check_outputs "$set" out_ours
    t_loop=$(best bash -c "$(declare -f loop fresh); CONVERT=$CONVERT; fresh out_loop && loop $set out_loop")
    check_outputs "$set" out_loop
    t_par=$(best bash -c "$(declare -f parallel fresh); CONVERT=$CONVERT N=$N; fresh out_par && parallel $set out_par")
    check_outputs "$set" out_par
    printf '%-8s %9.3fs %9.3fs %9.3fs %13.1fx %13.1fx\n' "$set" "$t_ours" "$t_loop" "$t_par" \
        "$(echo "$t_loop / $t_ours" | bc -l)" "$(echo "$t_par / $t_ours" | bc -l)"
done
