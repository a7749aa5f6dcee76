#!/usr/bin/env bash
# Mezzotint through plughost: the pop-up menu of pattern types, OK and
# Cancel, the settings kept between runs, and output of full-on and
# full-off samples only.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/Mezzotint.main.settings
record_is() { [ "$(xxd -p -l 2 "$SETTINGS")" = "$1" ] || { echo "settings: $(xxd -p -l 2 "$SETTINGS"), wanted $1"; return 1; }; }
# Full on and full off in every plane: at most 8 colours, each channel 0 or 255.
two_level() {
    [ "$($CONVERT "$1" -unique-colors -format '%w' info:)" -le 8 ] &&
    [ "$($CONVERT "$1" -fx '(u>0&&u<1)?1:0' -format '%[fx:maxima]' info:)" = "0" ]
}

$CONVERT -size 200x150 gradient:white-navy -depth 8 PNG24:in.png

check "OK with the defaults keeps type 1 and clears the dialog flag" bash -c "$P filter Mezzotint in.png m1.png --do ok"
check "  ... stored" record_is 0001
check "  ... only 0 and 255" two_level m1.png
check "choosing Long Strokes stores type 12" bash -c "$P filter Mezzotint in.png m12.png --do 'choose 5 12; ok'"
check "  ... stored" record_is 000c
check "  ... only 0 and 255" two_level m12.png
check "choosing Medium Lines stores type 7" bash -c "$P filter Mezzotint in.png m7.png --do 'choose 5 7; ok'"
check "  ... stored" record_is 0007
check "Cancel writes nothing and keeps the settings" \
    bash -c "! $P filter Mezzotint in.png never.png --do 'choose 5 2; cancel' && [ ! -e never.png ]"
check "  ... still type 7" record_is 0007
check "--no-dialog runs type 7 again" bash -c "$P filter Mezzotint in.png n7.png --no-dialog"
check "  ... only 0 and 255" two_level n7.png
check "a grey image gives black and white" bash -c "
  $CONVERT in.png -colorspace gray -depth 8 grey.png && $P filter Mezzotint grey.png g.png --no-dialog &&
  [ \"\$($CONVERT g.png -unique-colors -format '%w' info:)\" -le 2 ]"
check "a rectangle limits the pattern" bash -c "
  $P filter Mezzotint in.png r.png --no-dialog --rect 40,50,110,150 &&
  $CONVERT in.png -crop 200x40+0+0 +repage a1.png && $CONVERT r.png -crop 200x40+0+0 +repage a2.png &&
  $(declare -f same_pixels) && COMPARE=$COMPARE && same_pixels a1.png a2.png"
check "the dialog's preview shows the pattern" bash -c "
  $P filter Mezzotint in.png o.png --do 'snapshot dlg.png; ok' &&
  [ \"\$($CONVERT dlg.png -crop 200x150+16+16 -unique-colors -format '%w' info:)\" -le 9 ]"
check "the about box opens and closes" $P about Mezzotint --do ok

finish
