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
# Outside the codec's subset: read through libjpeg-turbo, as djpeg reads them.
check "a progressive file opens as djpeg reads it" bash -c "$P open prog.jpg x.ppm && djpeg prog.jpg >px.ppm && cmp -s x.ppm px.ppm"
cjpeg -arithmetic -outfile arith.jpg in.ppm
check "an arithmetic-coded file opens as djpeg reads it" bash -c "$P open arith.jpg x2.ppm && djpeg arith.jpg >ax.ppm && cmp -s x2.ppm ax.ppm"
head -c 2000 q6.jpg >cut.jpg
check "a truncated file fails with the decoder's reason" fails_with "Source EOF in 8x8 block" "$P" open cut.jpg x.ppm
check "the PNG path gives the same reason" fails_with "Source EOF in 8x8 block" "$P" open cut.jpg x.png
check "quality out of range is refused" fails_with "--jpeg-quality: 7 is out of range" "$P" save in.ppm x.jpg --jpeg-quality 7
check "help tells about the quality" bash -c "$P save --help | grep -q -- --jpeg-quality"
check "the library exports its API and keeps its internals" bash -c "
  nm -DC --defined-only '$LIB' | grep -q ' JPEGOpen(' && nm -DC --defined-only '$LIB' | grep -q ' BNStreams' &&
  nm -DC --defined-only '$LIB' | grep -q ' StmFRead(' && ! nm -DC --defined-only '$LIB' | grep -q 'DCTEcode'"

# ---- the stream layer: resource block, resolution, EPS

# A small marker parser: "MARKER LENGTH SIGNATURE" for each segment up to SOS.
cat >segments.py <<'PY'
import sys
f = open(sys.argv[1], 'rb').read()
at = 2
while at + 4 <= len(f) and f[at] == 0xFF:
    m = f[at + 1]
    n = f[at + 2] << 8 | f[at + 3]
    sig = f[at + 4:at + 4 + 14].split(b'\0')[0].decode('latin-1')
    print('%02X %d %s' % (m, n, sig.replace(' ', '_') if m in (0xED, 0xE0, 0xEE) else '-'))
    if m == 0xDA:
        break
    at += 2 + n
