#!/usr/bin/env bash
# Both cloud filters through plughost: no dialog, colours from --fg and
# --bg, the same seed giving the same clouds, difference clouds against the
# image.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
channel_range() { $CONVERT "$1" -format "%[fx:minima.$2*255] %[fx:maxima.$2*255]" info:; }

$CONVERT -size 300x200 gradient:yellow-purple -depth 8 PNG24:in.png

check "plain clouds from the default colours are grey" bash -c "
  $P filter Clouds in.png c.png --seed 3 &&
  [ \"\$($CONVERT c.png -colorspace HSL -channel G -separate -format '%[fx:maxima]' info:)\" = '0' ] &&
  [ \"\$($CONVERT c.png -format '%[fx:standard_deviation>0.02]' info:)\" = '1' ]"
check "the same seed gives the same clouds, another seed others" bash -c "
  $P filter Clouds in.png c2.png --seed 3 && $P filter Clouds in.png c3.png --seed 4 &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels c.png c2.png && ! same_pixels c.png c3.png"
check "clouds lie between the background and the foreground colour" bash -c "
  $P filter Clouds in.png rb.png --fg 200,40,0 --bg 100,40,255 &&
  r=\$($(declare -f channel_range); CONVERT=$CONVERT channel_range rb.png r) && g=\$($(declare -f channel_range); CONVERT=$CONVERT channel_range rb.png g) &&
  b=\$($(declare -f channel_range); CONVERT=$CONVERT channel_range rb.png b) &&
  awk -v r=\"\$r\" -v g=\"\$g\" -v b=\"\$b\" 'BEGIN { split(r, R); split(g, G); split(b, B);
    exit !(R[1] >= 100 && R[2] <= 200 && G[1] == 40 && G[2] == 40 && B[1] >= 0 && B[2] <= 255) }'"
check "equal colours give a flat image" bash -c "
  $P filter Clouds in.png flat.png --fg 10,20,30 --bg 10,20,30 && $CONVERT -size 300x200 xc:'rgb(10,20,30)' -depth 8 PNG24:want.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels flat.png want.png"
check "difference clouds with black colours leave the image alone" bash -c "
  $P filter 'Difference Clouds' in.png d0.png --fg 0,0,0 --bg 0,0,0 &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels in.png d0.png"
check "difference clouds of the same seed are |image - clouds|" bash -c "
  $P filter Clouds:DIFFERENCE_CLOUDS_ENTRY in.png d.png --seed 3 &&
  $CONVERT in.png c.png -compose difference -composite -depth 8 PNG24:want.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels d.png want.png"
check "a rectangle smaller than the field's least size" bash -c "
  $P filter Clouds in.png small.png --rect 10,10,60,90 &&
  $CONVERT in.png -crop 300x10+0+0 +repage a1.png && $CONVERT small.png -crop 300x10+0+0 +repage a2.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels a1.png a2.png && ! same_pixels in.png small.png"
check "the about box shows the version" bash -c "$P about Clouds --do 'snapshot about.png; ok' && [ -s about.png ]"
check "the difference entry's about answers too" $P about 'Difference Clouds'

finish
