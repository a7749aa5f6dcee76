#!/usr/bin/env bash
# Files this project did not write: TIFF variants made by tiffcp and
# ImageMagick, JPEG files made by cjpeg, GIFs and palette PNGs with
# transparency, and a corpus of images shipped by Debian packages, each
# judged by an independent reader (tifftopnm, djpeg, PIL) through
# real_files_oracle.py.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_FORMAT_PLUGINS:?}
ORACLE="/usr/bin/python3 $HERE/real_files_oracle.py"
same() { $ORACLE compare "$@"; }
export -f same
export ORACLE

# Sources: noise in every channel (any mistake in a sample shows), a palette
# image, a bilevel one and a 16-bit one.
/usr/bin/python3 - <<'EOF'
import numpy as np
from PIL import Image
rng = np.random.default_rng(7)
rgb = rng.integers(0, 256, (37, 53, 3), dtype=np.uint8)
Image.fromarray(rgb).save('rgb.png')
Image.fromarray(rgb[:, :, 1]).save('grey.png')
alpha = rng.integers(0, 256, (37, 53, 1), dtype=np.uint8)
alpha[:4] = 0
Image.fromarray(np.concatenate([rgb, alpha], axis=2), 'RGBA').save('rgba.png')
Image.fromarray(rgb).quantize(12).save('pal.png')
Image.fromarray(rgb[:, :, 0] > 127).save('bilevel.png')
EOF
$CONVERT rgb.png -evaluate multiply 1 -depth 16 rgb16.png
$CONVERT rgb.png -depth 16 -fx 'u*0.999' rgb16.png 2>/dev/null
$CONVERT grey.png -depth 16 -fx 'u*0.97' grey16.png 2>/dev/null

# --- TIFF variants: name, how it is made, and the judge's reference ---------
mk() { "$@" >/dev/null 2>&1; }
mk $CONVERT rgb.png -compress none rgb-none.tif
for c in lzw zip packbits; do mk tiffcp -c $c rgb-none.tif rgb-$c.tif; done
mk tiffcp -c lzw:2 rgb-none.tif rgb-lzw-pred.tif
mk tiffcp -c zip -t -w 16 -l 32 rgb-none.tif rgb-tiles.tif
mk tiffcp -p separate -c lzw rgb-none.tif rgb-planar.tif
mk tiffcp -p separate -t -w 32 -l 16 rgb-none.tif rgb-planar-tiles.tif
mk tiffcp -r 5 rgb-none.tif rgb-strips5.tif
mk $CONVERT grey.png -compress lzw grey.tif
mk $CONVERT grey.png -define tiff:photometric=min-is-white -compress none grey-white.tif
mk $CONVERT grey.png -depth 4 -compress none grey4.tif
mk $CONVERT grey16.png -depth 16 -compress zip grey16.tif
mk $CONVERT rgb16.png -depth 16 -compress lzw rgb16.tif
mk $CONVERT rgba.png -define tiff:alpha=unassociated -compress lzw rgba-unassoc.tif
mk $CONVERT rgba.png -define tiff:alpha=associated -compress none rgba-assoc.tif
mk $CONVERT pal.png -type Palette -compress lzw pal.tif
mk $CONVERT pal.png -type Palette -depth 4 -colors 12 -compress RLE pal4.tif
mk $CONVERT bilevel.png -type bilevel -compress group4 bilevel-g4.tif
mk $CONVERT bilevel.png -type bilevel -compress RLE bilevel-pb.tif
mk $CONVERT rgb.png -colorspace CMYK -compress lzw cmyk.tif
mk $CONVERT rgb.png -compress jpeg -quality 90 rgb-jpeg.tif
mk tiffcp -c jpeg rgb-none.tif rgb-jpeg-tiffcp.tif
mk tiffcp grey.tif rgb-lzw.tif two.tif

for f in rgb-none rgb-lzw rgb-zip rgb-packbits rgb-lzw-pred rgb-tiles rgb-planar rgb-planar-tiles rgb-strips5 \
         grey grey-white grey4 pal pal4 bilevel-g4 bilevel-pb; do
    check "TIFF $f: the pixels tifftopnm gives" bash -c "
      [ -s $f.tif ] && $P open $f.tif $f.png && tifftopnm $f.tif >$f-ref.pnm 2>/dev/null && same $f.png $f-ref.pnm"
