#!/usr/bin/env bash
# plughost --interactive on a virtual X server of its own: the window shows
# what a headless snapshot of the same state shows, and a person's clicks
# and keys (sent with xdotool through the XTEST extension) answer the
# dialog. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_TEST_PLUGINS:?}
IMPORT=/usr/bin/import
xvfb_require xdotool
[ -x $IMPORT ] || { echo "SKIP: ImageMagick's import is not installed"; exit 77; }
xvfb_start 1280x1024x24

$CONVERT -size 120x90 gradient:red-blue -depth 8 PNG24:in.png
$CONVERT in.png -negate PNG24:want.png

# The headless picture of the dialog's first state, and where it is: the
# bounding box of what is not desktop below the menu bar is the window's
# frame and title bar; the frame is as wide at the sides as at the bottom.
"$P" filter Probe in.png ref.png --do 'snapshot screen.png screen; snapshot content.png; cancel' 2>/dev/null
read -r FW FH FX FY < <($CONVERT screen.png -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
FY=$((FY + 20))
read -r CW CH < <($CONVERT content.png -format '%w %h' info:)
EDGE=$(((FW - CW) / 2))
LEFT=$((FX + EDGE))
TOP=$((FY + FH - EDGE - CH))
FRAME=${FW}x${FH}+${FX}+${FY}
BUTTONS=${FW}x$((FY + FH - TOP - 180))+${FX}+$((TOP + 180))
# Probe.r: OK is item 1 at 196,256,216,326 (top, left, bottom, right).
OKX=$((LEFT + 291))
OKY=$((TOP + 206))

# Starts an interactive run in the background and waits for its window.
start() { # output file
    run_bg timeout 120 "$P" filter Probe in.png "$1" --interactive
    WID=$(wait_window '^plughost$') || return 1
    # The dialog is drawn once its buttons show (what is above them
    # depends on the settings earlier runs kept).
    wait_until "the dialog's buttons in the window" 60 shows_buttons
}
shows_buttons() { $IMPORT -window "$WID" shot.png && same_region shot.png screen.png "$BUTTONS"; }
same_region() { # two screen pictures agree in a region (WxH+X+Y)
    $CONVERT "$1" -crop "$3" +repage region1.png && $CONVERT "$2" -crop "$3" +repage region2.png &&
        [ "$($COMPARE -metric AE region1.png region2.png null: 2>&1)" = "0" ]
}
cancelled() { # output that must not exist, message the run must end with
    if finish_run; then
        echo "the run succeeded"
        return 1
    fi
    grep -qF -- "$2" run.log || { echo "message was: $(cat run.log)"; return 1; }
    [ ! -e "$1" ]
}
settings=$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings
tile() { od -A n -t u1 -j 2 -N 2 "$settings" | awk '{print $1 * 256 + $2}'; }

check "the headless snapshot found the dialog" test "$CW" = 340 -a "$CH" = 230
check "the window opens with the dialog" start out1.png
check "the window shows the dialog as the headless snapshot does" same_region shot.png screen.png "$FRAME"
check "... and the whole screen too" same_pixels shot.png screen.png
check "the window is the screen's size" bash -c "xdotool getwindowgeometry $WID | grep -q 'Geometry: 1024x768'"
xdotool mousemove --window "$WID" $OKX $OKY click 1
check "a click on OK runs the filter" finish_run
check "the output is the filter's" same_pixels out1.png want.png

check "keys: typing replaces the tile size, Return is OK" start out2.png
xdotool mousemove --window "$WID" $((LEFT + 20)) $((TOP + 100))
xdotool type --delay 20 40
xdotool key Return
check "the run succeeded" finish_run
check "the typed tile size was kept" test "$(tile)" = 40

check "Escape (start)" start never1.png
xdotool mousemove --window "$WID" $((LEFT + 20)) $((TOP + 100)) key Escape
check "Escape cancels" cancelled never1.png "Probe was cancelled"

check "Alt is Command (start)" start never2.png
xdotool mousemove --window "$WID" $((LEFT + 20)) $((TOP + 100)) key alt+period
check "Alt-period is Command-period: it cancels" cancelled never2.png "Probe was cancelled"

check "closing the window (start)" start never3.png
xdotool windowclose "$WID"
check "closing the window cancels" cancelled never3.png "the window was closed, so the run was cancelled"

check "a drag on the check box's label still toggles it" start out4.png
xdotool mousemove --window "$WID" $((LEFT + 30)) $((TOP + 61)) mousedown 1 \
    mousemove --window "$WID" $((LEFT + 60)) $((TOP + 62)) mouseup 1
xdotool mousemove --window "$WID" $OKX $OKY click 1
check "the run with the check box succeeded" finish_run
check "the check box was set" bash -c "[ \$(( \$(od -A n -t u1 -j 7 -N 1 '$settings') & 1 )) = 1 ]"

check "without a display the error is clear" fails_with "cannot open the X display: DISPLAY is not set" \
    env -u DISPLAY "$P" filter Probe in.png nodisplay.png --interactive
check "an unreachable display is named" fails_with "cannot open the X display ':9999'" \
    env DISPLAY=:9999 "$P" filter Probe in.png nodisplay.png --interactive
check "no output without a display" test ! -e nodisplay.png
check "the message is all that is printed" bash -c "
  out=\$(env -u DISPLAY '$P' filter Probe in.png nodisplay.png --interactive 2>&1)
  [ \"\$out\" = 'plughost filter: cannot open the X display: DISPLAY is not set' ]"
check "--interactive with a script is refused" fails_with "cannot be combined with --do" \
    "$P" filter Probe in.png x.png --interactive --do ok

# Where a module's dialog stands on the screen of its headless snapshots
# (the screen and the content): prints the frame's width, height, left and
# top, then the content's left and top.
dialog_place() { # screen.png content.png
    local fw fh fx fy cw ch edge
    read -r fw fh fx fy < <($CONVERT "$1" -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
    fy=$((fy + 20))
    read -r cw ch < <($CONVERT "$2" -format '%w %h' info:)
    edge=$(((fw - cw) / 2))
    echo "$fw $fh $fx $fy $((fx + edge)) $((fy + fh - edge - ch))"
}

# Twirl in the window: a drag on its quadratic slider (40 pixels right of
# its centre is 400 degrees) and a click on OK.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Twirl.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter Twirl in.png twref.png --do 'snapshot tscreen.png screen; snapshot tcontent.png; cancel' 2>/dev/null
    read -r TFW TFH TFX TFY TLEFT TTOP < <(dialog_place tscreen.png tcontent.png)
    run_bg timeout 120 "$P" filter Twirl in.png twirled.png --interactive
    WID=$(wait_window '^plughost$')
    check "Twirl's window shows its dialog" wait_until "Twirl's dialog in the window" 60 \
        bash -c "$IMPORT -window $WID tshot.png && $CONVERT tshot.png -crop ${TFW}x${TFH}+${TFX}+${TFY} +repage r1.png &&
                 $CONVERT tscreen.png -crop ${TFW}x${TFH}+${TFX}+${TFY} +repage r2.png &&
                 [ \"\$($COMPARE -metric AE r1.png r2.png null: 2>&1)\" = 0 ]"
    # The window reads the press, the moves and the release in order, so
    # the drag needs no pauses.
    xdotool mousemove --window "$WID" $((TLEFT + 314)) $((TTOP + 172)) mousedown 1
    for dx in 10 20 30 40; do
        xdotool mousemove --window "$WID" $((TLEFT + 314 + dx)) $((TTOP + 172))
    done
    xdotool mouseup 1
    xdotool mousemove --window "$WID" $((TLEFT + 388)) $((TTOP + 258)) click 1
    check "Twirl runs from its window" finish_run
    check "the slider's angle was kept" bash -c "[ \"\$(od -A n -t x1 -N 2 '$XDG_CONFIG_HOME/plughost/settings/Twirl.main.settings' | tr -d ' ')\" = 0190 ]"
    check "the picture was twirled" bash -c "[ \"\$($COMPARE -metric AE in.png twirled.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# The other distortion filters in the window: each dialog, live preview
# included, shows as its headless snapshot does, and Return is OK.
if [ -n "${PLUGHOST_MODULES:-}" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    for f in Wave ZigZag Spherize Pinch Ripple Polar; do
        [ -e "$PLUGHOST_MODULES/$f.plugin" ] || continue
        "$P" filter $f in.png ${f}ref.png --do "snapshot ${f}screen.png screen; cancel" 2>/dev/null
        run_bg timeout 120 "$P" filter $f in.png ${f}out.png --interactive
        WID=$(wait_window '^plughost$')
        check "$f's window shows its dialog as the headless snapshot does" wait_until "$f's dialog in the window" 60 \
            bash -c "$IMPORT -window $WID ${f}shot.png && [ \"\$($COMPARE -metric AE ${f}shot.png ${f}screen.png null: 2>&1)\" = 0 ]"
        xdotool key --window "$WID" Return
        check "$f runs from its window" finish_run
        check "$f changed the picture" bash -c "[ \"\$($COMPARE -metric AE in.png ${f}out.png null: 2>&1)\" != 0 ]"
    done
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Shear in the window: its dialog shows as the headless snapshot does; a
# press in the curve editor away from the points (editor column 84, row 64)
# inserts one there, and Return is OK.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Shear.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    # Rows that vary along their length (in.png's rows are flat).
    $CONVERT -size 90x120 gradient:red-blue -rotate 90 -depth 8 PNG24:shin.png
    "$P" filter Shear shin.png shref.png --do 'snapshot sscreen.png screen; snapshot scontent.png; cancel' 2>/dev/null
    read -r _ _ _ _ SLEFT STOP < <(dialog_place sscreen.png scontent.png)
    run_bg timeout 120 "$P" filter Shear shin.png sheared.png --interactive
    WID=$(wait_window '^plughost$')
    check "Shear's window shows its dialog as the headless snapshot does" wait_until "Shear's dialog in the window" 60 \
        bash -c "$IMPORT -window $WID sshot.png && [ \"\$($COMPARE -metric AE sshot.png sscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" $((SLEFT + 212 + 84)) $((STOP + 16 + 64)) click 1
    xdotool key --window "$WID" Return
    check "Shear runs from its window" finish_run
    check "the editor's new point was kept" bash -c "[ \"\$(od -A n -t x1 -j 2 -N 2 '$XDG_CONFIG_HOME/plughost/settings/Shear.main.settings' | tr -d ' ')\" = 0003 ]"
    check "Shear changed the picture" bash -c "[ \"\$($COMPARE -metric AE shin.png sheared.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Displace in the window: a map made with plughost native, the scale typed
# into the dialog, Return for OK, then the map's name typed into the file
# dialog and Return to open it.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Displace.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    $CONVERT -seed 4 -size 30x20 plasma:fractal -colorspace gray -depth 8 PNG8:dmap.png
    check "Displace: a map made with plughost native" "$P" native dmap.png dmap.8blg
    "$P" filter Displace in.png dref.png --do "snapshot dscreen.png screen; cancel" 2>/dev/null
    "$P" filter Displace in.png dref.png --do "ok; snapshot fscreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter Displace in.png displaced.png --interactive
    WID=$(wait_window '^plughost$')
    check "Displace's window shows its dialog as the headless snapshot does" wait_until "Displace's dialog" 60 \
        bash -c "$IMPORT -window $WID dshot.png && [ \"\$($COMPARE -metric AE dshot.png dscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" 10 40 type --delay 20 40
    xdotool key --window "$WID" Return
    check "... then the file dialog" wait_until "Displace's file dialog" 60 \
        bash -c "$IMPORT -window $WID fshot.png && [ \"\$($COMPARE -metric AE fshot.png fscreen.png null: 2>&1)\" = 0 ]"
    xdotool type --delay 20 dmap
    xdotool key --window "$WID" Return
    check "Displace runs from its window" finish_run
    check "the typed scale was kept" bash -c "[ \"\$(od -A n -t x1 -j 4 -N 4 '$XDG_CONFIG_HOME/plughost/settings/Displace.main.settings' | tr -d ' ')\" = 00000028 ]"
    "$P" filter Displace in.png dheadless.png --no-dialog --do "file dmap.8blg"
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE displaced.png dheadless.png null: 2>&1)\" = 0 ]"
    check "... and moved" bash -c "[ \"\$($COMPARE -metric AE in.png displaced.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Tiles in the window: a dialog without preview, run in the parameters
# step; the number of tiles typed over the selected field, Return for OK.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Tiles.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter Tiles in.png tref.png --do "snapshot tiscreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter Tiles in.png tiled.png --interactive --seed 5
    WID=$(wait_window '^plughost$')
    check "Tiles' window shows its dialog as the headless snapshot does" wait_until "Tiles' dialog" 60 \
        bash -c "$IMPORT -window $WID tishot.png && [ \"\$($COMPARE -metric AE tishot.png tiscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" 10 40 type --delay 20 6
    xdotool key --window "$WID" Return
    check "Tiles runs from its window" finish_run
    check "the typed number of tiles was kept" bash -c "[ \"\$(od -A n -t x1 -N 2 '$XDG_CONFIG_HOME/plughost/settings/Tiles.main.settings' | tr -d ' ')\" = 0006 ]"
    "$P" filter Tiles in.png theadless.png --no-dialog --seed 5
    check "the picture is the headless run's with the same seed" bash -c "[ \"\$($COMPARE -metric AE tiled.png theadless.png null: 2>&1)\" = 0 ]"
    check "... and tiled" bash -c "[ \"\$($COMPARE -metric AE in.png tiled.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# The halftone screen in the window: its classic modal dialog shows as the
# headless snapshot does; the radius typed over the selected field, Return
# for OK (the shared classic dialog filter), and Escape cancels.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/halftone.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter halftone in.png href.png --do "snapshot hscreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter halftone in.png halftoned.png --interactive
    WID=$(wait_window '^plughost$')
    check "halftone's window shows its dialog as the headless snapshot does" wait_until "halftone's dialog" 60 \
        bash -c "$IMPORT -window $WID hshot.png && [ \"\$($COMPARE -metric AE hshot.png hscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" 10 40 type --delay 20 12
    xdotool key --window "$WID" Return
    check "halftone runs from its window" finish_run
    check "the typed radius was kept" bash -c "[ \"\$(od -A n -t x1 -N 2 '$XDG_CONFIG_HOME/plughost/settings/halftone.main.settings' | tr -d ' ')\" = 000c ]"
    "$P" filter halftone in.png hheadless.png --no-dialog
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE halftoned.png hheadless.png null: 2>&1)\" = 0 ]"
    "$P" filter halftone in.png href.png --do "snapshot hscreen2.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter halftone in.png hnever.png --interactive
    WID=$(wait_window '^plughost$')
    check "the window's dialog shows the kept radius" wait_until "halftone's dialog again" 60 \
        bash -c "$IMPORT -window $WID hshot2.png && [ \"\$($COMPARE -metric AE hshot2.png hscreen2.png null: 2>&1)\" = 0 ]"
    xdotool key --window "$WID" Escape
    check "Escape cancels halftone's dialog" cancelled hnever.png "was cancelled"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# De-Interlace in the window: its classic modal dialog shows as the
# headless snapshot does; Return is OK, Escape cancels.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/De-Interlace.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter De-Interlace in.png diref.png --do "snapshot discreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter De-Interlace in.png deinterlaced.png --interactive
    WID=$(wait_window '^plughost$')
    check "De-Interlace's window shows its dialog as the headless snapshot does" wait_until "De-Interlace's dialog" 60 \
        bash -c "$IMPORT -window $WID dishot.png && [ \"\$($COMPARE -metric AE dishot.png discreen.png null: 2>&1)\" = 0 ]"
    xdotool key --window "$WID" Return
    check "De-Interlace runs from its window" finish_run
    "$P" filter De-Interlace in.png diheadless.png --no-dialog
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE deinterlaced.png diheadless.png null: 2>&1)\" = 0 ]"
    run_bg timeout 120 "$P" filter De-Interlace in.png dinever.png --interactive
    WID=$(wait_window '^plughost$')
    check "De-Interlace's dialog again" wait_until "De-Interlace's dialog again" 60 \
        bash -c "$IMPORT -window $WID dishot2.png && [ \"\$($COMPARE -metric AE dishot2.png discreen.png null: 2>&1)\" = 0 ]"
    xdotool key --window "$WID" Escape
    check "Escape cancels De-Interlace's dialog" cancelled dinever.png "was cancelled"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Wind in the window: the dialog with its preview shows as the headless
# snapshot with the same seed does (the preview's streaks come from it);
# Return runs the filter, which then matches the headless run.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Wind.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    # in.png's rows are flat, which no wind changes.
    $CONVERT -seed 4 -size 120x90 plasma:fractal -depth 8 PNG24:win.png
    "$P" filter Wind win.png wheadless.png --seed 3 --do "snapshot wscreen.png screen; key return" 2>/dev/null
    run_bg timeout 120 "$P" filter Wind win.png winded.png --interactive --seed 3
    WID=$(wait_window '^plughost$')
    check "Wind's window shows its dialog and preview as the headless snapshot does" wait_until "Wind's dialog" 60 \
        bash -c "$IMPORT -window $WID wshot.png && [ \"\$($COMPARE -metric AE wshot.png wscreen.png null: 2>&1)\" = 0 ]"
    xdotool key --window "$WID" Return
    check "Wind runs from its window" finish_run
    check "the picture is the headless run's with the same seed" bash -c "[ \"\$($COMPARE -metric AE winded.png wheadless.png null: 2>&1)\" = 0 ]"
    check "... and streaked" bash -c "[ \"\$($COMPARE -metric AE win.png winded.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Pattern Fill in the window: its only dialog is the file dialog; the
# texture's name typed and Return to open it.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/patternfill.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    $CONVERT -seed 6 -size 16x12 plasma:fractal -colorspace gray -depth 8 ptex.pgm
    check "Pattern Fill: a texture made with plughost native" "$P" native ptex.pgm ptex.8blg
    "$P" filter patternfill in.png pref.png --do "snapshot pscreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter patternfill in.png filled.png --interactive
    WID=$(wait_window '^plughost$')
    check "Pattern Fill's window shows its file dialog as the headless snapshot does" wait_until \
        "Pattern Fill's file dialog" 60 \
        bash -c "$IMPORT -window $WID pshot.png && [ \"\$($COMPARE -metric AE pshot.png pscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" 10 40 type --delay 20 ptex
    xdotool key --window "$WID" Return
    check "Pattern Fill runs from its window" finish_run
    "$P" filter patternfill in.png pheadless.png --do "file ptex.8blg"
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE filled.png pheadless.png null: 2>&1)\" = 0 ]"
    $CONVERT -size 120x90 tile:ptex.pgm -type truecolor PNG24:pwant.png
    check "... the texture tiled" bash -c "[ \"\$($COMPARE -metric AE filled.png pwant.png null: 2>&1)\" = 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# spinblur in the window: its dialog shows as the headless snapshot does; a
# click on Zoom, a drag of the centre in the diagram (box at 194,40; the
# centre is the mouse less 2) and a click on OK. The result is the headless
# run's on the settings kept.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/spinblur.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter spinblur in.png rbref.png --do 'snapshot rbscreen.png screen; snapshot rbcontent.png; cancel' 2>/dev/null
    read -r _ _ _ _ RLEFT RTOP < <(dialog_place rbscreen.png rbcontent.png)
    run_bg timeout 120 "$P" filter spinblur in.png rblurred.png --interactive
    WID=$(wait_window '^plughost$')
    check "spinblur's window shows its dialog as the headless snapshot does" wait_until "spinblur's dialog" 60 \
        bash -c "$IMPORT -window $WID rbshot.png && [ \"\$($COMPARE -metric AE rbshot.png rbscreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" $((RLEFT + 40)) $((RTOP + 123)) click 1
    xdotool mousemove --window "$WID" $((RLEFT + 250)) $((RTOP + 100)) mousedown 1
    for d in 5 10 15 20; do
        xdotool mousemove --window "$WID" $((RLEFT + 250 + d)) $((RTOP + 100 - d))
    done
    xdotool mouseup 1
    xdotool mousemove --window "$WID" $((RLEFT + 296)) $((RTOP + 242)) click 1
    check "spinblur runs from its window" finish_run
    check "zoom and the dragged centre were kept" bash -c "[ \"\$(od -A n -t x1 -j 4 -N 8 '$XDG_CONFIG_HOME/plughost/settings/spinblur.main.settings' | tr -d ' ')\" = 00010001004a0026 ]"
    "$P" filter spinblur in.png rbheadless.png --no-dialog
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE rblurred.png rbheadless.png null: 2>&1)\" = 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