PY
/usr/bin/python3 -c "import os; open('block.bin','wb').write(bytes((i * 131 ^ (i >> 7)) & 255 for i in range(64001)))"
check "save with a resource block of 64001 bytes" "$P" save in.ppm rb.jpg --resources block.bin
check "the block is three APP13 segments of 32000, 32000 and 1 bytes" bash -c "
  [ \"\$(/usr/bin/python3 segments.py rb.jpg | grep '^ED ')\" = \"\$(printf 'ED 32016 Lumograph_3.0\nED 32016 Lumograph_3.0\nED 17 Lumograph_3.0')\" ]"
check "djpeg reads the file with the block" djpeg -outfile rb.ppm rb.jpg
# A cjpeg file whose JFIF segment says 300 dpi.
cjpeg -quality 90 -outfile c300.jpg in.ppm
/usr/bin/python3 -c "
import struct
f = bytearray(open('c300.jpg', 'rb').read())
assert f[6:11] == b'JFIF\0'
f[13] = 1; f[14:18] = struct.pack('>HH', 300, 300)
open('c300.jpg', 'wb').write(bytes(f))"
check "-v tells the resolution and the block" bash -c "
  $P open c300.jpg x.ppm -v | grep -q \"300 x 300 dpi, no resource block\" &&
  $P open rb.jpg x.ppm -v | grep -q 'resource block of 64001 bytes'"
check "resolution and block survive JPEG to PAM to JPEG" bash -c "
  $P save c300.jpg r.jpg --resources block.bin && $P open r.jpg r.pam && $P save r.pam r2.jpg &&
  [ \"\$(/usr/bin/identify -format '%x %y %U' r2.jpg)\" = '300 300 PixelsPerInch' ] &&
  $P open r2.jpg r3.ppm --resources-out back.bin && cmp block.bin back.bin"
check "a file without a block gives an empty one" bash -c "$P open c300.jpg x.ppm --resources-out none.bin && [ ! -s none.bin ]"
check "an empty --resources removes the block" bash -c "
  : >empty.bin && $P save rb.jpg nb.jpg --resources empty.bin && ! /usr/bin/python3 segments.py nb.jpg | grep -q '^ED '"
check "a missing --resources file is refused" fails_with "--resources: cannot read 'nosuch.bin'" "$P" save in.ppm x.jpg --resources nosuch.bin
check "quality 3 samples every component 1 x 1" bash -c "
  djpeg -verbose -verbose -outfile /dev/null q3.jpg 2>&1 | grep -c 'Component .: 1hx1v' | grep -qx 3"
check "quality 2 records the chroma blend in its APP14" bash -c "
  /usr/bin/python3 -c \"
f = open('q2.jpg', 'rb').read(); i = f.index(b'\xff\xee'); assert f[i + 4:i + 9] == b'Zelto', f[i:i + 16]
assert f[i + 11:i + 13] == b'\x80\x00', f[i:i + 16]\""
check "CMYK files carry no JFIF segment" bash -c "! /usr/bin/python3 segments.py c.jpg | grep -q '^E0 '"

# EPS: Ghostscript renders what djpeg makes of the ASCII85 JPEG data.
cat >a85jpeg.py <<'PY'
import base64, sys
t = open(sys.argv[1], 'rb').read()
start = t.index(b'>> image\n') + len(b'>> image\n')
end = t.index(b'~>', start)
open(sys.argv[2], 'wb').write(base64.a85decode(t[start:end]))
PY
gs_render() { # eps, dpi, out, device: the page cropped to the file's bounding box (the exact one when given)
    local box
    box=$(grep -m1 -a '^%%HiResBoundingBox:' "$1" || grep -m1 -a '^%%BoundingBox:' "$1") || return 1
    set -- "$@" $(tr -d '\r' <<<"$box")
    # $5 is the comment's keyword; $6..$9 the box.
    gs -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA -dDEVICEWIDTHPOINTS="$(awk "BEGIN { print $8 - $6 }")" \
        -dDEVICEHEIGHTPOINTS="$(awk "BEGIN { print $9 - $7 }")" -r"$2" -sDEVICE="$4" -sOutputFile="$3" \
        -c "<< /PageOffset [$(awk "BEGIN { print -($6) }") $(awk "BEGIN { print -($7) }")] >> setpagedevice" -f "$1"
}
for q in 2 5; do
    check "EPS at quality $q: ASCII85 JPEG that djpeg reads" bash -c "
      $P save in.ppm e$q.eps --jpeg-quality $q && head -1 e$q.eps | grep -q '^%!PS-Zelto-3.0 EPSF-3.0' && grep -q '^%%Title: (e$q.eps)' e$q.eps &&
      grep -q '/ASCII85Decode filter /DCTDecode filter' e$q.eps && /usr/bin/python3 a85jpeg.py e$q.eps e$q.jpg &&
      djpeg -outfile e$q-djpeg.ppm e$q.jpg && $P save in.ppm e$q-direct.jpg --jpeg-quality $q && cmp e$q.jpg e$q-direct.jpg"
    check "EPS at quality $q: Ghostscript renders it as djpeg decodes it" bash -c "
      $(declare -f gs_render psnr_at_least); COMPARE=$COMPARE
      gs_render e$q.eps 72 e$q-gs.ppm ppmraw && [ \"\$(/usr/bin/identify -format '%w %h' e$q-gs.ppm)\" = '160 120' ] &&
      psnr_at_least 40 e$q-gs.ppm e$q-djpeg.ppm"
done
check "EPS of a cjpeg file at quality 6: exactly djpeg's pixels" bash -c "
  $P save c300.jpg e300.eps --jpeg-quality 6 && /usr/bin/python3 a85jpeg.py e300.eps e300.jpg && djpeg -outfile e300-djpeg.ppm e300.jpg &&
  grep -q '^%%BoundingBox: 0 0 39 29' e300.eps &&
  $(declare -f gs_render same_pixels); COMPARE=$COMPARE; gs_render e300.eps 300 e300-gs.ppm ppmraw &&
  [ \"\$(/usr/bin/identify -format '%w %h' e300-gs.ppm)\" = '160 120' ] && same_pixels e300-gs.ppm e300-djpeg.ppm"
check "greyscale EPS" bash -c "
  $P save grey.pgm g.eps && grep -q '/DeviceGray setcolorspace' g.eps &&
  $(declare -f gs_render psnr_at_least); COMPARE=$COMPARE; gs_render g.eps 72 g-gs.pgm pgmraw && psnr_at_least 35 g-gs.pgm grey.pgm"
check "CMYK is refused for EPS" fails_with "EPS takes greyscale and RGB documents, not CMYK" "$P" save cmyk.pam x.eps
check "save's help tells of EPS and the block" bash -c "$P save --help | grep -q -- '--resources-out FILE' && $P save --help | grep -q '.eps writes level-2'"
check "the library links libridedu, which exports the host failure's type" bash -c "
  readelf -d '$LIB' | grep NEEDED | grep -q libridedu &&
  nm -DC --defined-only \"\$(dirname '$LIB')/libridedu.so\" | grep -q 'typeinfo for HostFailure'"
check "the stream layer's names are exported" bash -c "
  nm -DC --defined-only '$LIB' >syms.txt
  for name in 'TJPEGWriteStream::StartJPEG(' 'TJPEGWriteStream::PutJPEGRaster(' 'TJPEGWriteStream::StopJPEG(' \
      'TJPEGWriteStream::SpoolUserMarkers(' 'TJPEGReadStream::StartJPEG(' 'TJPEGReadStream::GetJPEGRaster(' \
      'TJPEGReadStream::StopJPEG(' 'TJPEGReadStream::ParseUserMarker(' 'MakeJPEGWritePostScriptStream(' \
      'MakeJPEGWriteFileStream(' 'MakeJPEGReadPostScriptStream(' 'MakeJPEGReadFileStream(' 'DCTDusermarker(' \
      'MyWriteStmFlush(' 'MyWriteStmFlsBuf(' 'MyWriteStmFilBuf(' 'MyReadStmFilBuf(' 'MyReadStmFlsBuf(' \
      'StartJPEGDecompress(' 'GetJPEGData(' 'CloseJPEG(' gJPEGError gJPEGReadStream 'JPEGDOpen(' 'JPEGErrorMessage('; do
    grep -qF \" \$name\" syms.txt || { echo \"missing: \$name\"; exit 1; }
  done"

finish
