#!/usr/bin/env bash
# plughost acquire and export through the acquire/export probe module, with
# ImageMagick as the independent judge of the pixels.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_TEST_PLUGINS:?}
M=AcquireExportProbe

# What the acquire probe makes: channel c at (x, y) is (7x + 13y + 50c) mod 256.
$CONVERT -size 40x30 xc:black -channel R -fx 'mod(i*7+j*13,256)/255' -channel G -fx 'mod(i*7+j*13+50,256)/255' \
    -channel B -fx 'mod(i*7+j*13+100,256)/255' +channel -depth 8 PNG24:want-acquire.png
$CONVERT -size 37x21 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel PNG32:rgba.png
$CONVERT -size 37x21 gradient:white-black -colorspace gray -depth 8 mask.png
$CONVERT -size 5x5 xc:gray mask-small.png
head -c 52 /dev/zero >outline.path
head -c 27 /dev/zero >broken.path

check "list names both entries" bash -c "$P list | grep -q '^$M *acquire *probe_acquire_main' && $P list | grep -q '^$M *export *probe_export_main'"
check "help of both commands" bash -c "$P acquire --help | grep -q -- --jpeg-quality && $P export --help | grep -q -- --channel && $P --help | grep -q 'export MODULE IN'"

# Acquire.
check "acquire interleaved bands: the peer's image" bash -c "
  $P acquire $M a0.png --do 'type 4 0; ok' && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels a0.png want-acquire.png"
check "acquire -v names the document" bash -c "$P acquire $M a0b.png --do 'type 4 0; ok' -v | grep -qF \"acquired 'Probe 0': 40 x 30, RGB, 3 channel(s)\""
check "planar bands with an extra channel keep it in a PAM, resources in its companion" bash -c "
  $P acquire $M a1.pam --do 'type 4 1; ok' && grep -qa '^DEPTH 4' a1.pam && test -s ._a1.pam &&
  $P open a1.pam a1.png && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels a1.png want-acquire.png"
check "indexed: palette and resolution" bash -c "
  $P acquire $M a3.png --do 'type 4 3; ok' &&
  [ \"\$(identify -units PixelsPerInch -format '%x %[pixel:p{3,2}]' a3.png)\" = '300 srgb(80,175,40)' ]"
check "a failing module" fails_with "not enough memory (result -108, resultNoMemory, in acquireSelectorContinue)" "$P" acquire $M x1.png --do "type 4 4; ok"
check "a module that never ends is stopped" fails_with "kept delivering bands past the end" "$P" acquire $M x2.png --do "type 4 5; ok"
check "a band outside the image" fails_with "band (0,0,31,40) leaves the 40 x 30 image" "$P" acquire $M x3.png --do "type 4 6; ok"
check "cancelled in the dialog" fails_with "Probe Acquire was cancelled; 'x4.png' was not written" "$P" acquire $M x4.png --do cancel
check "an unanswered dialog is named" fails_with "dialog 16001 'Probe' was waiting" "$P" acquire $M x5.png
check "an export entry is not an acquire module" fails_with "no acquire module named 'Probe'" "$P" acquire Probe x6.png
check "failed acquires wrote nothing" bash -c "! ls x*.png .plughost-* 2>/dev/null | grep -q ."

# Export.
check "bands between calls: every channel, alpha as transparency" bash -c "
  $P export $M rgba.png --do 'type 4 0; ok; file e0.pam' && grep -qx 'transparency 1' e0.pam.txt &&
  grep -qa 'TUPLTYPE RGB_ALPHA' e0.pam && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels e0.pam rgba.png"
check "bands through advanceProc, one channel per pass, give the same file" bash -c "
  $P export $M rgba.png --do 'type 4 1; ok; file e1.pam' && cmp e0.pam e1.pam"
check "round trip: what acquire wrote is what export hands over" bash -c "
  $P export $M a1.pam --do 'type 4 1; ok; file e2.pam' && grep -qx 'planes 4' e2.pam.txt &&
  grep -qx 'resources prob 1' e2.pam.txt && $CONVERT e2.pam -alpha off -depth 8 PNG24:e2.png &&
  $(declare -f same_pixels); COMPARE=$COMPARE same_pixels e2.png want-acquire.png"
check "--channel adds a named channel, --name and --path reach the module" bash -c "
  $P export $M rgba.png --channel Sel=mask.png --path Outline=outline.path --name Poster --do 'type 4 0; ok; file e3.pam' &&
  grep -qx 'planes 5' e3.pam.txt && grep -qx 'channel 4 Sel' e3.pam.txt && grep -qx 'name Poster' e3.pam.txt &&
  grep -qx 'path 0 Outline 52' e3.pam.txt"
$CONVERT -size 37x21 gradient:red-blue -colors 8 -alpha set -channel A -fx 'i<18?0:1' +channel PNG8:pal-trns.png
check "a palette PNG's transparency becomes a channel named Alpha" bash -c "
  $P export $M pal-trns.png --do 'type 4 0; ok; file e7.pam' && grep -qx 'planes 2' e7.pam.txt &&
  grep -qx 'channel 1 Alpha' e7.pam.txt && $CONVERT e7.pam -alpha extract got-alpha.png &&
  $CONVERT pal-trns.png -alpha extract want-alpha.png && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels got-alpha.png want-alpha.png"
check "the default name is IN's without extension" bash -c "
  $P export $M rgba.png --do 'type 4 0; ok; file e4.pam' && grep -qx 'name rgba' e4.pam.txt"
check "the host's colour picker answers the script" bash -c "
  $P export $M rgba.png --do 'type 4 2; ok; color 1,2,3; file e5.pam' && grep -qx 'color 0 1 2 3' e5.pam.txt"
check "without it the module is told to use its own" bash -c "
  $P export $M rgba.png --no-color-picker --do 'type 4 2; ok; file e6.pam' && grep -qx 'color -30900 10 20 30' e6.pam.txt"
check "a band outside the image" fails_with "the module asked for the band (0,0,22,37), which leaves the 37 x 21 image" "$P" export $M rgba.png --do "type 4 3; ok"
check "a cancelled file dialog is a cancellation" fails_with "Probe Export was cancelled" "$P" export $M rgba.png --do "type 4 0; ok; cancel"
check "a channel of another size" fails_with "--channel Small: 'mask-small.png' is 5 x 5 but the image is 37 x 21" "$P" export $M rgba.png --channel Small=mask-small.png
check "a channel without a file" fails_with "--channel: expected NAME=FILE" "$P" export $M rgba.png --channel Small
check "a path that is not whole records" fails_with "whole 26-byte records" "$P" export $M rgba.png --path Bad=broken.path
check "about shows the module's about box" "$P" about $M --do ok

finish
