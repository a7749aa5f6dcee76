#!/usr/bin/env bash
# The lighting dialog in a real X window on a virtual server of its own: a
# light dragged from the well onto the work area with xdotool, then Return;
# the stored record holds two lights. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
export XDG_DATA_HOME=$XDG_CONFIG_HOME/../data
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/lightfx.main.settings
IMPORT=/usr/bin/import
xvfb_require xdotool
[ -x $IMPORT ] || { echo "SKIP: ImageMagick's import is not installed"; exit 77; }
xvfb_start 1280x1024x24

"$CONVERT" -size 160x120 -seed 5 plasma:fractal -depth 8 PNG24:pic.png
mkdir ref
(cd ref && "$P" filter lightfx ../pic.png out.png --do 'snapshot screen.png screen; snapshot content.png; cancel' 2>/dev/null)
read -r FW FH FX FY < <($CONVERT ref/screen.png -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
FY=$((FY + 20))
read -r CW CH < <($CONVERT ref/content.png -format '%w %h' info:)
EDGE=$(((FW - CW) / 2))
LEFT=$((FX + EDGE))
TOP=$((FY + FH - EDGE - CH))
# The well and the trash (items 21 and 22), as the headless run drew them.
TOOLS=290x40+$((LEFT + 15))+$((TOP + 316))

shot() { $IMPORT -window "$WID" shot.png 2>/dev/null; }
same_region() {
    $CONVERT "$1" -crop "$3" +repage region1.png && $CONVERT "$2" -crop "$3" +repage region2.png &&
        [ "$($COMPARE -metric AE region1.png region2.png null: 2>&1)" = "0" ]
}
shows_region() { shot && same_region shot.png "$1" "$2"; }
start() {
    run_bg timeout 120 "$P" filter lightfx pic.png out.png --interactive
    WID=$(wait_window '^plughost$') || return 1
    wait_until "the dialog's well and trash" 60 shows_region ref/screen.png "$TOOLS"
}
finished() { finish_run || { cat "$W/run.log"; return 1; }; }

check "the headless snapshot found the dialog" test "$CW" = 560 -a "$CH" = 420
check "the window opens with the dialog" start
# From the well (item 21 at 320,20,352,52) to (100, 80) in the work area.
xdotool mousemove --window "$WID" $((LEFT + 36)) $((TOP + 336)) mousedown 1
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$WID" $((LEFT + 36 + 8 * i)) $((TOP + 336 - 32 * i))
done
xdotool mousemove --window "$WID" $((LEFT + 100)) $((TOP + 80)) mouseup 1
sleep 0.2
xdotool key Return
check "Return ends the run with the image written" finished
check "the stored record holds two lights" bash -c "
  [ -s out.png ] && [ \"\$(od -An -tu1 -j36 -N2 $SETTINGS | tr -s ' ')\" = ' 0 2' ]"
finish
