#!/usr/bin/env bash
# plughost reading and writing JPEG through the codec library, judged by
# libjpeg-turbo's djpeg and ImageMagick.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
LIB=${JPEG_LIBRARY:?}
psnr_at_least() { # floor, a, b
    local v
    v=$($COMPARE -metric PSNR "$2" "$3" null: 2>&1)
    awk -v v="$v" -v f="$1" 'BEGIN { if (v == "inf" || v + 0 >= f) exit 0; print "PSNR " v " below " f; exit 1 }'
}

$CONVERT -seed 5 -size 160x120 plasma:fractal -blur 0x1 \( -size 160x120 gradient:black-white \) \
    -compose softlight -composite -depth 8 in.ppm
$CONVERT in.ppm in.png
$CONVERT in.ppm -colorspace gray -depth 8 grey.pgm

for q in 0 1 2 3 4 5 6; do
    check "save at quality $q, djpeg reads it" bash -c "$P save in.ppm q$q.jpg --jpeg-quality $q && djpeg -outfile q$q.ppm q$q.jpg"
    check "quality $q keeps the picture (ImageMagick judges)" psnr_at_least 30 in.ppm q$q.ppm
done
check "the default quality subsamples the chroma" bash -c "djpeg -verbose -verbose -outfile /dev/null q2.jpg 2>&1 | grep -q 'Component 1: 2hx2v'"
check "save without --jpeg-quality is quality 2" bash -c "$P save in.ppm default.jpg && cmp default.jpg q2.jpg"
check "a PNG saves to the same JPEG as the same PPM" bash -c "$P save in.png frompng.jpg && cmp frompng.jpg q2.jpg"
check "open a JPEG into PPM and PNG: the same pixels" bash -c "
  $P open q4.jpg back.ppm && $P open q4.jpg back.png && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels back.ppm back.png"
check "open reads what djpeg reads, within the codec's precision" psnr_at_least 40 back.ppm q4.ppm
check "greyscale round trip" bash -c "$P save grey.pgm g.jpg --jpeg-quality 5 && $P open g.jpg g.pgm && head -c 2 g.pgm | grep -q P5"
check "greyscale keeps the picture" psnr_at_least 35 grey.pgm g.pgm
check "a JPEG named otherwise is still read as JPEG" bash -c "cp q3.jpg disguised.png && $P open disguised.png d.ppm"
$CONVERT in.ppm -colorspace cmyk cmyk.pam
check "CMYK writes four components and reads back as CMYK" bash -c "
  $P save cmyk.pam c.jpg --jpeg-quality 4 && $P open c.jpg c.pam && grep -a -q 'TUPLTYPE CMYK' c.pam"
check "CMYK keeps the picture through the library's own decoder" psnr_at_least 28 cmyk.pam c.pam
cjpeg -progressive -outfile prog.jpg in.ppm
check "a progressive file is refused and says so" fails_with "progressive JPEG is not supported" "$P" open prog.jpg x.ppm
check "nothing is written for a refused file" test ! -e x.ppm
cjpeg -arithmetic -outfile arith.jpg in.ppm
check "an arithmetic-coded file is refused and says so" fails_with "arithmetic-coded JPEG is not supported" "$P" open arith.jpg x.png
head -c 2000 q6.jpg >cut.jpg
check "a truncated file fails with the decoder's reason" fails_with "Source EOF in 8x8 block" "$P" open cut.jpg x.ppm
check "the PNG path gives the same reason" fails_with "Source EOF in 8x8 block" "$P" open cut.jpg x.png
check "quality out of range is refused" fails_with "--jpeg-quality: 7 is out of range" "$P" save in.ppm x.jpg --jpeg-quality 7
check "help tells about the quality" bash -c "$P save --help | grep -q -- --jpeg-quality"
check "the library exports its API and keeps its internals" bash -c "
  nm -DC --defined-only '$LIB' | grep -q ' JPEGOpen(' && nm -DC --defined-only '$LIB' | grep -q ' BNStreams' &&
  nm -DC --defined-only '$LIB' | grep -q ' StmFRead(' && ! nm -DC --defined-only '$LIB' | grep -q 'DCTEcode'"

finish
