#!/usr/bin/env bash
# Whole-process replay of a drawing of text: plughost parse against
# Ghostscript showing the same runs with the same URW faces behind the test
# procset (plugins/Parser/test/peer/procset.ps).
#
#   bench/parser_text_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The drawing: 100 000 text objects of one run of four words each at random
# places, in four faces and seven sizes, on a 1000 x 1000 point page.
#   parse: plughost parse text.vf --null  vs  gs -sDEVICE=nullpage
#   draw:  plughost parse text.vf out.png (anti-aliased)
#          vs  gs -sDEVICE=png16m -g1000x1000 (no anti-aliasing)
# Each figure is the best of RUNS (default 3) wall-clock times.
set -euo pipefail
P=$(readlink -f "${1:?usage: parser_text_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

/usr/bin/python3 - <<'PY'
import random
r = random.Random(11)
words = ('vector text run glyph width page font line quick brown fox jumps over lazy dog '
         'replay record matrix script').split()
faces = ['_Times-Roman', '_Helvetica', '_Courier', '_Palatino-Roman']
body = ['0 g']
for i in range(100000):
    x, y = r.uniform(0, 900), r.uniform(0, 990)
    face, size = faces[(i // 1000) % 4], 8 + (i // 1000) % 7
    body.append('0 To 1 0 0 1 %.2f %.2f 0 Tp TP /%s %d Tf' % (x, y, face, size))
    body.append('(%s) Tx TO' % ' '.join(r.choice(words) for _ in range(4)))
header = ('%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n'
          '%%BoundingBox: 0 0 1000 1000\n%%EndComments\n%%EndSetup\n')
text = '\n'.join(body) + '\n'
open('text.vf', 'w').write(header + text)
open('body.txt', 'w').write(text)
PY
{ printf '%%!PS-Zelto-3.0\n'; cat "$HERE/../plugins/Parser/test/peer/procset.ps" body.txt; printf 'showpage\n'; } > text.ps
echo "text.vf: $(stat -c %s text.vf) bytes"

best() {  # command...: the best wall time of RUNS runs, in seconds
    local b=999999 t0 t1 t
    for _ in $(seq "$RUNS"); do
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
    done
    printf '%.3f' "$b"
}
ours=$(best "$P" parse text.vf --null)
gs=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage text.ps)
echo "parse: plughost ${ours}s  gs ${gs}s  ratio $(echo "$gs / $ours" | bc -l | cut -c1-5)"
ours=$(best "$P" parse text.vf out.png)
gs=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -o gs.png text.ps)
echo "draw:  plughost ${ours}s  gs ${gs}s  ratio $(echo "$gs / $ours" | bc -l | cut -c1-5)"
