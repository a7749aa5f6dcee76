#!/usr/bin/env bash
# The HAM export's put dialog in a real X window on a virtual server of its
# own: a click on the interlace check box (item 9) and Return write an
# interlaced file that ilbmtoppm decodes. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
IMPORT=/usr/bin/import
xvfb_require xdotool ilbmtoppm
[ -x $IMPORT ] || { echo "SKIP: ImageMagick's import is not installed"; exit 77; }
xvfb_start 1280x1024x24

"$CONVERT" -size 320x200 -seed 5 plasma:fractal -depth 8 pic.png
mkdir ref
(cd ref && "$P" export hamexport ../pic.png --do 'snapshot screen.png screen; snapshot content.png; cancel' 2>/dev/null)
read -r FW FH FX FY < <($CONVERT ref/screen.png -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
FY=$((FY + 20))
read -r CW CH < <($CONVERT ref/content.png -format '%w %h' info:)
EDGE=$(((FW - CW) / 2))
LEFT=$((FX + EDGE))
TOP=$((FY + FH - EDGE - CH))
BUTTONS=100x60+$((LEFT + 250))+$((TOP + 200))

shot() { $IMPORT -window "$WID" shot.png 2>/dev/null; }
same_region() {
    $CONVERT "$1" -crop "$3" +repage region1.png && $CONVERT "$2" -crop "$3" +repage region2.png &&
        [ "$($COMPARE -metric AE region1.png region2.png null: 2>&1)" = "0" ]
}
shows_region() { shot && same_region shot.png "$1" "$2"; }
start() {
    run_bg timeout 120 "$P" export hamexport pic.png --interactive
    WID=$(wait_window '^plughost$') || return 1
    wait_until "the put dialog's buttons" 60 shows_region ref/screen.png "$BUTTONS"
}
finished() { finish_run || { cat "$W/run.log"; return 1; }; }

check "the headless snapshot found the put dialog" test "$CW" = 360 -a "$CH" = 268
check "the window opens with the put dialog" start
# Item 9, the check box, at 150,256,166,350 (top, left, bottom, right).
xdotool mousemove --window "$WID" $((LEFT + 262)) $((TOP + 158)) click 1
sleep 0.2
xdotool key Return
check "Return writes the file and ends the run" finished
check "the file is interlaced and decodes in ilbmtoppm" bash -c "
  [ \"\$(od -An -tx1 -j100 -N4 pic.ham | tr -d ' ')\" = 00000804 ] && ilbmtoppm pic.ham > pic.ppm 2>/dev/null"
finish
