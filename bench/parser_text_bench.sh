#!/usr/bin/env bash
# Whole-process replay of a drawing of text: plughost parse against
# Ghostscript showing the same runs with the same URW faces behind the test
# procset (plugins/Parser/test/peer/procset.ps).
#
#   bench/parser_text_bench.sh RELEASE_PLUGHOST [RUNS]
#
# Two drawings on a 1000 x 1000 point page, text objects of one run each at
# random places in four faces: small, 100 000 runs of four words in sizes 8
# to 14; large, 10 000 runs of twelve words in sizes 18 to 48.
#   parse: plughost parse text.vf --null  vs  gs -sDEVICE=nullpage
#   draw:  plughost parse text.vf out.png (anti-aliased)
#          vs  gs -sDEVICE=png16m -g1000x1000 (no anti-aliasing)
# Each figure is the best of RUNS (default 3) runs, ours and Ghostscript's
# alternated: wall-clock time, and user + system time in brackets (see
# parser_bench.sh).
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
words = ('vector text run glyph width page font line quick brown fox jumps over lazy dog '
         'replay record matrix script').split()
faces = ['_Times-Roman', '_Helvetica', '_Courier', '_Palatino-Roman']
header = ('%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n'
          '%%BoundingBox: 0 0 1000 1000\n%%EndComments\n%%EndSetup\n')
# name, objects, words a run, sizes (first, count), seed
for name, count, per, size0, sizes, seed in (('small', 100000, 4, 8, 7, 11), ('large', 10000, 12, 18, 31, 12)):
    r = random.Random(seed)
    body = ['0 g']
    step = max(1, count // 100)
    for i in range(count):
        x, y = r.uniform(0, 900), r.uniform(0, 990)
        face, size = faces[(i // step) % 4], size0 + (i // step) % sizes
        body.append('0 To 1 0 0 1 %.2f %.2f 0 Tp TP /%s %d Tf' % (x, y, face, size))
        body.append('(%s) Tx TO' % ' '.join(r.choice(words) for _ in range(per)))
    text = '\n'.join(body) + '\n'
    open(name + '.vf', 'w').write(header + text)
    open(name + '.txt', 'w').write(text)
PY

source "$HERE/bench_lib.sh"
for name in small large; do
    { printf '%%!PS-Zelto-3.0\n'; cat "$HERE/../plugins/Parser/test/peer/procset.ps" $name.txt; printf 'showpage\n'; } > $name.ps
    echo "$name.vf: $(stat -c %s $name.vf) bytes"
    pair "$name parse:" "$P" parse $name.vf --null -- gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage $name.ps
    pair "$name draw: " "$P" parse $name.vf out.png -- \
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -o gs.png $name.ps
done
