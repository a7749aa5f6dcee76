#!/usr/bin/env bash
# Any image to any format through plughost, read back by ImageMagick and
# PIL: a table of (input mode, writer) pairs, each converted as stated or
# refused with its message; then `plughost convert` on a folder of mixed
# files with damaged ones and an existing output, and a batch stopped by
# Ctrl-C.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
IDENTIFY=/usr/bin/identify

$PY - <<'PYEOF'
import numpy as np
from PIL import Image
y, x = np.mgrid[0:60, 0:90]
many = np.dstack([x * 255 // 89, y * 255 // 59, (x * 3 + y * 5) % 256]).astype(np.uint8)
Image.fromarray(many).save("many.ppm")
k = (x // 10 + y // 10) % 6
few = np.stack([np.where(k & 1, 200, 10), np.where(k & 2, 180, 40), np.where(k >= 4, 90, 250)], -1).astype(np.uint8)
Image.fromarray(few).save("few.ppm")
Image.fromarray(((x * 2 + y) % 256).astype(np.uint8)).save("grey.pgm")
Image.fromarray(((x + y) % 3 == 0)).convert("1").save("bits.pbm")
Image.fromarray(many).quantize(40).save("pal.png")
PYEOF
$CONVERT pal.png pal.gif

# colours FILE: the number of distinct colours ImageMagick reads.
colours() { $IDENTIFY -format '%k' "$1"; }
# mean_error A B: the mean absolute difference per channel, 0..255.
mean_error() {
    $PY - "$1" "$2" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(f).convert("RGB")).astype(int) for f in sys.argv[1:3])
print("%.3f" % np.abs(a - b).mean())
PYEOF
}
less_than() { $PY -c "import sys; sys.exit(0 if float('$1') < float('$2') else 1)" || { echo "$1 is not below $2"; return 1; }; }

# Lossless pairs: read back exactly.
exact() { # IN OUT [options]: OUT is written and shows IN's pixels
    local in=$1 out=$2
    shift 2
    rm -f "$out"
    "$P" save "$in" "$out" "$@" && same_pixels "$in" "$out"
}
check "indexed GIF to SGI (no palettes): RGB, exact" exact pal.gif pal.sgi
check "palette PNG to Pixar: RGB, exact" bash -c "'$P' save pal.png pal.pxr --format Pixar && '$P' open pal.pxr pxr.png && [ \"\$($COMPARE -metric AE pal.png pxr.png null: 2>&1)\" = 0 ]"
check "bitmap to SGI: grey, exact" exact bits.pbm bits.sgi
check "grey to GIF: as it is" exact grey.pgm grey.gif
check "six colours to GIF: a palette of them, exact" exact few.ppm few.gif
check "six colours to GIF says nothing of a reduction" bash -c "! '$P' save few.ppm few2.gif 2>&1 | grep -q reduced"
check "-v tells of a lossless conversion" bash -c "'$P' save pal.gif v.sgi -v | grep -q 'written for .* as RGB'"

# Reductions: at most N colours, an error close to ImageMagick's own.
reduced() { # N [options]
    local n=$1
    shift
    rm -f r$n.gif
    "$P" save many.ppm r$n.gif --colors "$n" "$@" 2>err.txt || { cat err.txt; return 1; }
    grep -q "colours reduced to" err.txt || { echo "no line said the colours were reduced"; cat err.txt; return 1; }
    [ "$(colours r$n.gif)" -le "$n" ] || { echo "$(colours r$n.gif) colours"; return 1; }
    $CONVERT many.ppm -colors "$n" im$n.gif
    local ours theirs
    ours=$(mean_error many.ppm r$n.gif) theirs=$(mean_error many.ppm im$n.gif)
    # Measured on this image: ours 2.1 / 5.0 / 11.8 against ImageMagick's
    # 1.4 / 3.4 / 7.9 (256, 64, 16 colours).
    less_than "$ours" "$($PY -c "print($theirs * 2 + 1)")"
}
check "RGB to GIF: 256 colours" reduced 256
check "RGB to GIF: 64 colours" reduced 64
check "RGB to GIF: 16 colours, no dithering" reduced 16 --dither none
check "RGB to PCX with --mode indexed: a palette file" bash -c "
  '$P' save many.ppm idx.pcx --mode indexed --colors 32 2>/dev/null && [ \"\$($IDENTIFY -format '%r' idx.pcx)\" != DirectClass ] &&
  [ \"\$($IDENTIFY -format '%k' idx.pcx)\" -le 32 ]"
check "filter to GIF: the result reduced" bash -c "'$P' filter Twirl pal.gif tw.gif --set angle=60 2>&1 | grep -q 'colours reduced to' && [ -s tw.gif ]"

# Transparency to a palette: one entry, where alpha is below half.
$PY -c "
import numpy as np
from PIL import Image
y, x = np.mgrid[0:40, 0:60]
Image.fromarray(np.dstack([x * 4, y * 6, 255 - x * 4, (x * 4 + y) % 256]).astype(np.uint8), 'RGBA').save('rgba.png')"
check "RGBA to GIF: a transparent index where alpha is below half" bash -c "
  '$P' save rgba.png t.gif 2>/dev/null && $PY -c \"
from PIL import Image
import numpy as np
g = Image.open('t.gif'); t = g.info.get('transparency'); a = np.asarray(Image.open('rgba.png'))[..., 3]
assert t is not None and ((np.asarray(g) == t) == (a < 128)).all()\""

# Refusals name the option that makes the conversion.
"$P" save many.ppm cmyk.pam --mode cmyk 2>/dev/null
check "CMYK to GIF is refused naming --mode" fails_with "'--mode rgb' converts it first" "$P" save cmyk.pam c.gif
check "nothing was written for it" test ! -e c.gif
check "--mode rgb makes it" bash -c "'$P' save cmyk.pam c.gif --mode rgb 2>/dev/null && [ -s c.gif ]"
check "--colors out of range" fails_with "--colors" "$P" save many.ppm x.gif --colors 1
check "--dither takes two words" fails_with "expected diffusion or none" "$P" save many.ppm x.gif --dither floyd

# A batch: 50 files of every kind, two damaged (a PCX cut short, which its
# module opens with a warning, and a PNG cut short, which nothing opens),
# one output there already.
mkdir -p batch out
for i in $(seq 1 12); do
    $CONVERT -size 40x30 -seed "$i" plasma:fractal -depth 8 "batch/p$i.png" 2>/dev/null || $CONVERT -size 40x30 xc:"rgb($((i * 20)),40,90)" "batch/p$i.png"
    $CONVERT "batch/p$i.png" -colors 32 "batch/g$i.gif"
    $CONVERT "batch/p$i.png" -depth 8 "batch/n$i.ppm"
    [ "$i" = 12 ] || cjpeg "batch/n$i.ppm" >"batch/j$i.jpg"
done
"$P" save batch/p1.png x1.pcx 2>/dev/null
"$P" save batch/p2.png batch/x2.sgi 2>/dev/null
head -c 300 x1.pcx >batch/cut.pcx
head -c 200 batch/p3.png >batch/cut.png
echo "kept" >out/n5.png
cp out/n5.png kept.png
ls batch | wc -l >count.txt
check "the batch has 50 files" test "$(cat count.txt)" = 50
"$P" convert batch --to png --out-dir out -j 3 >summary.txt 2>errors.txt
echo $? >status.txt
check "a batch with a failure exits 1" test "$(cat status.txt)" = 1
check "the summary counts them" grep -qF "48 of 50 converted, 1 skipped (the output exists), 1 failed" summary.txt
check "the failure is named with its message" grep -q 'failed: batch/cut.png: ' errors.txt
check "the module's warning is told with its file" grep -q 'batch/cut.pcx: alert 1000: This PCX file ends before' errors.txt
check "the existing output was not overwritten" cmp kept.png out/n5.png
check "every other output reads back as its input" bash -c "
  for f in batch/*; do b=\$(basename \"\${f%.*}\"); case \$b in cut|n5) continue ;; esac
    # JPEG: our decoder upsamples the colour without ImageMagick's smoothing.
    case \$f in
    *.jpg) psnr=\$($COMPARE -metric PSNR \"\$f\" \"out/\$b.png\" null: 2>&1)
           /usr/bin/python3 -c \"import sys; sys.exit(0 if float('\${psnr%% *}') > 30 else 1)\" || { echo \"\$f: PSNR \$psnr\"; exit 1; } ;;
    *) [ \"\$($COMPARE -metric AE \"\$f\" \"out/\$b.png\" null: 2>&1)\" = 0 ] || { echo \"\$f differs\"; exit 1; } ;;
    esac; done"
check "--force overwrites, and a clean batch exits 0" bash -c "
  rm -f batch/cut.png; '$P' convert batch --to png --out-dir out --force >s2.txt 2>&1 && grep -qF '49 of 49 converted' s2.txt && ! cmp -s kept.png out/n5.png"
check "outputs beside their inputs, by a format module" bash -c "
  '$P' convert batch/g1.gif batch/g2.gif --format PCX >s3.txt 2>&1 && [ -s batch/g1.pcx ] && [ -s batch/g2.pcx ]"
check "two inputs with one output: the second fails" bash -c "
  '$P' convert batch/n1.ppm batch/n1.ppm --to pam --out-dir dup >s4.txt 2>e4.txt; [ \$? = 1 ] && grep -q 'is already the output of' e4.txt"
check "no format named" fails_with "--to EXT or --format MODULE" "$P" convert batch
check "an extension nothing writes" fails_with "nothing writes .xyz files" "$P" convert batch --to xyz

# A module described by the build but not built: not listed, and named
# with the command that builds it.
mkdir -p unbuilt
cp "$PLUGHOST_MODULES/Twirl.plugin" unbuilt/Lonely.plugin
check "list leaves out an unbuilt module and names it" bash -c "
  PLUGHOST_PLUGINS=unbuilt:$PLUGHOST_MODULES '$P' list >l.txt 2>le.txt; ! grep -q '^Lonely ' l.txt &&
  grep -q '1 module is not built: Lonely' le.txt && grep -q 'cmake --build .* --target Lonely' le.txt"
check "running it names the build command, not a loader error" bash -c "
  out=\$(PLUGHOST_PLUGINS=unbuilt '$P' filter Lonely many.ppm x.png --no-dialog 2>&1); echo \"\$out\";
  grep -q \"the module 'Lonely' is not built; 'cmake --build\" <<<\"\$out\" && ! grep -q 'shared object' <<<\"\$out\""

# Ctrl-C in the middle: the batch stops, and no output is left partial.
mkdir -p big bigout
$CONVERT -size 900x900 plasma:fractal big/b0.ppm 2>/dev/null || $CONVERT -size 900x900 gradient:red-blue big/b0.ppm
for i in $(seq 1 30); do cp big/b0.ppm "big/b$i.ppm"; done
stopped() {
    "$P" convert big --to png --out-dir bigout -j 2 >stop.txt 2>&1 &
    local pid=$! n=0
    # Once the first outputs are there, Ctrl-C.
    while [ "$(ls bigout | wc -l)" -lt 2 ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done
    kill -INT $pid
    wait $pid
    local st=$?
    [ $st -ne 0 ] || { echo "exit status $st after Ctrl-C"; return 1; }
    grep -q "stopped by Ctrl-C" stop.txt || { cat stop.txt; return 1; }
    [ "$(ls bigout | wc -l)" -lt 31 ] || { echo "every image was converted anyway"; return 1; }
    [ -z "$(ls -A bigout | grep -v '\.png$')" ] || { echo "left behind:"; ls -A bigout; return 1; }
    for f in bigout/*.png; do $PY -c "from PIL import Image; Image.open('$f').load()" || { echo "$f is partial"; return 1; }; done
}
check "Ctrl-C stops the batch and leaves no partial output" stopped
finish
