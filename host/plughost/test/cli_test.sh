#!/usr/bin/env bash
# plughost from the outside: real files in, real files out, with
# ImageMagick as the independent judge of the pixels.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_TEST_PLUGINS:?}

$CONVERT -size 120x90 gradient:red-blue -depth 8 PNG24:in.png
$CONVERT in.png -negate PNG24:want.png
$CONVERT in.png in.ppm

check "list names the test module" bash -c "$P list | grep -q '^Probe *filter *main'"
check "help of every command" bash -c "$P --help >/dev/null && $P list --help >/dev/null && $P filter --help | grep -q -- --no-dialog && $P about --help >/dev/null"
check "filter on PNG matches the peer's negation" bash -c "$P filter Probe in.png out.png --do ok && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out.png want.png"
check "filter on PPM (the fast path)" bash -c "$P filter Probe in.ppm out.ppm --do ok && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out.ppm want.png"
check "settings were kept after success" test -s "$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings"
check "--no-dialog repeats the last settings" bash -c "$P filter Probe in.png out-nd.png --no-dialog --seed 7 && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out-nd.png want.png"
check "--no-dialog without stored settings says so" fails_with "no stored settings" env XDG_CONFIG_HOME="$W/fresh" "$P" filter Probe in.png never.png --no-dialog
check "rectangle only changes the rectangle" bash -c "
  $P filter Probe in.png rect.png --rect 10,20,40,60 --do ok &&
  $CONVERT in.png \\( +clone -crop 40x30+20+10 -negate \\) -geometry +20+10 -composite want-rect.png &&
  $(declare -f same_pixels); COMPARE=$COMPARE same_pixels rect.png want-rect.png"
$CONVERT -size 60x90 xc:black -size 60x90 xc:white +append -depth 8 -colorspace gray mask.png
check "selection mask limits the change" bash -c "
  $P filter Probe in.png masked.png --mask mask.png --do ok &&
  $CONVERT in.png \\( +clone -crop 60x90+60+0 -negate \\) -geometry +60+0 -composite want-mask.png &&
  $(declare -f same_pixels); COMPARE=$COMPARE same_pixels masked.png want-mask.png"
check "missing module" fails_with "no filter module named 'NoSuch'" "$P" filter NoSuch in.png x1.png
check "missing input" fails_with "cannot open 'nothere.png'" "$P" filter Probe nothere.png x2.png
printf 'not an image' >junk.png
check "unreadable input" fails_with "'junk.png' is a file of an unknown kind (by its first bytes), which nothing here reads" "$P" filter Probe junk.png x3.png
check "rectangle outside the image" fails_with "lies outside the 120 x 90 image" "$P" filter Probe in.png x4.png --rect 0,0,91,10
check "bad option value" fails_with "--fg: expected 3" "$P" filter Probe in.png x5.png --fg 1,2
check "unknown extension of the output" fails_with "cannot tell the format" "$P" filter Probe in.png x6.xyz --do ok
check "unwritable output" fails_with "no/such/dir" "$P" filter Probe in.png no/such/dir/x7.png --do ok
check "failed runs wrote nothing" bash -c "! ls x*.png x6.xyz never.png 2>/dev/null | grep -q ."
cp in.png keep.png
check "a failed run leaves an existing output alone" bash -c "! $P filter Probe in.png keep.png --rect 0,0,99,99 --do ok 2>/dev/null && cmp -s in.png keep.png"
check "about runs selector 0" "$P" about Probe --do ok
check "unknown command" fails_with "unknown command" "$P" frobnicate

# Dialogs answered by scripts.
settings=$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings
tile() { od -A n -t u1 -j 2 -N 2 "$settings" | awk '{print $1 * 256 + $2}'; }
option() { od -A n -t u1 -j 6 -N 2 "$settings" | awk '{print $1 * 256 + $2}'; }
check "a scripted dialog changes the stored settings" bash -c "
  $P filter Probe in.png d1.png --do 'type 4 30; click 5; ok' && $(declare -f tile option); settings=$settings;
  [ \$(tile) = 30 ] && [ \$(( \$(option) & 1 )) = 1 ]"
check "the dialog's result is the filter's" bash -c "$(declare -f same_pixels); COMPARE=$COMPARE same_pixels d1.png want.png"
printf 'type 4 "48"  # the tile size\nclick 5\n\nok\n' >steps.txt
check "--script reads steps from a file" bash -c "
  $P filter Probe in.png d2.png --script steps.txt && $(declare -f tile option); settings=$settings;
  [ \$(tile) = 48 ] && [ \$(( \$(option) & 1 )) = 0 ]"
check "cancel leaves the settings and writes nothing" bash -c "
  ! $P filter Probe in.png d3.png --do 'type 4 7; cancel' 2>/dev/null && $(declare -f tile); settings=$settings;
  [ \$(tile) = 48 ] && [ ! -e d3.png ]"
check "a number out of range is refused with an alert the script answers" bash -c "
  $P filter Probe in.png d4.png --do 'type 4 9999; ok; ok; type 4 16; ok' && $(declare -f tile); settings=$settings;
  [ \$(tile) = 16 ]"
check "a script that runs out names the waiting dialog" fails_with "the script ended while dialog 16001 'Probe' was waiting for input" "$P" filter Probe in.png d5.png --do "type 4 20"
check "no script at all says how to answer" fails_with "answer it with --do or --script" "$P" filter Probe in.png d6.png
check "an unknown step is named" fails_with "script step 2 'frob 3': unknown step 'frob'" "$P" filter Probe in.png d7.png --do "type 4 20; frob 3"
check "a step for a missing item is named" fails_with "script step 1 'click 42': dialog 16001 'Probe' has no item 42" "$P" filter Probe in.png d8.png --do "click 42"
check "typing into a check box is refused" fails_with "item 5 of dialog 16001 'Probe' is not an edit field" "$P" filter Probe in.png d9.png --do "type 5 x"
check "a snapshot of the dialog is a PNG of its size" bash -c "
  $P filter Probe in.png d10.png --do 'snapshot snap.png; ok' && [ \"\$($CONVERT snap.png -format '%w x %h' info:)\" = '340 x 230' ]"
check "the snapshot shows the OK button's frame" bash -c "
  [ \"\$($CONVERT snap.png -format '%[pixel:p{290,196}] %[pixel:p{270,206}]' info:)\" = 'srgb(0,0,0) srgb(255,255,255)' ]"
check "--no-dialog still answers with --do" bash -c "$P filter Probe in.png d11.png --no-dialog --do 'ok' 2>&1 | grep -q 'run ended before script step 1'"
check "about answers its box with --do" "$P" about Probe --do "click 1"
check "about without a script fails clearly" fails_with "dialog 16000 'About Probe' was waiting for input" "$P" about Probe

finish
