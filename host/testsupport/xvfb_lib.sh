# Shared by the X test scripts: a private virtual X server and bounded,
# event-driven waits. Source it after cli_lib.sh (it uses $W for its files).
#
#   xvfb_require TOOL...        exit 77 (skip) unless Xvfb and each TOOL exist
#   xvfb_start [WxHxD] [VAR] [ARG...]
#                               start a server, export DISPLAY (or set VAR to
#                               its name; "" for DISPLAY), with server
#                               arguments such as "-cc 0" (a StaticGray
#                               default visual); killed at exit
#   wait_window NAME [SECONDS]  print the id of a visible window whose name
#                               matches the regex NAME; fail with a message
#                               naming it when none comes in time
#   wait_class CLASS [SECONDS]  the same by WM_CLASS
#   wait_until WHAT SECONDS CMD...
#                               run CMD until it succeeds; fail with
#                               "WHAT did not come within SECONDS s"
#   run_bg CMD...               start a run in the background ($RUN, its log
#                               in $W/run.log); killed at exit
#   finish_run                  wait for it; its exit status
#
# The server runs with -noreset: without it, Xvfb resets whenever its last
# client disconnects, and a client that connects during the reset (the next
# xdotool or import of a test, on a busy machine) is refused with "Can't
# open display". The server is ready when it writes its display number to
# -displayfd; nothing waits a fixed time.

XVFB_PIDS=()
RUN=
XVFB_TIMEOUT=${XVFB_TIMEOUT:-60}

xvfb_require() {
    local tool
    for tool in Xvfb "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
            exit 77
        fi
    done
}

xvfb_cleanup() {
    local pid
    [ -n "$RUN" ] && kill "$RUN" 2>/dev/null && wait "$RUN" 2>/dev/null
    for pid in "${XVFB_PIDS[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$W"
}
trap xvfb_cleanup EXIT

xvfb_start() { # [WxHxD] [variable to receive the display instead of DISPLAY] [server arguments...]
    local geometry=${1:-1280x1024x24} var=${2:-DISPLAY} n=${#XVFB_PIDS[@]} number=
    shift $(($# < 2 ? $# : 2))
    local fifo=$W/xvfb$n.fifo
    mkfifo "$fifo"
    Xvfb -displayfd 3 -noreset -nolisten tcp "$@" -screen 0 "$geometry" 3>"$fifo" 2>"$W/xvfb$n.log" &
    XVFB_PIDS+=($!)
    # The number arrives once the server accepts connections; read blocks
    # until then (bounded), or ends at once when the server dies.
    read -r -t "$XVFB_TIMEOUT" number <"$fifo"
    if [ -z "$number" ]; then
        echo "FAIL: Xvfb ($geometry) did not report a display within $XVFB_TIMEOUT s"
        cat "$W/xvfb$n.log"
        exit 1
    fi
    printf -v "$var" ':%s' "$number"
    export "${var?}"
}

wait_until() { # what, seconds, command...
    local what=$1 seconds=$2
    shift 2
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ $SECONDS -ge $end ]; then
            echo "$what did not come within $seconds s"
            return 1
        fi
        sleep 0.05
    done
}

_wait_search() { # description, seconds, xdotool search arguments...
    local what=$1 seconds=$2 id
    shift 2
    id=$(timeout "$seconds" xdotool search --sync --onlyvisible "$@" 2>/dev/null | head -1)
    if [ -z "$id" ]; then
        echo "$what did not appear within $seconds s" >&2
        return 1
    fi
    echo "$id"
}
wait_window() { _wait_search "a window named '$1'" "${2:-$XVFB_TIMEOUT}" --name "$1"; }
wait_class() { _wait_search "a window of class '$1'" "${2:-$XVFB_TIMEOUT}" --class "$1"; }

run_bg() { # command...
    "$@" >"$W/run.log" 2>&1 &
    RUN=$!
}
finish_run() {
    local rc
    wait "$RUN"
    rc=$?
    RUN=
    return $rc
}
