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
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bench_lib.sh"
parser_bench_setup "$@"

/usr/bin/python3 "$HERE/inputs.py" text-small small.vf small.txt
/usr/bin/python3 "$HERE/inputs.py" text-large large.vf large.txt

for name in small large; do
    /usr/bin/python3 "$HERE/inputs.py" peer-ps $name.txt $name.ps
    echo "$name.vf: $(stat -c %s $name.vf) bytes"
    pair "$name parse:" "$P" parse $name.vf --null -- gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage $name.ps
    pair "$name draw: " "$P" parse $name.vf out.png -- \
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -o gs.png $name.ps
done
