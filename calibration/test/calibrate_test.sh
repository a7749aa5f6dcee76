#!/usr/bin/env bash
# calibrate under private Xvfb servers (no window manager), driven with
# xdotool: the menus by accelerator and F10, the system settings read back
# by another program through the library, the close asked for and answered,
# depths 8, 16 and 24, and a StaticGray screen refused.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
C=${CALIBRATE:?}
READER=${READER:?}
SEND_CLOSE=${SEND_CLOSE:?}
xvfb_require xdotool
export LC_ALL=C
export HOME=$W/home
mkdir -p "$HOME"
TITLE="^Zelto Lumograph Monitor Calibration$"

start() { # [arguments]
    timeout 120 "$C" "$@" >"$W/out.log" 2>"$W/err.log" &
    RUN=$!
}
ended() { # expected exit status
    local rc
    wait "$RUN"
    rc=$?
    RUN=
    [ "$rc" = "$1" ] || { echo "exit status $rc, expected $1"; cat "$W/err.log"; return 1; }
}
keys() { # window id, keys...
    local id=$1
    shift
    xdotool windowfocus --sync "$id" && xdotool key --delay 40 "$@"
}
# The window manager's close; the exit dialog's OK (its default button).
close_and_exit() { # main window id
    "$SEND_CLOSE" "$1" || return 1
    local ask
    ask=$(wait_window "^Monitor Calibration$") || return 1
    keys "$ask" Return && ended 0
}

help_text() {
    env -u DISPLAY "$C" --help >"$W/help.out" 2>&1 && grep -q "^Usage: $C \[-privMap True\]" "$W/help.out"
}
check "--help without a display" help_text

xvfb_start 1024x768x24
NUMBER=${DISPLAY#:}
SYSTEM=$HOME/.$(hostname | cut -c1-64):$NUMBER.0.lgc

# The fallback font list names a bold oblique 12-point Helvetica.
fallback_font() { xlsfonts -fn '-*-helvetica-bold-o-normal--*-120-*-*-*-*-iso8859-1' | grep -q helvetica-bold-o; }
check "the fallback font is on the server's font path" fallback_font

accelerators() {
    local id ask
    start
    id=$(wait_window "$TITLE") || return 1
    # Alt+s: Save with no file chosen asks for one; Escape cancels it.
    keys "$id" alt+s || return 1
    ask=$(wait_window "^Calibration Settings$") || return 1
    keys "$ask" Escape || return 1
    wait_until "the file selection to close" 30 bash -c "! xdotool search --onlyvisible --name '^Calibration Settings$'" ||
        return 1
    # F10 enters the menu bar on File, Down posts it, Return takes its
    # first entry, Open.
    keys "$id" F10 Down Return || return 1
    ask=$(wait_window "^Calibration Settings$") || return 1
    keys "$ask" Escape || return 1
    # Alt+w: the system settings, which another program reads.
    [ ! -e "$SYSTEM" ] || { echo "$SYSTEM exists already"; return 1; }
    keys "$id" alt+w || return 1
    wait_until "$SYSTEM" 30 test -s "$SYSTEM" || return 1
    close_and_exit "$id" || return 1
    [ ! -s "$W/err.log" ] || { cat "$W/err.log"; return 1; }
}
check "Alt+s asks for a file, F10 reaches Open, Alt+w writes the system settings" accelerators

reader() {
    "$READER" >"$W/reader.out" || return 1
    printf 'file %s\nsettings 180 0\nred 0 174 255\ngreen 0 174 255\nblue 0 174 255\n' "${SYSTEM##*/}" |
        diff - "$W/reader.out"
}
check "another program reads the system settings' ramps" reader

no_settings() {
    HOME=$W/empty "$READER" >"$W/reader.out" || return 1
    grep -qx "settings none" "$W/reader.out" && grep -qx "red 0 128 255" "$W/reader.out"
}
check "without system settings the ramps are the identity" no_settings

for depth in 8 16; do
    xvfb_start 800x600x$depth XV$depth
done
runs_at() { # display
    local id
    DISPLAY=$1 start || return 1
    id=$(DISPLAY=$1 wait_window "$TITLE") || return 1
    DISPLAY=$1 close_and_exit "$id"
}
check "runs at depth 8 (PseudoColor)" runs_at "$XV8"
check "runs at depth 16 (TrueColor 5-6-5)" runs_at "$XV16"
private_map() {
    local id
    DISPLAY=$XV8 start -privMap True || return 1
    id=$(DISPLAY=$XV8 wait_window "$TITLE") || return 1
    DISPLAY=$XV8 xprop -id "$id" WM_COLORMAP_WINDOWS | grep -q "window id # 0x.*, 0x.*, 0x" || return 1
    DISPLAY=$XV8 close_and_exit "$id"
}
check "-privMap True lists three colormap windows" private_map

static_gray() {
    xvfb_start 640x480x8 XVGRAY -cc 0 || return 1
    DISPLAY=$XVGRAY start || return 1
    ended 1 || return 1
    printf 'Failed to create Calibration object\n' | cmp - "$W/err.log"
}
check "a StaticGray screen is refused" static_gray

bad_argument() {
    start -bogus || return 1
    ended 1 && grep -q "^Usage: " "$W/err.log"
}
check "an unknown argument" bad_argument
finish
