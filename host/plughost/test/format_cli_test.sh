#!/usr/bin/env bash
# plughost open and save through the file-format modules, with netpbm's
# pcxtoppm and ImageMagick as the independent judges of the pixels.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_FORMAT_PLUGINS:?}
export -f same_pixels
export COMPARE

$CONVERT -size 37x21 gradient:red-blue -depth 8 PNG24:rgb.png
$CONVERT -size 37x21 gradient:red-blue -depth 8 -colors 12 PNG8:pal.png
$CONVERT rgb.png -depth 8 rgb.ppm
$CONVERT pal.png ppm:- | ppmtopcx >pal-netpbm.pcx 2>/dev/null
ppmtopcx -24bit rgb.ppm >rgb-netpbm.pcx 2>/dev/null

check "list names the format modules" bash -c "$P list | grep -q '^PCX *format' && $P list | grep -q '^Pixar *format'"
check "help names --format" bash -c "$P open --help | grep -q -- --format && $P save --help | grep -q -- --format"
check "open a netpbm PCX: the pixels pcxtoppm gives" bash -c "
  $P open pal-netpbm.pcx out.png && pcxtoppm pal-netpbm.pcx >want.ppm && same_pixels out.png want.ppm"
check "open a 24-bit PCX" bash -c "$P open rgb-netpbm.pcx out24.png && same_pixels out24.png rgb.png"
check "save as PCX: pcxtoppm and ImageMagick agree" bash -c "
  $P save rgb.png w.pcx --format PCX && pcxtoppm w.pcx >n.ppm && same_pixels n.ppm rgb.png &&
  $CONVERT w.pcx i.ppm && same_pixels i.ppm rgb.png"
check "-v prints the estimate, which is the size written" bash -c "
  out=\$($P save pal.png v.pcx --format PCX -v) && grep -q \"PCX estimated \$(stat -c %s v.pcx) bytes\" <<<\"\$out\""
check "the module follows OUT's extension" bash -c "$P save pal.png byname.pcx && pcxtoppm byname.pcx >b.ppm && same_pixels b.ppm pal.png"
check "PCX to Pixar and back" bash -c "
  $P open w.pcx mid.pxr --format Pixar && [ \$((\$(stat -c %s mid.pxr) % 1024)) -eq 0 ] &&
  $P open mid.pxr back.png && same_pixels back.png rgb.png"
cp w.pcx lying.pxr
check "the content decides, not the name" bash -c "$P open lying.pxr -v lying.png | grep -q 'read by PCX' && same_pixels lying.png rgb.png"
printf 'not an image at all, just words' >junk.pcx
check "a damaged file names the module that tried" fails_with "PCX cannot read 'junk.pcx'" "$P" open junk.pcx x1.png
printf 'nothing anyone reads' >junk.bin
check "a file no module reads" fails_with "'junk.bin' is a file of an unknown kind (by its first bytes), which nothing here reads: this host reads PNG, netpbm, JPEG and TIFF, and each format module answered" "$P" open junk.bin x2.png
head -c 200 rgb-netpbm.pcx >cut.pcx
check "without a script a cut file's alert is answered and told" bash -c "
  out=\$('$P' open cut.pcx cut0.png 2>&1) && grep -q 'alert 1000: This PCX file ends before all of its pixels' <<<\"\$out\" && [ -s cut0.png ]"
check "answered, the cut file opens" "$P" open cut.pcx cut.png --do ok
"$P" save rgb.png cmyk.pam --mode cmyk
check "a mode the module cannot write names those it can" fails_with "Pixar writes greyscale and RGB images, not CMYK ones; '--mode rgb' converts it first" "$P" save cmyk.pam x4.pxr --format Pixar
check "an indexed image goes to Pixar as RGB" bash -c "'$P' save pal.png p4.pxr --format Pixar && '$P' open p4.pxr p4.png && [ \"\$($COMPARE -metric AE pal.png p4.png null: 2>&1)\" = 0 ]"
check "an unknown module" fails_with "no format module named 'Nope'" "$P" save rgb.png x5.pcx --format Nope
check "failed runs wrote nothing" bash -c "! ls x*.png x*.pxr x*.pcx .plughost-* 2>/dev/null | grep -q ."
cp w.pcx keep.pcx
check "a failed save leaves the old file" bash -c "! $P save cmyk.pam keep.pcx --format PCX 2>/dev/null && cmp -s w.pcx keep.pcx"
check "about shows dialog 16000" "$P" about PCX --do ok
check "about Pixar" "$P" about Pixar --do ok

finish