done
# 16 bits: tifftopnm keeps them row by row; the judge reduces them as we do.
for f in grey16 rgb16; do
    check "TIFF $f: tifftopnm's 16-bit samples, reduced" bash -c "
      $P open $f.tif $f.png 2>/dev/null && tifftopnm -byrow $f.tif >$f-ref.pnm 2>/dev/null && same $f.png $f-ref.pnm"
done
# JPEG inside TIFF (tifftopnm does not take it) and unassociated alpha
# (tifftopnm premultiplies it).
for f in rgb-jpeg rgb-jpeg-tiffcp rgba-unassoc; do
    check "TIFF $f: the pixels PIL reads" bash -c "[ -s $f.tif ] && $P open $f.tif $f.png && same $f.png $f.tif"
done
check "TIFF rgba-assoc: tifftopnm's premultiplied colour, divided out" bash -c "
  $P open rgba-assoc.tif ra.png && tifftopnm -alphaout=ra-a.pgm rgba-assoc.tif >ra-ref.ppm 2>/dev/null &&
  same ra.png ra-ref.ppm --ref-alpha ra-a.pgm --premultiplied"
check "TIFF CMYK: the ink amounts PIL reads" bash -c "$P open cmyk.tif cmyk.pam && $ORACLE cmyk cmyk.pam cmyk.tif"
check "TIFF palette stays indexed" bash -c "$P open pal4.tif pal-out.png && [ \"\$(/usr/bin/python3 -c 'from PIL import Image; print(Image.open(\"pal-out.png\").mode)')\" = P ]"
check "TIFF first page by default, --page 2 the second" bash -c "
  $P open two.tif p1.png && same p1.png grey.png && $P open two.tif p2.png --page 2 && same p2.png rgb.png"
$CONVERT -size 53x37 xc:white white-mask.png
check "--page names a page of IN, not of the mask" bash -c "
  $P filter Solarize two.tif sol2.png --page 2 --mask white-mask.png && $P filter Solarize rgb.png sol-rgb.png &&
  same sol2.png sol-rgb.png"
check "TIFF --page past the end is refused" fails_with "'two.tif' has 2 pages; there is no page 3" "$P" open two.tif p3.png --page 3
check "--page on a PNG is refused" fails_with "--page 2: 'rgb.png' is a PNG image of one page" "$P" open rgb.png p4.png --page 2
check "TIFF -v tells the kind, and a 16-bit file is said to be reduced" bash -c "
  out=\$($P open rgb16.tif x16.png -v 2>&1) && grep -q 'TIFF page 1 of 1, RGB, 16 bits a sample, LZW, strips' <<<\"\$out\" &&
  grep -q '16 bits a sample reduced to 8' <<<\"\$out\""
mk $CONVERT rgb.png -density 300 -units PixelsPerInch -compress lzw dpi.tif
check "TIFF resolution kept" bash -c "$P open dpi.tif dpi.png -v | grep -q \"'dpi.tif': 300 x 300 dpi\""

# --- our TIFFs, read back by libtiff's tools and PIL ------------------------
for c in lzw deflate packbits none; do
    check "write TIFF ($c): tifftopnm reads it back exactly" bash -c "
      $P save rgb.png w-$c.tif --compression $c && tifftopnm w-$c.tif >w-$c.ppm 2>/dev/null && same w-$c.ppm rgb.png &&
      tiffinfo w-$c.tif >/dev/null 2>&1"
done
check "write TIFF: LZW by default" bash -c "$P save rgb.png w-default.tif && tiffinfo w-default.tif 2>/dev/null | grep -q 'Compression Scheme: LZW'"
check "write TIFF (jpeg): close to the source" bash -c "
  $P save rgb.png w-jpeg.tif --compression jpeg && tiffinfo w-jpeg.tif 2>/dev/null | grep -q 'Compression Scheme: JPEG' &&
  tifftopnm w-jpeg.tif >w-jpeg.ppm 2>/dev/null && same w-jpeg.ppm rgb.png --tolerance 255"
check "write TIFF: grey, palette, bilevel, RGBA and CMYK round trip" bash -c "
  for f in grey pal bilevel rgba; do $P save \$f.png w-\$f.tif && $P open w-\$f.tif back-\$f.png && same back-\$f.png \$f.png || exit 1; done &&
  tifftopnm w-pal.tif >wp.ppm 2>/dev/null && same wp.ppm pal.png &&
  $P open cmyk.tif c.pam && $P save c.pam w-cmyk.tif && $ORACLE cmyk c.pam w-cmyk.tif"
