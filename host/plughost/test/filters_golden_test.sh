#!/usr/bin/env bash
# Every filter's output, byte for byte, against the outputs recorded before
# the host's and the filters' speed work: a table of filters and settings
# run on two pictures (an RGB photo-like one of odd size and a grey one with
# hard edges), plus runs through a rectangle and a selection, each output's
# SHA-256 compared with host/plughost/test/filters_golden.txt.
# LG_GOLDEN_RECORD=1 writes that file instead (from a build known good).
set -u
GOLDEN=$(dirname "$(readlink -f "$0")")/filters_golden.txt
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}

# The pictures: smooth colour with noise, and a grey checker of gradients.
/usr/bin/python3 - <<'PYEOF'
import numpy as np
h, w = 73, 97
y, x = np.mgrid[0:h, 0:w].astype(np.float64)
rng = np.random.default_rng(11)
r = 128 + 100 * np.sin(x / 9.0) * np.cos(y / 13.0)
g = 255 * x / (w - 1)
b = 128 + 90 * np.sin((x + 2 * y) / 7.0)
rgb = np.stack([r, g, b], axis=-1) + rng.integers(-20, 21, size=(h, w, 3))
rgb = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
with open("rgb.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + rgb.tobytes())
h, w = 61, 80
y, x = np.mgrid[0:h, 0:w]
grey = np.where(((x // 8) + (y // 8)) % 2 == 0, (x * 3) % 256, 255 - (y * 4) % 256).astype(np.uint8)
with open("grey.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h) + grey.tobytes())
# A selection for the RGB picture: a soft disc.
d = np.hypot(*(np.mgrid[0:73, 0:97] - np.array([36, 48])[:, None, None]))
m = np.clip(np.rint(255 * (30 - d) / 10), 0, 255).astype(np.uint8)
with open("mask.pgm", "wb") as f:
    f.write(b"P5\n97 73\n255\n" + m.tobytes())
PYEOF

# name | module | options (each run also has --no-dialog --seed 5)
CASES='
twirl-50|Twirl|--set angle=50
twirl-neg300-bicubic|Twirl|--set angle=-300 --interpolation bicubic
twirl-120-nearest-rect|Twirl|--set angle=120 --interpolation nearest --rect 5,7,40,60
twirl-90-mask|Twirl|--set angle=90 --mask mask.pgm
wave-default|Wave|--set seed=16909060
wave-square-wrap|Wave|--set seed=1 --set waveType=square --set edgeMode=wrap --set generators=3
wave-triangle-bicubic|Wave|--set seed=77 --set waveType=triangle --interpolation bicubic
zigzag-default|ZigZag|--set amount=10
zigzag-around-neg50|ZigZag|--set style=around-centre --set amount=-50 --set ridges=7
zigzag-out-bicubic|ZigZag|--set style=out-from-centre --set amount=60 --interpolation bicubic
pinch-50|Pinch|--set amount=50
pinch-neg100-bicubic|Pinch|--set amount=-100 --interpolation bicubic
spherize-100|Spherize|--set amount=100 --set mode=normal
spherize-horizontal|Spherize|--set amount=100 --set mode=horizontal
spherize-vertical-neg60-bicubic|Spherize|--set amount=-60 --set mode=vertical --interpolation bicubic
ripple-large-300|Ripple|--set amount=300 --set size=large
ripple-small-neg100-bicubic|Ripple|--set amount=-100 --set size=small --interpolation bicubic
polar-to-polar|Polar|--set mode=rectangular-to-polar
polar-to-rect-bicubic|Polar|--set mode=polar-to-rectangular --interpolation bicubic
crystallize-10|Crystallize|--set cellSize=10
crystallize-3|Crystallize|--set cellSize=3
pointillize-5|Pointillize|--set cellSize=5
mezzotint-fine-dots|Mezzotint|--set patternType=fine-dots
mezzotint-long-strokes|Mezzotint|--set patternType=long-strokes
clouds|Clouds|
'
record=${LG_GOLDEN_RECORD:-0}
[ "$record" = 1 ] && : >"$GOLDEN"
run_case() { # name module image options...
    local name=$1 module=$2 image=$3
    shift 3
    local ext=ppm
    [ "$image" = grey.pgm ] && ext=pgm
    local out="$name.${image%.*}.$ext"
    [[ "$*" == *mask.pgm* && "$image" != rgb.ppm ]] && return 0
    "$P" filter "$module" "$image" "$out" --no-dialog --seed 5 "$@" || { echo "the run failed"; return 1; }
    local got want
    got=$(sha256sum "$out" | cut -d' ' -f1)
    if [ "$record" = 1 ]; then
        echo "${out%.*} $got" >>"$GOLDEN"
        return 0
    fi
    want=$(awk -v k="${out%.*}" '$1 == k { print $2 }' "$GOLDEN")
    [ -n "$want" ] || { echo "no recorded output for ${out%.*}"; return 1; }
    [ "$got" = "$want" ] || { echo "output differs from the recorded one"; return 1; }
}
while IFS='|' read -r NAME MODULE OPTS; do
    [ -z "$NAME" ] && continue
    for IMG in rgb.ppm grey.pgm; do
        # shellcheck disable=SC2086
        check "$NAME on $IMG" run_case "$NAME" "$MODULE" "$IMG" $OPTS
    done
done <<<"$CASES"
check "Difference Clouds on rgb.ppm" run_case difference-clouds Clouds:DIFFERENCE_CLOUDS_ENTRY rgb.ppm
finish
