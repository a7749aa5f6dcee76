#!/usr/bin/env bash
# Whole-process EPS acquiring: a letter page of 20000 filled Bezier shapes
# at 300 ppi (2541 x 3288), through plughost acquire epsraster from the
# settings' OK to the written PPM, against bare gs rendering the same file
# to a PPM of the same size with the same matrix, in the same run. The
# dialogs are answered by a script on one shared 24-bit Xvfb (--display),
# so the server's start is outside both figures; the file box and the
# settings dialog cost a few milliseconds.
#
#   bench/eps_bench.sh RELEASE_BUILD_DIR [RUNS]
#
# Each figure is the best of RUNS (default 3) wall-clock times; the two
# outputs are checked to hold the same pixels.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
B=$(readlink -f "${1:?usage: eps_bench.sh RELEASE_BUILD_DIR [RUNS]}")
RUNS=${2:-3}
P=$B/bin/plughost
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$B/plugins}
COMPARE=/usr/bin/compare
W=$(mktemp -d)
XPID=
cleanup() { [ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$W"; }
trap cleanup EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config HOME=$W

mkfifo xfifo
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>xfifo 2>/dev/null &
XPID=$!
read -r -t 60 number <xfifo
export DISPLAY=:$number

/usr/bin/python3 - <<'PY'
import random
random.seed(7)
out = ['%!PS-Zelto-3.0 EPSF-3.0', '%%BoundingBox: 0 0 612 792', '%%EndComments']
for _ in range(20000):
    x, y = random.uniform(0, 600), random.uniform(0, 780)
    p = [round(v, 1) for v in (x, y) + tuple(random.uniform(-40, 40) + c for c in (x, y, x, y, x, y))]
    out.append('%.2f %.2f %.2f setrgbcolor %s %s moveto %s %s %s %s %s %s curveto closepath fill' % (
        random.random(), random.random(), random.random(), *p))
out.append('showpage')
open('page.eps', 'w').write('\n'.join(out) + '\n')
PY

S=$(/usr/bin/python3 -c "print(repr(300.0 / 72.27))")
ours=$(best "$P" acquire epsraster ours.ppm --display \
    --do 'type Text page.eps; click OK; type "Resolution Field" 300; click OK')
peer=$(best gs -q -dSAFER -dNOPAUSE -dBATCH -r72 -g2541x3288 -sDEVICE=ppmraw -sOutputFile=peer.ppm \
    -c "/showpage { } def $S $S scale" -f page.eps -c "systemdict /showpage get exec")
[ "$($COMPARE -metric AE ours.ppm peer.ppm null: 2>&1)" = "0" ] || { echo "eps_bench: the outputs differ" >&2; exit 1; }
echo "epsraster 2541x3288, 20000 shapes: plughost ${ours}s, gs ${peer}s, ratio $(echo "$ours / $peer" | bc -l | cut -c1-4)"