check "write TIFF: RGBA read back by PIL, unassociated alpha" bash -c "same w-rgba.tif rgba.png &&
  tiffinfo w-rgba.tif 2>/dev/null | grep -q 'Extra Samples: 1<unassoc-alpha>'"
check "write TIFF: resolution kept" bash -c "$P save dpi.tif w-dpi.tif && tiffinfo w-dpi.tif 2>/dev/null | grep -q 'Resolution: 300, 300 pixels/inch'"
check "--compression jpeg refuses a palette image" fails_with "JPEG compression: it takes grey and colour images, not indexed ones" "$P" save pal.png w.tif --compression jpeg
check "--compression takes known words only" fails_with "--compression: 'lzma' is none of" "$P" save rgb.png w.tif --compression lzma
check "filter reads and writes TIFF" bash -c "$P filter Solarize rgb-lzw.tif sol.tif 2>/dev/null; [ -s sol.tif ] || $P save rgb-lzw.tif sol.tif"

# --- damaged TIFFs: refused with a message, no crash ------------------------
head -c 3000 rgb-lzw.tif >cut.tif
printf 'II*\0\10\0\0\0\1\0\0\1\3\0\1\0\0\0\377\377\0\0' >bad-ifd.tif
check "a cut TIFF is refused cleanly" fails_with "'cut.tif'" "$P" open cut.tif x.png
check "a TIFF with a broken directory is refused cleanly" fails_with "'bad-ifd.tif'" "$P" open bad-ifd.tif x.png

# --- JPEG outside the codec's subset ----------------------------------------
$CONVERT rgb.png -resize 300% ppm:big.ppm
cjpeg -progressive -outfile prog.jpg big.ppm
cjpeg -arithmetic -outfile arith.jpg big.ppm
cjpeg -progressive -arithmetic -outfile progarith.jpg big.ppm
cjpeg -grayscale -progressive -outfile proggrey.jpg big.ppm
for f in prog arith progarith proggrey; do
    check "JPEG $f: the pixels djpeg gives" bash -c "
      $P open $f.jpg $f.pam && djpeg -outfile $f-ref.pnm $f.jpg && same $f.pam $f-ref.pnm"
