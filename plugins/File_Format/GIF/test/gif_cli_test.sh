#!/usr/bin/env bash
# plughost open and save through gifformat, with giflib's gif2rgb and
# ImageMagick as the independent judges of the pixels.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_FORMAT_PLUGINS:?}

$CONVERT -size 37x21 gradient:red-blue -depth 8 -colors 12 PNG8:pal.png
$CONVERT -size 37x21 gradient:red-blue -depth 8 PNG24:rgb.png
$CONVERT -size 23x17 gradient:white-black -depth 8 grey.pgm
$CONVERT pal.png -interlace GIF im.gif
# A screen with two images placed on it (ImageMagick gives each its own table).
$CONVERT -size 20x15 xc:'#336699' \( -size 7x5 gradient:red-yellow -repage +3+4 \) -set dispose none seq.gif
to_rgb() { # GIF, width, height, PPM out: gif2rgb's rendering as a PPM
    gif2rgb -1 -o "$1.rgb" "$1" && { printf 'P6\n%d %d\n255\n' "$2" "$3"; cat "$1.rgb"; } >"$4"
}
export -f same_pixels to_rgb
export COMPARE

check "list names gifformat" bash -c "$P list | grep -q '^gifformat *format'"
check "open an interlaced ImageMagick GIF" bash -c "$P open im.gif im.png && same_pixels im.png pal.png"
check "open a sequence as ImageMagick coalesces it" bash -c "
  $P open seq.gif seq.png && $CONVERT seq.gif -coalesce +adjoin 'f%d.ppm' && same_pixels seq.png f1.ppm"
check "save as GIF: gif2rgb and ImageMagick agree" bash -c "
  $P save pal.png w.gif --format gifformat && to_rgb w.gif 37 21 n.ppm && same_pixels n.ppm pal.png &&
  $CONVERT w.gif i.ppm && same_pixels i.ppm pal.png"
check "a grey image saved and opened again" bash -c "
  $P save grey.pgm g.gif && to_rgb g.gif 23 17 g.ppm && same_pixels g.ppm grey.pgm && $P open g.gif g2.png && same_pixels g2.png grey.pgm"
check "-v prints the estimate" bash -c "$P save pal.png v.gif --format gifformat -v | grep -q 'gifformat estimated'"
check "the extension .gif chooses the module" bash -c "$P save pal.png byname.gif && $CONVERT byname.gif b.ppm && same_pixels b.ppm pal.png"
printf 'GIF89a but nothing after' >junk.gif
check "a damaged file names the module that tried" fails_with "GIF cannot read 'junk.gif'" "$P" open junk.gif x1.png
check "an RGB document is written with its colours reduced to a palette" bash -c "
  '$P' save rgb.png r2.gif --format gifformat &&
  [ \"\$(/usr/bin/identify -format '%k' r2.gif)\" -le 256 ]"
"$P" save rgb.png cmyk.pam --mode cmyk
check "a CMYK document is refused, naming the modes and the option" fails_with "GIF writes bitmap, greyscale and indexed images, not CMYK ones; '--mode rgb' converts it first" "$P" save cmyk.pam x2.gif --format gifformat
check "failed runs wrote nothing" bash -c "! ls x*.png x*.gif .plughost-* 2>/dev/null | grep -q ."
check "about shows dialog 16000" "$P" about gifformat --do ok

finish