# Extrude in the window: its dialog shows as the headless snapshot does;
# the size field is selected, so typing replaces it, and Return is OK.
if [ -n "${PLUGHOST_MODULES:-}" ] && [ -e "$PLUGHOST_MODULES/Extrude.plugin" ]; then
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS:$PLUGHOST_MODULES
    "$P" filter Extrude in.png eref.png --set random=0 2>/dev/null
    "$P" filter Extrude in.png eref.png --do "snapshot escreen.png screen; cancel" 2>/dev/null
    run_bg timeout 120 "$P" filter Extrude in.png extruded.png --interactive
    WID=$(wait_window '^plughost$')
    check "Extrude's window shows its dialog as the headless snapshot does" wait_until "Extrude's dialog" 60 \
        bash -c "$IMPORT -window $WID eshot.png && [ \"\$($COMPARE -metric AE eshot.png escreen.png null: 2>&1)\" = 0 ]"
    xdotool mousemove --window "$WID" 10 40 type --delay 20 14
    xdotool key --window "$WID" Return
    check "Extrude runs from its window" finish_run
    check "the typed size was kept" bash -c "[ \"\$(od -A n -t x1 -N 2 '$XDG_CONFIG_HOME/plughost/settings/Extrude.main.settings' | tr -d ' ')\" = 000e ]"
    "$P" filter Extrude in.png eheadless.png --no-dialog
    check "the picture is the headless run's" bash -c "[ \"\$($COMPARE -metric AE extruded.png eheadless.png null: 2>&1)\" = 0 ]"
    check "... and extruded" bash -c "[ \"\$($COMPARE -metric AE in.png extruded.png null: 2>&1)\" != 0 ]"
    export PLUGHOST_PLUGINS=$PLUGHOST_TEST_PLUGINS
fi

finish
