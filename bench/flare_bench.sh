#!/usr/bin/env bash
# Lens flare on a 4096 x 4096 RGB image, whole process (the zoom lens and
# lens 3 at 100 %), against one screen blend of a radial gradient by
# ImageMagick on one thread in the same run.
#   bench/flare_bench.sh [BUILD_DIR] [RUNS]   (a Release build with plughost and flare)
set -euo pipefail
BUILD=${1:-build-rel}
RUNS=${2:-3}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost flare)" >&2; exit 1; }
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bench_lib.sh"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# CPU seconds (user + system) of a command, the best of RUNS: on a shared
# machine wall time mostly measures waiting.
cpu() {
    local b=999999 t
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -o "$W/time" -f '%U %S' "$@" >/dev/null 2>&1
        t=$(awk '{ print $1 + $2 }' "$W/time")
        b=$(echo "if ($t < $b) $t else $b" | bc -l)
    done
    printf '%.3f' "$b"
}
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
for lens in zoom long-prime; do
    "$P" filter flare "$W/in.ppm" "$W/warm.ppm" --set lensType=$lens --set brightness=100 >/dev/null
    t=$(best "$P" filter flare "$W/in.ppm" "$W/out.ppm" --no-dialog)
    c=$(cpu "$P" filter flare "$W/in.ppm" "$W/out.ppm" --no-dialog)
    echo "plughost filter flare ($lens, 100 %): ${t}s wall, ${c}s CPU"
    eval "ours_${lens//-/_}=$t cpu_${lens//-/_}=$c"
done
IM=(/usr/bin/convert -limit thread 1 "$W/in.ppm" \( -size 4096x4096 radial-gradient:white-black \)
    -compose screen -composite "$W/im.ppm")
im=$(best "${IM[@]}")
imc=$(cpu "${IM[@]}")
echo "convert screen blend (one thread): ${im}s wall, ${imc}s CPU"
awk -v im="$im" -v a="$ours_zoom" -v b="$ours_long_prime" -v imc="$imc" -v ac="$cpu_zoom" -v bc="$cpu_long_prime" \
    'BEGIN { printf "ImageMagick / ours, wall: %.2fx (zoom), %.2fx (lens 3); CPU: %.2fx (zoom), %.2fx (lens 3)\n", im / a, im / b, imc / ac, imc / bc }'