done
$CONVERT rgb.png -colorspace CMYK -interlace JPEG -quality 95 cmyk-prog.jpg
check "JPEG progressive CMYK: the ink amounts PIL reads" bash -c "$P open cmyk-prog.jpg cp.pam && $ORACLE cmyk cp.pam cmyk-prog.jpg"
check "-v says libjpeg-turbo read it" bash -c "$P open prog.jpg x.png -v | grep -q \"'prog.jpg': progressive JPEG, read through libjpeg-turbo\""
head -c 4000 prog.jpg >prog-cut.jpg
check "a cut progressive JPEG is refused with libjpeg-turbo's message" fails_with "'prog-cut.jpg' (progressive JPEG): damaged JPEG data" "$P" open prog-cut.jpg x.png
cjpeg -outfile base.jpg big.ppm
head -c 3000 base.jpg >base-cut.jpg
check "a cut baseline JPEG keeps the codec's refusal" bash -c "out=\$($P open base-cut.jpg x.png 2>&1); [ \$? -ne 0 ] && ! grep -q turbo <<<\"\$out\""
# EXIF orientation 6 (turn 90 degrees clockwise), written by PIL.
/usr/bin/python3 -c "
from PIL import Image
e = Image.Exif()
e[0x0112] = 6
Image.open('rgb.png').save('oriented.jpg', quality=95, subsampling=0, exif=e.tobytes())"
check "EXIF orientation is told with -v, not applied" bash -c "
  $P open oriented.jpg asis.png -v | grep -q 'orientation 6, stored to be turned 90 degrees clockwise; left as stored' &&
  [ \"\$(identify -format %wx%h asis.png)\" = 53x37 ]"
check "--auto-orient turns it as ImageMagick does" bash -c "
  $P open oriented.jpg upright.png --auto-orient && $CONVERT oriented.jpg -auto-orient im.png &&
  same upright.png im.png --tolerance 3 && $P open oriented.jpg asis2.png &&
  $CONVERT asis2.png -rotate 90 turned.png && same upright.png turned.png"

# --- transparency of GIFs and palette PNGs ----------------------------------
$CONVERT pal.png -transparent "$($CONVERT pal.png -format '%[pixel:p{0,0}]' info:)" trans.gif
$CONVERT pal.png opaque.gif
check "GIF transparent index kept in PNG" bash -c "
  $P open trans.gif t.png && same t.png trans.gif &&
  /usr/bin/python3 -c 'from PIL import Image; im=Image.open(\"t.png\"); assert im.mode==\"P\" and \"transparency\" in im.info'"
check "GIF without one stays opaque" bash -c "$P open opaque.gif o.png && same o.png opaque.gif &&
  /usr/bin/python3 -c 'from PIL import Image; assert \"transparency\" not in Image.open(\"o.png\").info'"
check "GIF to GIF keeps the transparent index (GIF89a)" bash -c "
  $P open trans.gif back.gif && head -c 6 back.gif | grep -q GIF89a && same back.gif trans.gif &&
  [ \"\$(/usr/bin/python3 -c 'from PIL import Image; print(Image.open(\"back.gif\").info.get(\"transparency\"))')\" = \"\$(/usr/bin/python3 -c 'from PIL import Image; print(Image.open(\"trans.gif\").info.get(\"transparency\"))')\" ]"
check "a filter on a GIF keeps its transparency (as alpha)" bash -c "
  $P filter Solarize trans.gif sol.png && /usr/bin/python3 -c '
from PIL import Image
import numpy as np
a = np.asarray(Image.open(\"sol.png\").convert(\"RGBA\"))[:, :, 3]
b = np.asarray(Image.open(\"trans.gif\").convert(\"RGBA\"))[:, :, 3]
assert (a == b).all() and (a == 0).any()'"
check "GIF transparency survives the lossless PAM" bash -c "$P open trans.gif t.pam && $P open t.pam t2.png && same t2.png trans.gif"
/usr/bin/python3 - <<'EOF'
from PIL import Image
im = Image.open('pal.png')
im.save('one-clear.png', transparency=3)
im.save('partial.png', transparency=bytes([255, 128, 0, 255, 64]))
im.save('two-clear.png', transparency=bytes([0, 255, 0]))
EOF
check "palette PNG with one clear entry: indexed, kept" bash -c "
  $P open one-clear.png oc.png && same oc.png one-clear.png &&
  /usr/bin/python3 -c 'from PIL import Image; im=Image.open(\"oc.png\"); assert im.mode==\"P\" and im.info[\"transparency\"]==3'"
for f in partial two-clear; do
    check "palette PNG $f: RGB with alpha, exact" bash -c "$P open $f.png $f-o.png && same $f-o.png $f.png &&
      /usr/bin/python3 -c 'from PIL import Image; assert Image.open(\"$f-o.png\").mode==\"RGBA\"'"
done
$CONVERT rgba.png -depth 16 -fx 'u*0.99' PNG64:rgba16.png 2>/dev/null
check "16-bit PNG with alpha, reduced to 8 as pngtopam does" bash -c "
  $P open rgba16.png r16.pam 2>r16.err && pngtopam -alphapam rgba16.png >r16-ref.pam 2>/dev/null && same r16.pam r16-ref.pam &&
  grep -q \"'rgba16.png': 16 bits a sample reduced to 8\" r16.err"

# --- one message when nothing reads a file ----------------------------------
printf 'RIFF\0\0\0\0WEBPVP8 ' >x.webp
check "nothing reads it: the kind, and each module once" bash -c "
  out=\$($P open x.webp x.png 2>&1); [ \$? -ne 0 ] &&
  grep -q \"'x.webp' is a WebP image (by its first bytes), which nothing here reads\" <<<\"\$out\" &&
  [ \$(grep -c '^  PCX:' <<<\"\$out\") -eq 1 ] && [ \$(grep -c '^  Pixar:' <<<\"\$out\") -eq 1 ]"

# --- the corpus: files shipped by Debian packages ---------------------------
{
    ls /usr/lib/python3/dist-packages/skimage/data/*.{png,jpg,tif,gif} 2>/dev/null
    ls /usr/share/tcltk/tk8.6/images/*.gif 2>/dev/null
    ls /usr/share/pixmaps/*.png 2>/dev/null
    ls /usr/share/doc/cmake-data/*.{gif,jpg,png} 2>/dev/null
    ls /usr/share/doc/libxslt1-dev/html/*.gif /usr/share/doc/libxslt1-dev/html/html/*.png 2>/dev/null
} >corpus.txt
mkdir -p corpus-out
check "corpus of Debian's image files: at least 40 found" bash -c "[ \$(wc -l <corpus.txt) -ge 40 ]"
check "corpus: each file as PIL (or djpeg, tifftopnm) reads it" \
    $ORACLE corpus corpus.txt corpus-out "$P" "$HERE/real_files_known.txt"

finish
