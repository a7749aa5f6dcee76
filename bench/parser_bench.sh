#!/usr/bin/env bash
# Whole-process replay of large drawings: plughost parse (the parser module
# and the cairo page) against Ghostscript running the same body behind the
# test procset (plugins/Parser/test/peer/procset.ps).
#
#   bench/parser_bench.sh RELEASE_PLUGHOST [RUNS]
#
# Two drawings on a 1000 x 1000 point page:
#   big: 250 000 filled curved paths and 50 000 strokes (about 28 MB);
#   mix: 40 000 larger filled paths (10 to 120 points) and 200 000 strokes
#        of 2 to 5 segments in varied widths, joins, caps and dashes (20 MB).
#   draw:  plughost parse X.vf out.png   vs  gs -sDEVICE=png16m -g1000x1000 -dGraphicsAlphaBits=4
#   parse: plughost parse big.vf --null  vs  gs -sDEVICE=nullpage
# Each figure is the best of RUNS (default 3) runs, ours and Ghostscript's
# alternated: wall-clock time, and user + system time in brackets (the
# steadier figure on a shared machine; the page is drawn by one thread per
# processor, so on an idle machine the wall-clock time is the lower one).
set -euo pipefail
P=$(readlink -f "${1:?usage: parser_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

/usr/bin/python3 - <<'PY'
import random
header = ('%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n'
          '%%BoundingBox: 0 0 1000 1000\n%%EndComments\n%%EndSetup\n')

def blob(x, y, s):  # a closed curved shape s wide, filled
    return '%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c f' % (
        x, y, x + s * .4, y + s, x + s * .8, y + s, x + s, y, x + s * .6, y - s * .3, x + s * .3, y - s * .3, x, y)

def write(name, body):
    text = '\n'.join(body) + '\n'
    open(name + '.vf', 'w').write(header + text)
    open(name + '.txt', 'w').write(text)

r = random.Random(7)
body = ['0 G 0.5 w']
for i in range(250000):
    x, y = r.uniform(0, 980), r.uniform(0, 980)
    if i % 50 == 0:
        body.append('%.3f %.3f %.3f %.3f k' % (r.random(), r.random(), r.random(), r.random() * 0.3))
    body.append(blob(x, y, 20))
    if i % 5 == 0:
        body.append('%.2f %.2f m %.2f %.2f l %.2f %.2f l S' % (x, y, x + 15, y + 9, x + 3, y + 18))
write('big', body)

r = random.Random(8)
body = ['0 G 1 w']
for i in range(200000):
    x, y = r.uniform(0, 980), r.uniform(0, 980)
    if i % 40 == 0:
        body.append('%.3f %.3f %.3f %.3f K' % (r.random(), r.random(), r.random(), r.random() * 0.4))
        body.append('%.2f w %d j %d J' % (r.uniform(0.2, 4), r.randrange(3), r.randrange(3)))
        body.append('[%.1f %.1f] 0 d' % (r.uniform(1, 6), r.uniform(1, 4)) if r.random() < 0.3 else '[] 0 d')
    if i % 5 == 0:
        s = r.uniform(10, 120)
        body.append('%.3f %.3f %.3f %.3f k' % (r.random(), r.random(), r.random(), r.random() * 0.3))
        body.append(blob(x, y, s))
    pts = ' '.join('%.2f %.2f l' % (x + r.uniform(-30, 30), y + r.uniform(-30, 30)) for _ in range(r.randrange(2, 6)))
    body.append('%.2f %.2f m %s S' % (x, y, pts))
write('mix', body)
PY

source "$HERE/bench_lib.sh"
for name in big mix; do
    { printf '%%!PS-Zelto-3.0\n'; cat "$HERE/../plugins/Parser/test/peer/procset.ps" $name.txt; printf 'showpage\n'; } > $name.ps
    echo "$name.vf: $(stat -c %s $name.vf) bytes"
    pair "$name draw: " "$P" parse $name.vf out.png -- \
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -dGraphicsAlphaBits=4 -o gs.png $name.ps
done
pair "big parse:" "$P" parse big.vf --null -- gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage big.ps
