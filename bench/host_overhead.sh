#!/usr/bin/env bash
# The host's own cost of a filter run: a filter that does no work (the Probe
# test module copying its input: scenario 4, shift 0, 256 x 256 tiles) on a
# 4096 x 4096 RGB picture, against `cp` of the same file, alternating in the
# same run. Prints best and median wall time of RUNS (default 5) runs each,
# the ratio, and the peak resident memory of the filter run beside the
# picture's size. The filter's output must equal its input byte for byte.
# A PAM input is timed the same way (the same path serves it). PNG is left
# out: there zlib's work (tens of seconds for this picture) hides the host's.
#
#   bench/host_overhead.sh BUILD_DIR [RUNS]   (a Release build with LG_TESTS=ON:
#                                              plughost and the Probe test module)
set -euo pipefail
BUILD=$(readlink -f "${1:?usage: host_overhead.sh BUILD_DIR [RUNS]}")
RUNS=${2:-5}
P="$BUILD/bin/plughost"
[ -x "$P" ] && [ -f "$BUILD/test-plugins/Probe.so" ] ||
    { echo "need plughost and Probe in $BUILD (cmake --build $BUILD --target plughost Probe)" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export PLUGHOST_PLUGINS="$BUILD/test-plugins" XDG_CONFIG_HOME="$W/config"
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
/usr/bin/convert "$W/in.ppm" "$W/in.pam"
# Probe's settings record (76 bytes): scenario 4 (copy, edges replicated),
# 256 x 256 tiles, shift 0, preview rate 2.0; the observations zero.
mkdir -p "$XDG_CONFIG_HOME/plughost/settings"
{ printf '\x00\x04\x01\x00\x01\x00\x00\x00\x00\x02\x00\x00'; head -c 64 /dev/zero; } \
    >"$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings"

/usr/bin/python3 - "$RUNS" "$P" "$W" <<'PYEOF'
import os, statistics, subprocess, sys, time
runs, P, W = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def timed(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    t = time.perf_counter() - t0
    if status != 0:
        sys.exit("host_overhead: failed: " + " ".join(cmd) + "\n" + p.stderr.read().decode())
    return t, usage.ru_maxrss * 1024
def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()
size = os.path.getsize(f"{W}/in.ppm")
print(f"picture: 4096 x 4096 RGB, {size / 1e6:.1f} MB; load average {os.getloadavg()[0]:.1f}")
print(f"{'run':34} {'best':>8} {'median':>8} {'peak memory':>12}")
for ext in ("ppm", "pam"):
    src, out = f"{W}/in.{ext}", f"{W}/out.{ext}"
    cp, ours, rss = [], [], 0
    for _ in range(runs):
        cp.append(timed(["cp", src, f"{W}/copy.{ext}"])[0])
        t, m = timed([P, "filter", "Probe", src, out, "--no-dialog"])
        ours.append(t)
        rss = max(rss, m)
    if not same(src, out):
        sys.exit(f"host_overhead: the {ext} output differs from its input")
    print(f"{'cp ' + ext:34} {min(cp):7.3f}s {statistics.median(cp):7.3f}s")
    print(f"{'plughost filter Probe (copy) ' + ext:34} {min(ours):7.3f}s {statistics.median(ours):7.3f}s "
          f"{rss / 1e6:9.1f} MB")
    print(f"{'  ratio to cp':34} {min(ours) / min(cp):7.2f}x {statistics.median(ours) / statistics.median(cp):7.2f}x"
          f"  (memory {rss / size:.2f} x the picture)")
PYEOF
