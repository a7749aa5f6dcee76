#!/usr/bin/env bash
# Twirl on a 4096 x 4096 RGB image, whole process, against ImageMagick's
# swirl on one thread in the same run.
#   bench/twirl_bench.sh [BUILD_DIR]     (a Release build with plughost and Twirl)
set -euo pipefail
BUILD=${1:-build-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Twirl)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
# Twirl's settings record: angle 50, the rest zero.
mkdir -p "$XDG_CONFIG_HOME/plughost/settings"
printf '\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$XDG_CONFIG_HOME/plughost/settings/Twirl.main.settings"
best() { # best of three wall-clock seconds of a command
    local b=999
    for _ in 1 2 3; do
        local s e
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s.%N)
        b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { d = e - s; print (d < b) ? d : b }')
    done
    echo "$b"
}
for interp in bilinear bicubic; do
    t=$(best "$P" filter Twirl "$W/in.ppm" "$W/out.ppm" --no-dialog --interpolation $interp)
    echo "plughost filter Twirl ($interp): ${t}s"
    eval "ours_$interp=$t"
done
im=$(best /usr/bin/convert -limit thread 1 "$W/in.ppm" -swirl 50 "$W/im.ppm")
echo "convert -swirl 50 (one thread): ${im}s"
awk -v im="$im" -v a="$ours_bilinear" -v b="$ours_bicubic" \
    'BEGIN { printf "speed-up: %.2fx (bilinear), %.2fx (bicubic)\n", im / a, im / b }'
