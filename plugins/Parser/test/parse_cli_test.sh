#!/usr/bin/env bash
# plughost parse end to end: the page against Ghostscript rendering the same
# body behind a test-only procset, the SVG (rsvg-convert) and PDF
# (Ghostscript) against the PNG, and the command's errors and options.
set -u
: "${PLUGHOST:?}" "${PEER_DIR:?}"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
HEADER=$'%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%EndSetup\n'

{ printf '%s' "$HEADER"; cat "$PEER_DIR/body.vf"; } > "$T/t.vf"
{ printf '%%!PS-Zelto-3.0\n<< /PageSize [100 100] >> setpagedevice\n'; cat "$PEER_DIR/procset.ps" "$PEER_DIR/body.vf"
  printf 'showpage\n'; } > "$T/t.ps"

"$PLUGHOST" parse "$T/t.vf" "$T/t.png" --dpi 144 || fail "png"
"$PLUGHOST" parse "$T/t.vf" "$T/t.svg" || fail "svg"
"$PLUGHOST" parse "$T/t.vf" "$T/t.pdf" || fail "pdf"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -dGraphicsAlphaBits=4 -r144 -o "$T/gs.png" "$T/t.ps" || fail "gs reference"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -dGraphicsAlphaBits=4 -r144 -o "$T/pdf.png" "$T/t.pdf" || fail "gs pdf"
rsvg-convert -w 200 -h 200 "$T/t.svg" -o "$T/svg.png" || fail "rsvg-convert"

# Bounds measured: against Ghostscript mean 0.46 and 0.5 % of pixels off by
# more than 64 (anti-aliasing along edges); the SVG differs by at most 1.
compare() {  # ref other max-mean max-fraction
  /usr/bin/python3 - "$@" <<'PY'
import sys
from PIL import Image
import numpy as np
def load(p):
    im = Image.open(p)
    bg = Image.new('RGB', im.size, (255, 255, 255))
    bg.paste(im.convert('RGB'), mask=im.split()[3] if im.mode == 'RGBA' else None)
    return np.asarray(bg).astype(int)
a, b = load(sys.argv[1]), load(sys.argv[2])
if a.shape != b.shape:
    sys.exit('sizes differ: %s %s' % (a.shape, b.shape))
d = np.abs(a - b)
mean, frac = d.mean(), (d.max(axis=2) > 64).mean()
print('%s: mean %.3f, off by > 64: %.4f' % (sys.argv[2].split('/')[-1], mean, frac))
sys.exit(0 if mean <= float(sys.argv[3]) and frac <= float(sys.argv[4]) else 1)
PY
}
compare "$T/t.png" "$T/gs.png" 1.5 0.015 || fail "PNG against Ghostscript"
compare "$T/t.png" "$T/pdf.png" 1.5 0.015 || fail "PDF against the PNG"
compare "$T/t.png" "$T/svg.png" 0.5 0.001 || fail "SVG against the PNG"

