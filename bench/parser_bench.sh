#!/usr/bin/env bash
# Whole-process replay of a large drawing: plughost parse (the parser module
# and the cairo page) against Ghostscript running the same body behind the
# test procset (plugins/Parser/test/peer/procset.ps).
#
#   bench/parser_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The drawing: 250 000 filled curved paths and 50 000 strokes (about 24 MB),
# on a 1000 x 1000 point page.
#   draw:  plughost parse big.vf out.png   vs  gs -sDEVICE=png16m -g1000x1000 -dGraphicsAlphaBits=4
#   parse: plughost parse big.vf --null    vs  gs -sDEVICE=nullpage
# Each figure is the best of RUNS (default 3) wall-clock times.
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
r = random.Random(7)
body = []
for i in range(250000):
    x, y = r.uniform(0, 980), r.uniform(0, 980)
    if i % 50 == 0:
        body.append('%.3f %.3f %.3f %.3f k' % (r.random(), r.random(), r.random(), r.random() * 0.3))
    body.append('%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c f' % (
        x, y, x + 8, y + 20, x + 16, y + 20, x + 20, y, x + 12, y - 6, x + 6, y - 6, x, y))
    if i % 5 == 0:
        body.append('%.2f %.2f m %.2f %.2f l %.2f %.2f l S' % (x, y, x + 15, y + 9, x + 3, y + 18))
header = ('%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n'
          '%%BoundingBox: 0 0 1000 1000\n%%EndComments\n%%EndSetup\n0 G 0.5 w\n')
text = '\n'.join(body) + '\n'
open('big.vf', 'w').write(header + text)
open('body.txt', 'w').write('0 G 0.5 w\n' + text)
PY
{ printf '%%!PS-Zelto-3.0\n'; cat "$HERE/../plugins/Parser/test/peer/procset.ps" body.txt; printf 'showpage\n'; } > big.ps
echo "big.vf: $(stat -c %s big.vf) bytes"

best() {  # command...: the best wall time of RUNS runs, in seconds
    local b=999999 t0 t1 t
    for _ in $(seq "$RUNS"); do
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
    done
    printf '%.3f' "$b"
}
ours=$(best "$P" parse big.vf out.png)
gs=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -dGraphicsAlphaBits=4 -o gs.png big.ps)
echo "draw:  plughost ${ours}s  gs ${gs}s  ratio $(echo "$gs / $ours" | bc -l | cut -c1-5)"
ours=$(best "$P" parse big.vf --null)
gs=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage big.ps)
echo "parse: plughost ${ours}s  gs ${gs}s  ratio $(echo "$gs / $ours" | bc -l | cut -c1-5)"
