#!/usr/bin/env bash
# Solarize through plughost against ImageMagick's -solarize 50%, applied
# twice, through a selection, and on an image with transparency.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3

# Every value in every channel, and a plasma larger than one tile.
$PY -c '
import sys
w = 256
rows = [bytes(v for x in range(w) for v in (x, 255 - x, (x * 7) % 256)) for _ in range(3)]
sys.stdout.buffer.write(b"P6\n%d 3\n255\n" % w + b"".join(rows))' >ramp.ppm
$CONVERT -seed 11 -size 300x280 plasma:fractal -depth 8 PNG24:plasma.png

for image in ramp.ppm plasma.png; do
    base=${image%.*}
    check "$image" $P filter Solarize $image s-$base.png
    $CONVERT $image -solarize 50% -depth 8 PNG24:peer-$base.png
    check "... equals convert -solarize 50%" same_pixels s-$base.png peer-$base.png
    check "twice equals once" $P filter Solarize s-$base.png ss-$base.png
    check "... the same pixels" same_pixels ss-$base.png s-$base.png
done

# A selection: outside it nothing changes; partly selected pixels are the
# host's blend (new m + old (255 - m) + 127) / 255.
$CONVERT -size 280x300 gradient:black-white -rotate 90 -depth 8 PNG8:ramp-mask.png
$CONVERT -size 300x280 xc:black -fill white -draw 'rectangle 40,30 139,129' -depth 8 PNG8:box-mask.png
check "with a selection" $P filter Solarize plasma.png masked.png --mask box-mask.png
check "... outside it the pixels stay" bash -c "
  $CONVERT plasma.png -fill black -draw 'rectangle 40,30 139,129' PNG24:a.png &&
  $CONVERT masked.png -fill black -draw 'rectangle 40,30 139,129' PNG24:b.png &&
  [ \"\$($COMPARE -metric AE a.png b.png null: 2>&1)\" = 0 ]"
check "... inside it they are solarized" bash -c "
  $CONVERT peer-plasma.png -crop 100x100+40+30 +repage PNG24:a.png && $CONVERT masked.png -crop 100x100+40+30 +repage PNG24:b.png &&
  [ \"\$($COMPARE -metric AE a.png b.png null: 2>&1)\" = 0 ]"
check "a graded selection blends" bash -c "
  $P filter Solarize plasma.png graded.png --mask ramp-mask.png &&
  $CONVERT plasma.png -depth 8 rgb:old.rgb && $CONVERT peer-plasma.png -depth 8 rgb:new.rgb &&
  $CONVERT ramp-mask.png -depth 8 gray:m.gray && $CONVERT graded.png -depth 8 rgb:out.rgb &&
  $PY -c '
import sys
old, new, m, out = (open(n, \"rb\").read() for n in (\"old.rgb\", \"new.rgb\", \"m.gray\", \"out.rgb\"))
want = bytes((new[i] * m[i // 3] + old[i] * (255 - m[i // 3]) + 127) // 255 for i in range(len(old)))
assert 0 < sum(1 for v in m if 0 < v < 255)
sys.exit(0 if want == out else 1)'"

# Transparency is not a colour: an RGBA PNG keeps its alpha byte for byte.
$CONVERT plasma.png \( -size 300x280 gradient:white-black -evaluate max 1 \) -alpha off -compose copy-opacity \
    -composite PNG32:rgba.png
check "an image with transparency" $P filter Solarize rgba.png s-rgba.png
check "... keeps its alpha" bash -c "
  $CONVERT rgba.png -alpha extract -depth 8 gray:a1 && $CONVERT s-rgba.png -alpha extract -depth 8 gray:a2 && cmp a1 a2"
check "... and its colours are solarized" bash -c "
  $CONVERT rgba.png -alpha off -solarize 50% -depth 8 rgb:c1 && $CONVERT s-rgba.png -alpha off -depth 8 rgb:c2 && cmp c1 c2"

check "no dialog runs: nothing is asked of the script" $P filter Solarize ramp.ppm q.png --do ""
check "there are no settings" bash -c "! $P filter Solarize ramp.ppm x.png --set a=1 2>/dev/null"
check "the about box opens and closes" $P about Solarize --do ok

finish
