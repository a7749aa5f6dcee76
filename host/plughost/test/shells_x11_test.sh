#!/usr/bin/env bash
# Scripted steps on a module's Motif shell (MotifProbe), headless on the
# run's private server and on the caller's display (--display,
# $PLUGHOST_DISPLAY) at depths 8, 16 and 24, and real clicks (xdotool,
# XTEST) on --display and --interactive. MotifProbe fills its output with
# a colour its shell's choices decide: R the "amount" field, G 60 per
# "channel" list item, B 50 per "mode" option + 5 for "bright" + 1 per
# click on the "  More" gadget. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_TEST_PLUGINS:?}
xvfb_require xdotool
xvfb_start 1280x1024x24
xvfb_start 1024x768x8 D8
xvfb_start 1024x768x16 D16
D24=$DISPLAY

$CONVERT -size 8x6 xc:white PNG24:in.png
rgb() { # file [x y]: "R G B" of a pixel
    $CONVERT "$1" -crop "1x1+${2:-2}+${3:-2}" -depth 8 rgb:- | od -A n -t u1 | xargs
}
produces() { # display, steps, "R G B", plughost options...
    local display=$1 steps=$2 want=$3 got
    shift 3
    rm -f out.png
    DISPLAY=$display timeout 120 "$P" filter MotifProbe in.png out.png --do "$steps" "$@" </dev/null || return 1
    got=$(rgb out.png)
    [ "$got" = "$want" ] || { echo "the output is $got, not $want"; return 1; }
}
refused() { # steps, message, plughost options...
    local steps=$1 message=$2
    shift 2
    rm -f out.png
    fails_with "$message" timeout 120 "$P" filter MotifProbe in.png out.png --do "$steps" "$@" </dev/null &&
        [ ! -e out.png ]
}

# Each step's effect on the result, on the private server (24 bits) and on
# the caller's 8-bit PseudoColor display.
STEPS='OK keeps the defaults|click ok|10 0 0
type replaces the text field|type amount 40; click ok|40 0 0
choose picks a list item by its text|choose channel Green; click OK|10 120 0
choose picks an option menu item by its label|choose mode "Solid fill"; click ok|10 0 100
choose takes an option menu item by its name|choose mode striped; click ok|10 0 50
click sets a toggle|click Bright; click ok|10 0 5
a gadget is found by its label without the leading blanks|click More; click more; click ok|10 0 2
steps add up|type amount 7; choose channel Blue; choose mode Striped; click bright; click More; click ok|7 180 56
snapshot, file and idle leave the shell as it is|snapshot s.png; idle 3; click ok|10 0 0'
while IFS='|' read -r name steps want; do
    check "$name" produces "$D24" "$steps" "$want"
    check "$name (--display, 8 bits)" produces "$D8" "$steps" "$want" --display
done <<<"$STEPS"

FAILS="a name that matches no widget stops the run, naming it|click nothing|script step 1 'click nothing': the shell 'MotifProbe' has no widget named or labelled 'nothing'
an item the list does not have|choose channel Purple|has no item 'Purple' (it lists Red, Green, Blue)
an item the option menu does not have|choose mode Dotted|has no item 'Dotted' (it offers Plain, Striped, Solid fill)
a list is not a text field|type channel 5|'channel' in the shell 'MotifProbe' is not a text field
a host dialog's step on a shell|ok|it answers a dialog of the host, but the front window is the module's shell 'MotifProbe'
close cancels|close|MotifProbe
a script that runs out closes the shell and stops the run|type amount 5|the script ended while the module's shell 'MotifProbe' was waiting for input
no script at all|idle 0|the script ended while the module's shell 'MotifProbe' was waiting for input"
while IFS='|' read -r name steps message; do
    check "$name" refused "$steps" "$message"
done <<<"$FAILS"

