#!/usr/bin/env bash
# prnsetup under a private Xvfb (no window manager): the dialog found by its
# title, an entry chosen by keys or by a click, written by Return or OK;
# Cancel, Escape and closing the window write nothing; every failure prints its message byte for byte,
# exits 1 and leaves the PPD folder as it was.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PRNSETUP:?}
SEND_CLOSE=${SEND_CLOSE:?}
xvfb_require xdotool
xvfb_start 1024x768x24
export LC_ALL=C

PPD=$W/ppd
mkdir "$PPD"
# Listed as: Alpha Printer, Big Laser Printer, Zebra Printer, Zebra Printer.
cat >"$PPD/Filename.MAP" <<'EOF'
z.ppd LW Zebra Printer
a.ppd LW Alpha Printer
twofields.ppd LW
file.ppd LW	Big Laser Printer
dup.ppd LW Zebra Printer
EOF

# Everything in a folder: names, kinds, modes, sizes and contents.
state() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort && find . -type f -exec md5sum {} + | sort); }

# Starts prnsetup in the background (stdout and stderr apart), bounded in
# time so that a dialog left open fails the case instead of hanging.
start() { # environment assignments and arguments for prnsetup
    timeout 60 env "$@" >"$W/out.log" 2>"$W/err.log" &
    RUN=$!
}
ended() { # expected exit status: waits for the run
    local rc
    wait "$RUN"
    rc=$?
    RUN=
    [ "$rc" = "$1" ] || { echo "exit status $rc, expected $1"; cat "$W/err.log"; return 1; }
}
stderr_is() { # exact expected text (printf format with no arguments)
    local want
    want=$(printf "$1"; echo x)
    want=${want%x}
    printf '%s' "$want" | cmp -s - "$W/err.log" ||
        { echo "stderr differs:"; od -c "$W/err.log" | head; echo "expected:"; printf '%s' "$want" | od -c | head; return 1; }
}

# The dialog's window, focused (no window manager gives it the focus).
focus() { # window id
    xdotool windowfocus --sync "$1"
}
keys() { # window id, keys...
    local id=$1
    shift
    focus "$id" && xdotool key --delay 40 "$@"
}
click_at() { # window id, x, y (inside the window)
    xdotool mousemove --window "$1" --sync "$2" "$3" click 1
}
# OK and Cancel sit in the bottom row, OK at the left and Cancel at the
# right (gadgets, without windows of their own).
click_button() { # window id, OK|Cancel
    local WIDTH HEIGHT WINDOW X Y SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    if [ "$2" = OK ]; then click_at "$1" 40 $((HEIGHT - 32)); else click_at "$1" $((WIDTH - 45)) $((HEIGHT - 32)); fi
}

# Runs prnsetup PRINTER on $PPD, answers its dialog with ACTION and checks
# the exit status and the printer's file (absent when WANT is "-").
dialog_case() { # action, printer, exit status, wanted file content or -
    local action=$1 printer=$2 status=$3 want=$4 id
    start PPDDIR="$PPD" "$P" "$printer"
    id=$(wait_window "^Printer Setup$") || return 1
    $action "$id" || return 1
    ended "$status" || return 1
    if [ "$want" = - ]; then
        [ ! -e "$PPD/$printer.ppd" ] || { echo "$printer.ppd was written"; return 1; }
    else
        printf "$want" | cmp - "$PPD/$printer.ppd" || { od -c "$PPD/$printer.ppd"; return 1; }
    fi
    [ ! -s "$W/err.log" ] || { echo "stderr:"; cat "$W/err.log"; return 1; }
    # No temporary file is left beside it.
    [ -z "$(find "$PPD" -name '.*' ! -name .)" ] || { ls -la "$PPD"; return 1; }
}

second_return() { keys "$1" ctrl+Home Down Return; }
second_ok() { keys "$1" ctrl+Home Down && click_button "$1" OK; }
# A click on the list's first row (the list starts below its label).
first_by_click() {
    local WIDTH HEIGHT WINDOW X Y SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    click_at "$1" $((WIDTH / 2)) 40 && click_button "$1" OK
}
last_return() { keys "$1" ctrl+End Return; }
second_cancel() { keys "$1" ctrl+Home Down && click_button "$1" Cancel; }
escape() { keys "$1" ctrl+Home Down Escape; }
close_window() { keys "$1" ctrl+Home Down && "$SEND_CLOSE" "$1"; }

