#!/usr/bin/env bash
# screengrab through plughost on private servers of 24, 16 and 8 bits
# (PseudoColor), each root showing a known picture: the capture window found
# by its class, driven with xdotool (XTEST), and the captured pixels against
# the same rectangle of `xwd -root | xwdtopnm | pamcut`, exactly. Every
# wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
WMDELETE=${WMDELETE:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
unset PLUGHOST_DISPLAY
xvfb_require xdotool xwd xwdtopnm pamcut pamdepth xprop display
xvfb_start 640x480x24
D24=$DISPLAY
xvfb_start 640x480x16 D16
xvfb_start 640x480x8 D8

# A picture with detail everywhere: gradients, a checkerboard and text, so
# that a rectangle off by a pixel or with channels swapped differs.
$CONVERT -size 640x480 gradient:'#ff2000-#0030ff' \( -size 640x480 pattern:checkerboard -negate \) \
    -compose multiply -composite -fill '#20e040' -draw 'circle 320,240 320,330' \
    -fill white -pointsize 40 -annotate +40+80 'capture' PNG24:picture.png
# display sets the root's background and exits (with status 1 even then).
for d in "$D24" "$D16" "$D8"; do
    DISPLAY=$d timeout 60 display -window root picture.png
done
check "the 24-bit root shows the picture" bash -c "DISPLAY=$D24 xwd -root -silent | xwdtopnm 2>/dev/null >root.ppm &&
    [ \"\$($COMPARE -metric AE root.ppm picture.png null: 2>&1)\" = 0 ]"

# Waits until the capture window has this geometry.
wait_geometry() { # window, "X Y W H"
    wait_until "the window at $2" 20 bash -c "[ \"\$(xdotool getwindowgeometry --shell $1 | sed -n 's/^[XYWIDTHEG]*=//p' | xargs)\" = '$2' ]"
}
drag() { # button, x1 y1 x2 y2: press, two moves, release
    xdotool mousemove "$2" "$3" mousedown "$1" mousemove $((($2 + $4) / 2)) $((($3 + $5) / 2)) \
        mousemove "$4" "$5" mouseup "$1"
}
confirm() { # x y: button 3 there
    xdotool mousemove "$1" "$2" click 3
}

# The gestures, each with the window id in $1.
g_left_to_right() { drag 1 100 50 300 200 && wait_geometry "$1" "100 50 200 150" && confirm 150 100; }
g_right_to_left() { drag 1 300 200 100 50 && wait_geometry "$1" "100 50 200 150" && confirm 150 100; }
g_move_past_corner() {
    drag 1 100 50 300 200 && wait_geometry "$1" "100 50 200 150" &&
        drag 2 150 100 20 10 && wait_geometry "$1" "0 0 200 150" && confirm 50 50
}
g_whole_screen() { confirm 320 240; }
g_arrows() {
    drag 1 100 50 300 200 && wait_geometry "$1" "100 50 200 150" &&
        xdotool key Left key Down && wait_geometry "$1" "99 51 200 150" && confirm 150 100
}
g_past_right_edge() {
    drag 1 500 300 600 400 && wait_geometry "$1" "500 300 100 100" &&
        drag 2 550 350 620 350 && wait_geometry "$1" "570 300 100 100" && confirm 600 350
}
g_no_height() { drag 1 100 50 300 50 && wait_geometry "$1" "0 0 640 480" && confirm 320 240; }
g_escape() { xdotool key Escape; }
g_unmap() { xdotool windowunmap "$1"; }
g_wm_delete() { "$WMDELETE" "$1"; }

GESTURES='a drag left to right|g_left_to_right|100 50 200 150
the same drag right to left, bottom to top|g_right_to_left|100 50 200 150
button 2 past the top-left corner stops at 0, 0|g_move_past_corner|0 0 200 150
button 3 without a drag: the whole screen|g_whole_screen|0 0 640 480
two arrow presses move the window a pixel each|g_arrows|99 51 200 150
a window moved past the right edge: the part on the screen|g_past_right_edge|570 300 70 100
a drag of no height keeps the window|g_no_height|0 0 640 480
Escape cancels|g_escape|none
an unmap cancels|g_unmap|none
WM_DELETE_WINDOW cancels|g_wm_delete|none'

# The rectangle of the root as xwd and netpbm read it, 8 bits a channel.
reference() { # "X Y W H", out
    local r=($1)
    xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left "${r[0]}" -top "${r[1]}" -width "${r[2]}" -height "${r[3]}" |
        pamdepth 255 >"$2"
}
capture() { # display, gesture, expected "X Y W H" or none
    local display=$1 gesture=$2 want=$3 wid rc
    export DISPLAY=$display
    rm -f out.ppm
    run_bg timeout 120 "$P" acquire screengrab out.ppm --display -v
    wid=$(wait_class '^Capture$') || { finish_run; cat "$W/run.log"; return 1; }
    "$gesture" "$wid" || { finish_run; cat "$W/run.log"; return 1; }
    finish_run
    rc=$?
    if [ "$want" = none ]; then
        [ $rc = 1 ] || { echo "exit status $rc"; cat "$W/run.log"; return 1; }
        [ ! -e out.ppm ] || { echo "a file was written"; return 1; }
        return 0
    fi
    [ $rc = 0 ] || { echo "exit status $rc"; cat "$W/run.log"; return 1; }
    # The capture window is gone, so the root shows the picture alone.
    reference "$want" ref.ppm || return 1
    cmp -s out.ppm ref.ppm || {
        echo "the capture differs from xwd's $want: $($COMPARE -metric AE out.ppm ref.ppm null: 2>&1) pixels"
        return 1
    }
}

for display in "$D24" "$D16" "$D8"; do
    depth=$(DISPLAY=$display xdpyinfo 2>/dev/null | sed -n 's/^ *depth of root window: *\([0-9]*\).*/\1/p')
    while IFS='|' read -r name gesture want; do
        check "$name (${depth:-?} bits)" capture "$display" "$gesture" "$want"
    done <<<"$GESTURES"
done

# A whole 640 x 480 screen arrives as one band: 921600 bytes of RGB.
one_band() {
    capture "$D24" g_whole_screen "0 0 640 480" &&
        grep -qF "640 x 480, RGB, 3 channel(s) in 1 band(s)" "$W/run.log" &&
        [ "$(tail -c 921600 out.ppm | wc -c)" = 921600 ] && [ "$(head -c 15 out.ppm)" = "$(printf 'P6\n640 480\n255\n')" ]
}
check "a 640 x 480 capture is one band of 921600 bytes" one_band

# Stopped while the rows are delivered (Ctrl-C answers the first poll):
# result 1 and no file.
stopped() {
    export DISPLAY=$D24
    rm -f out.ppm
    run_bg timeout 120 "$P" acquire screengrab out.ppm --display --abort-at 1
    local wid
    wid=$(wait_class '^Capture$') || { finish_run; return 1; }
    confirm 320 240
    finish_run
    local rc=$?
    [ $rc = 1 ] || { echo "exit status $rc"; cat "$W/run.log"; return 1; }
    [ ! -e out.ppm ]
}
check "stopped during the delivery: result 1, no file" stopped

# Only the display a person sits at: without --display and
# $PLUGHOST_DISPLAY the run's own server would be captured, where nobody
# can answer.
check "without --display: Can't open display., result 1" fails_with "Can't open display." \
    env DISPLAY="$D24" timeout 60 "$P" acquire screengrab never.ppm
check "without --display no file is written" test ! -e never.ppm
check "\$PLUGHOST_DISPLAY names the display" bash -c "
    PLUGHOST_DISPLAY=$D16 DISPLAY=:9999 timeout 120 '$P' acquire screengrab env.ppm >'$W/env.log' 2>&1 &
    pid=\$!
    wid=\$(DISPLAY=$D16 timeout 60 xdotool search --sync --onlyvisible --class '^Capture\$' | head -1)
    [ -n \"\$wid\" ] && DISPLAY=$D16 xdotool mousemove 10 10 click 3
    wait \$pid && [ -s env.ppm ]"

# A server that names its PseudoColor visual as an overlay: the capture
# window is the application shell "capture" in that visual. The shell is
# kept by an idle step, as the host stops a module's shell that no step
# answers.
overlay() {
    local visual wid rc
    export DISPLAY=$D8
    visual=$(xdpyinfo | awk '/default visual id/ {print $4}')
    xprop -root -f SERVER_OVERLAY_VISUALS 32c -set SERVER_OVERLAY_VISUALS "$visual,0,0,1" || return 1
    rm -f out.ppm
    run_bg timeout 120 "$P" acquire screengrab out.ppm --display --do "idle 100000"
    wid=$(wait_class '^Capture$') || { finish_run; cat "$W/run.log"; return 1; }
    [ "$(xprop -id "$wid" WM_CLASS)" = 'WM_CLASS(STRING) = "capture", "Capture"' ] || { xprop -id "$wid" WM_CLASS; return 1; }
    # An InputOutput window: the shell, not the InputOnly stand-in.
    xwininfo -id "$wid" | grep -q 'Class: InputOutput' || { xwininfo -id "$wid"; return 1; }
    drag 1 100 50 300 200 && wait_geometry "$wid" "100 50 200 150" && confirm 150 100
    finish_run
    rc=$?
    xprop -root -remove SERVER_OVERLAY_VISUALS
    [ $rc = 0 ] || { echo "exit status $rc"; cat "$W/run.log"; return 1; }
    reference "100 50 200 150" ref.ppm && cmp -s out.ppm ref.ppm || { echo "the capture differs from xwd's"; return 1; }
}
check "an overlay visual: the capture shell in it" overlay

# The InputOnly window is what the class names where no overlay exists.
input_only() {
    local wid
    export DISPLAY=$D24
    run_bg timeout 120 "$P" acquire screengrab out.ppm --display
    wid=$(wait_class '^Capture$') || { finish_run; return 1; }
    xwininfo -id "$wid" | grep -q 'Class: InputOnly' || { xwininfo -id "$wid"; xdotool key Escape; finish_run; return 1; }
    xdotool key Escape
    finish_run
    [ $? = 1 ]
}
check "no overlay visual: an InputOnly window" input_only

check "the about box, answered by a script" bash -c "'$P' about screengrab --do 'click OK' </dev/null"

finish