# A module whose loop ignores the close still ends: the process exits with
# the message, well within the bound.
stubborn() {
    local start=$SECONDS rc
    rm -f out.png
    timeout 60 "$P" filter MotifProbe in.png out.png --do 'click stubborn' >stubborn.log 2>&1 </dev/null
    rc=$?
    [ $rc = 1 ] || { echo "exit status $rc"; cat stubborn.log; return 1; }
    grep -qF "the script ended while the module's shell 'MotifProbe' was waiting for input" stubborn.log &&
        grep -qF "the module went on waiting after its shell was closed" stubborn.log || { cat stubborn.log; return 1; }
    [ ! -e out.png ] && [ $((SECONDS - start)) -lt 30 ]
}
check "a module that ignores close ends the process with the message" stubborn

# The snapshot is the shell's window: its size, and the board's colour
# (#336699) at every depth (16 bits keep 5 or 6 bits a channel).
near() { # "R G B" "R G B" tolerance
    local a=($1) b=($2) i
    for i in 0 1 2; do
        local d=$((a[i] - b[i]))
        [ ${d#-} -le $3 ] || { echo "$1 is not within $3 of $2"; return 1; }
    done
}
snap() { # display, options...
    local display=$1
    shift
    rm -f snap.png
    DISPLAY=$display timeout 120 "$P" filter MotifProbe in.png out.png --do 'snapshot snap.png; click ok' "$@" </dev/null &&
        [ "$($CONVERT snap.png -format '%wx%h' info:)" = 320x240 ] && near "$(rgb snap.png 2 150)" "51 102 153" 8
}
check "snapshot on the private server" snap "$D24"
check "snapshot on --display, 8-bit PseudoColor" snap "$D8" --display
check "snapshot on --display, 16-bit TrueColor" snap "$D16" --display
check "snapshot on --display, 24-bit" snap "$D24" --display

# The caller's display: the shell appears there, no private server starts,
# and a real click answers it.
on_display() { # display, then a plughost option or an environment
    local display=$1 how=$2 wid
    rm -f out.png
    if [ "$how" = env ]; then
        run_bg env PLUGHOST_DISPLAY="$display" DISPLAY=:9999 "$P" filter MotifProbe in.png out.png --do 'idle 100000'
    else
        run_bg env DISPLAY="$display" "$P" filter MotifProbe in.png out.png --do 'idle 100000' --display
    fi
    wid=$(DISPLAY=$display wait_window '^MotifProbe$') || return 1
    if ps --ppid "$RUN" -o comm= | grep -qx Xvfb; then
        echo "the run started a server of its own"
        return 1
    fi
    # "bright" at 220,10 (90 x 28), OK at 20,190 (80 x 30).
    DISPLAY=$display xdotool mousemove --window "$wid" 265 24 click 1 mousemove --window "$wid" 60 205 click 1
    finish_run || { cat run.log; return 1; }
    [ "$(rgb out.png)" = "10 0 5" ] || { echo "the output is $(rgb out.png)"; return 1; }
}
check "--display on 8-bit PseudoColor: the shell is there and a real click answers it" on_display "$D8" option
check "\$PLUGHOST_DISPLAY on 16 bits" on_display "$D16" env
check "--display on 24 bits" on_display "$D24" option
check "--display without a display is refused" fails_with "cannot open the X display ':9999'" \
    env DISPLAY=:9999 "$P" filter MotifProbe in.png out.png --display

# --interactive: the Toolbox screen window and the module's shell share the
# display; a person's click on the shell answers it.
interactive() {
    local wid
    rm -f out.png
    run_bg "$P" filter MotifProbe in.png out.png --interactive
    wid=$(wait_window '^MotifProbe$') || return 1
    xdotool mousemove --window "$wid" 265 24 click 1 mousemove --window "$wid" 60 205 click 1
    finish_run || { cat run.log; return 1; }
    [ "$(rgb out.png)" = "10 0 5" ] || { echo "the output is $(rgb out.png)"; return 1; }
}
check "--interactive: a real click on the module's shell" interactive

finish
