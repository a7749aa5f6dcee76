#!/usr/bin/env bash
# Crystallize and Pointillize at their default cell sizes and Clouds on a
# 4096 x 4096 RGB image, whole process (read, filter, write), with Twirl's
# figure from the same run as the yardstick; Mpixel/s, best of three.
#   bench/cells_bench.sh [BUILD_DIR]     (a Release build with plughost, Crystallize, Pointillize, Clouds and Twirl)
set -euo pipefail
BUILD=${1:-build-rel}
P="$BUILD/bin/plughost"
[ -x "$P" ] || { echo "no plughost in $BUILD (build it: cmake --build $BUILD --target plughost Crystallize Pointillize Clouds Twirl)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/plugins" XDG_CONFIG_HOME="$W/config"
# A photo-like source: a plasma field with a fixed seed, enlarged.
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
# Settings records: Twirl's angle 50; the default cell sizes, Crystallize's
# 10 and Pointillize's 5.
mkdir -p "$XDG_CONFIG_HOME/plughost/settings"
printf '\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$XDG_CONFIG_HOME/plughost/settings/Twirl.main.settings"
printf '\x00\x0a' >"$XDG_CONFIG_HOME/plughost/settings/Crystallize.main.settings"
printf '\x00\x05' >"$XDG_CONFIG_HOME/plughost/settings/Pointillize.main.settings"
best() { # best of three wall-clock seconds of a command
    local b=999
    for _ in 1 2 3; do
        local s e
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        e=$(date +%s.%N)
        b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { d = e - s; print (d < b) ? d : b }')
    done
    echo "$b"
}
report() { # name, seconds
    awk -v n="$1" -v t="$2" 'BEGIN { printf "%-36s %6.3fs  %6.1f Mpixel/s\n", n, t, 4096 * 4096 / t / 1e6 }'
}
report "plughost filter Twirl" "$(best "$P" filter Twirl "$W/in.ppm" "$W/out.ppm" --no-dialog)"
report "plughost filter Crystallize (10)" "$(best "$P" filter Crystallize "$W/in.ppm" "$W/out.ppm" --no-dialog)"
report "plughost filter Pointillize (5)" "$(best "$P" filter Pointillize "$W/in.ppm" "$W/out.ppm" --no-dialog)"
# Clouds has no settings and no dialog: it runs as it is.
report "plughost filter Clouds" "$(best "$P" filter Clouds "$W/in.ppm" "$W/out.ppm")"
report "plughost filter 'Difference Clouds'" "$(best "$P" filter 'Difference Clouds' "$W/in.ppm" "$W/out.ppm")"