check "the second entry and Return write its include line" \
    dialog_case second_return laser1 0 '*Include: "file.ppd"\n'
check "the second entry and OK" dialog_case second_ok laser2 0 '*Include: "file.ppd"\n'
check "a click on the first entry, then OK" dialog_case first_by_click laser3 0 '*Include: "a.ppd"\n'
check "the later of two equal descriptions names the map's first" \
    dialog_case last_return laser4 0 '*Include: "z.ppd"\n'
check "Cancel writes nothing" dialog_case second_cancel laser5 0 -
check "Escape cancels" dialog_case escape laser5 0 -
check "closing the window cancels" dialog_case close_window laser5 0 -

replaced() {
    printf 'old content\n' >"$PPD/laser1.ppd"
    chmod 640 "$PPD/laser1.ppd"
    dialog_case last_return laser1 0 '*Include: "z.ppd"\n' &&
        [ "$(stat -c %a "$PPD/laser1.ppd")" = 640 ]
}
check "an existing file is replaced and keeps its mode" replaced
kept_on_cancel() {
    local before
    before=$(state "$PPD")
    dialog_case second_cancel laser1 0 '*Include: "z.ppd"\n' && [ "$(state "$PPD")" = "$before" ]
}
check "Cancel leaves an existing file as it was" kept_on_cancel

# ---- Failures: message, exit 1, the folder unchanged ----
EMPTY=$W/empty
mkdir "$EMPTY"
mkdir "$PPD/laserdir.ppd"
# Runs prnsetup with ENV... -- ARGS..., answering its dialog with ACTION
# when one comes ("-": none must come).
failure() { # message, action, folder, env assignments..., --, arguments...
    local message=$1 action=$2 folder=$3 before id
    shift 3
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    before=$(state "$folder")
    start "${env[@]}" "$P" "$@"
    if [ "$action" != - ]; then
        id=$(wait_window "^Printer Setup$") || return 1
        $action "$id" || return 1
    fi
    ended 1 && stderr_is "$message" && [ ! -s "$W/out.log" ] &&
        { [ "$(state "$folder")" = "$before" ] || { echo "the folder changed"; return 1; }; }
}
ok_only() { click_button "$1" OK; }
usage="Usage: $P printername\n"
check "no argument" failure "$usage" - "$PPD" PPDDIR="$PPD" --
check "two arguments" failure "$usage" - "$PPD" PPDDIR="$PPD" -- laser1 laser2
check "a name with a slash" failure "$usage" - "$PPD" PPDDIR="$PPD" -- ../escaped
check "a name with a slash inside" failure "$usage" - "$PPD" PPDDIR="$PPD" -- a/b
check "an empty name" failure "$usage" - "$PPD" PPDDIR="$PPD" -- ""
nodir='You must set your PPDDIR environment variable to the directory\nthat contains your PPD files.\n'
check "PPDDIR unset" failure "$nodir" - "$PPD" -u PPDDIR -- laser1
check "PPDDIR empty" failure "$nodir" - "$PPD" PPDDIR= -- laser1
check "no Filename.MAP" failure "There was no Filename.MAP file in the $EMPTY directory\n" - "$EMPTY" \
    PPDDIR="$EMPTY" -- laser1
check "the printer's file is a directory" \
    failure "Could not create file for writing: $PPD/laserdir.ppd\n" second_return "$PPD" PPDDIR="$PPD" -- laserdir
check "OK with no entry selected" \
    failure "Could not find name in printer list\n" ok_only "$PPD" PPDDIR="$PPD" -- laser6

help_text() {
    env -u DISPLAY "$P" --help >"$W/help.out" 2>&1 && grep -q "^Usage: $P printername$" "$W/help.out" &&
        grep -qF '*Include: "FILE"' "$W/help.out"
}
check "--help tells the usage and the file written, without a display" help_text
finish
