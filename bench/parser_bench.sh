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
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bench_lib.sh"
parser_bench_setup "$@"

/usr/bin/python3 "$HERE/inputs.py" drawing-big big.vf big.txt
/usr/bin/python3 "$HERE/inputs.py" drawing-mix mix.vf mix.txt

for name in big mix; do
    /usr/bin/python3 "$HERE/inputs.py" peer-ps $name.txt $name.ps
    echo "$name.vf: $(stat -c %s $name.vf) bytes"
    pair "$name draw: " "$P" parse $name.vf out.png -- \
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -g1000x1000 -dGraphicsAlphaBits=4 -o gs.png $name.ps
done
pair "big parse:" "$P" parse big.vf --null -- gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage big.ps
