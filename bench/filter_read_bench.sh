#!/usr/bin/env bash
# Reading a module format through `filter` against `open`, whole process:
# a 4096 x 4096 8-bit picture as PCX and as GIF, read by the format module
# and written as an indexed PAM (and as an indexed PAM, read by the host, for
# the fixed cost of a filter run), by
#
#   plughost open big.EXT out.pam
#   plughost filter Twirl big.EXT out.pam --rect 0,0,1,1 --keep-mode --no-dialog
#
# (the filter runs on one pixel, so what remains is reading and writing),
# and, for what the default costs on top, the same filter run without
# --keep-mode, which first turns the indexed picture into RGB and writes
# an RGB PAM. Each figure is the best of RUNS (default 5) runs.
#
#   bench/filter_read_bench.sh RELEASE_PLUGHOST [RUNS]
set -euo pipefail
P=$(readlink -f "${1:?usage: filter_read_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-5}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
CONVERT=/usr/bin/convert
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
export XDG_CONFIG_HOME=$W/config

"$CONVERT" -size 4096x4096 -seed 7 plasma:fractal +dither -remap netscape: -depth 8 big.ppm
"$CONVERT" big.ppm big.gif
ppmtopcx big.ppm >big.pcx 2>/dev/null
"$P" open big.pcx big.pam
# Twirl's settings for --no-dialog.
"$P" filter Twirl big.pcx settings.pam --rect 0,0,1,1 --do ok >/dev/null

# The best of RUNS runs of a command: wall-clock seconds and processor
# seconds (user + system, from the kernel's accounting of the child), the
# latter steadier on a machine shared with other work.
best() {
    /usr/bin/python3 - "$RUNS" "$@" <<'PYEOF'
import os, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
wall = cpu = float("inf")
for _ in range(runs):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = min(wall, time.perf_counter() - t0)
    cpu = min(cpu, usage.ru_utime + usage.ru_stime)
    if status != 0:
        sys.exit("filter_read_bench: failed: " + " ".join(cmd))
print(f"{wall:.3f} {cpu:.3f}")
PYEOF
}

printf '%-4s %-22s %9s %9s\n' "" command wall cpu
for ext in pam pcx gif; do
    read -r ow oc < <(best "$P" open big.$ext open.pam)
    read -r fw fc < <(best "$P" filter Twirl big.$ext kept.pam --rect 0,0,1,1 --keep-mode --no-dialog)
    read -r rw rc < <(best "$P" filter Twirl big.$ext rgb.pam --rect 0,0,1,1 --no-dialog)
    cmp -s <(tail -c +2 open.pam) <(tail -c +2 kept.pam) ||
        { echo "filter_read_bench: open and filter read $ext differently" >&2; exit 1; }
    printf '%-4s %-22s %8ss %8ss\n' "$ext" open "$ow" "$oc" "" "filter --keep-mode" "$fw" "$fc" \
        "" "filter (indexed as RGB)" "$rw" "$rc"
done