# A white-to-black linear gradient across 100 points: 100 strips, strip j
# at grey 1 - j / 99; every column's mean within 3 levels of that.
cat > "$T/ramp.vf" <<'EOF'
%!PS-Zelto-5
%VF5_FileFormat
%%BoundingBox: 0 0 100 100
%%EndComments
%%BeginSetup
%VF5_BeginGradient: (Ramp)
(Ramp) 0 2 Bd
[
0 0 50 100 Bs
1 0 50 0 Bs
BD
%VF5_EndGradient
%%EndSetup
0 0 m 100 0 l 100 100 l 0 100 l h
Bb
2 (Ramp) 0 0 0 0 1 0 0 0 0 0 Bg
100 0 0 100 0 0 Bm
0 BB
EOF
"$PLUGHOST" parse "$T/ramp.vf" "$T/ramp.png" --dpi 72 || fail "ramp"
/usr/bin/python3 - "$T/ramp.png" <<'PY' || fail "ramp columns off the model"
import sys
from PIL import Image
import numpy as np
a = np.asarray(Image.open(sys.argv[1]).convert('L')).astype(float)
means = a.mean(axis=0)
model = np.array([255 * (1 - j / 99) for j in range(100)])
worst = np.abs(means - model).max()
print('ramp: worst column %.2f levels off' % worst)
sys.exit(0 if a.shape == (100, 100) and worst <= 3 else 1)
PY

# A line of text against Ghostscript showing it with the same URW faces.
printf '0 g\n0 To\n1 0 0 1 6 40 0 Tp\nTP\n/_Times-Roman 18 Tf\n(Quick brown fox) Tx\n/_Helvetica-Bold 12 Tf\n( jumps) Tx\nTO\n' > "$T/text.body"
{ printf '%s' "$HEADER"; cat "$T/text.body"; } > "$T/text.vf"
{ printf '%%!PS-Zelto-3.0\n<< /PageSize [100 100] >> setpagedevice\n'; cat "$PEER_DIR/procset.ps" "$T/text.body"
  printf 'showpage\n'; } > "$T/text.ps"
"$PLUGHOST" parse "$T/text.vf" "$T/text.png" --dpi 144 || fail "text png"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -dGraphicsAlphaBits=4 -dTextAlphaBits=4 -r144 -o "$T/text-gs.png" "$T/text.ps" || fail "gs text"
# Measured: mean 0.26, no pixel off by more than 64.
compare "$T/text.png" "$T/text-gs.png" 0.5 0.001 || fail "text against Ghostscript"

# Render mode 7 in a type-0 object, then a fill over the page: paint only
# inside the glyphs, where the same text in mode 0 paints.
printf '0 g\n0 To\n1 0 0 1 6 40 0 Tp\nTP\n/_Times-Roman 30 Tf\n7 Tr\n(Wax) Tx\nTO\n0 0 m 100 0 l 100 100 l 0 100 l h f\n' > "$T/clip.body"
{ printf '%s' "$HEADER"; cat "$T/clip.body"; } > "$T/clip.vf"
{ printf '%s' "$HEADER"; printf '0 g\n0 To\n1 0 0 1 6 40 0 Tp\nTP\n/_Times-Roman 30 Tf\n0 Tr\n(Wax) Tx\nTO\n'; } > "$T/shown.vf"
"$PLUGHOST" parse "$T/clip.vf" "$T/clip.png" --dpi 72 || fail "clip png"
"$PLUGHOST" parse "$T/shown.vf" "$T/shown.png" --dpi 72 || fail "shown png"
/usr/bin/python3 - "$T/clip.png" "$T/shown.png" <<'PY' || fail "mode 7 paints outside the glyphs"
import sys
from PIL import Image
import numpy as np
clip = np.asarray(Image.open(sys.argv[1]).convert('L')).astype(int)
shown = np.asarray(Image.open(sys.argv[2]).convert('L')).astype(int)
# Ink of the clipped fill nowhere beyond the shown glyphs' ink grown by a
# pixel (the two rasterise edges differently), and as much of it.
a, b = 255 - clip, 255 - shown
grown = b.copy()
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        grown = np.maximum(grown, np.roll(np.roll(b, dy, 0), dx, 1))
outside = (a - grown).max()
ratio = a.sum() / max(1, b.sum())
print('mode 7 then fill against mode 0: ink outside %d, ink ratio %.3f' % (outside, ratio))
sys.exit(0 if (b > 128).sum() > 100 and outside <= 8 and 0.95 <= ratio <= 1.05 else 1)
PY

# --info, the trace, problems and stopping.
info=$("$PLUGHOST" parse "$T/t.vf" --info) || fail "--info"
[[ "$info" == *"bounding box: 0 0 100 100"* && "$info" == *"colour usage: colour"* ]] || fail "--info said: $info"
"$PLUGHOST" parse "$T/t.vf" --trace "$T/trace.txt" || fail "--trace"
grep -qx "curveToFromCurrent 20 80 10 60" "$T/trace.txt" || fail "trace lacks the v curve"
[[ $("$PLUGHOST" parse "$T/t.vf" --trace - | wc -l) == $(wc -l < "$T/trace.txt") ]] || fail "--trace - differs"
"$PLUGHOST" parse "$T/t.vf" --null || fail "--null"
{ printf '%s' "$HEADER"; printf 'Q9\n0 0 m\n'; } > "$T/q9.vf"
"$PLUGHOST" parse "$T/q9.vf" --null 2> "$T/err" || fail "an unknown operator is not an error"
grep -q "does not know" "$T/err" || fail "unknown operator not reported"
"$PLUGHOST" parse "$T/q9.vf" --null --no-report 2> "$T/err" || fail "--no-report"
[[ ! -s "$T/err" ]] || fail "--no-report still reported"
if "$PLUGHOST" parse "$T/q9.vf" "$T/stop.png" --stop-on-problem 2> /dev/null; then fail "--stop-on-problem"; fi
[[ ! -e "$T/stop.png" ]] || fail "output left after a stopped parse"

# Values cairo would refuse never reach it: the page still renders.
{ printf '%s' "$HEADER"; printf '0 G [-1 2] 0 d 5 J 7 j -3 M Q Q ~\n0 0 m 50 50 l S\n[0 0] 0 d 10 10 m 90 10 l S\n'; } > "$T/odd.vf"
"$PLUGHOST" parse "$T/odd.vf" "$T/odd.png" --no-report || fail "odd but harmless values"

# Errors: nothing written, a clear message, nonzero status.
{ printf '%s' "$HEADER"; printf '1 2 3 m\n'; } > "$T/bad.vf"
if "$PLUGHOST" parse "$T/bad.vf" "$T/bad.png" 2> "$T/err"; then fail "malformed file accepted"; fi
grep -q "malformed" "$T/err" || fail "no message for a malformed file"
[[ -z $(ls "$T" | grep -E '^bad\.png') ]] || fail "output or temporary left after a failure"
if "$PLUGHOST" parse "$T/t.vf" "$T/x.bmp" 2> /dev/null; then fail "unknown output type accepted"; fi
if "$PLUGHOST" parse "$T/none.vf" "$T/x.png" 2> /dev/null; then fail "missing input accepted"; fi
printf '%%!PS-Zelto-3.0\n%%%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%%%BoundingBox: 0 0 0 10\n%%%%EndComments\n%%%%EndSetup\n' > "$T/empty.vf"
if "$PLUGHOST" parse "$T/empty.vf" "$T/e.png" 2> "$T/err"; then fail "empty box accepted"; fi
grep -q "empty" "$T/err" || fail "no message for an empty box"
printf '%%!PS-Zelto-3.0\n%%%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%%%BoundingBox: 0 0 30000 10\n%%%%EndComments\n%%%%EndSetup\n' > "$T/huge.vf"
if "$PLUGHOST" parse "$T/huge.vf" "$T/h.png" --dpi 144 2> "$T/err"; then fail "oversized page accepted"; fi
grep -q "at most 30000" "$T/err" || fail "no message for an oversized page"
"$PLUGHOST" parse --help | grep -q "1 - min(1, C + K)" || fail "--help lacks the colour formula"

[[ $fails == 0 ]] && echo "parse CLI: all passed"
exit $((fails > 0))
