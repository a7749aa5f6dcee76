#!/usr/bin/env bash
# Every filter, whole process, with two builds side by side: the host's
# share of each run before and after a change to it. Each filter runs on
# its defaults (--no-dialog, a fixed seed) on the same 4096 x 4096 RGB
# plasma with the plughost of BASE_BUILD and of NEW_BUILD, alternating, RUNS
# times each (default 3); the two outputs must be byte-identical. Prints the
# best wall time and the best user + system CPU time of each, and new ÷ old.
#
#   bench/host_ab.sh BASE_BUILD NEW_BUILD [RUNS] [FILTER...]
#
# Both are Release builds with plughost and the filter modules; with no
# FILTER named, every filter runs but Displace (which needs a map file);
# Pattern Fill is handed a texture made here.
set -euo pipefail
BASE=$(readlink -f "${1:?usage: host_ab.sh BASE_BUILD NEW_BUILD [RUNS] [FILTER...]}")
NEW=$(readlink -f "${2:?usage: host_ab.sh BASE_BUILD NEW_BUILD [RUNS] [FILTER...]}")
RUNS=${3:-3}
shift $(($# < 3 ? $# : 3))
for b in "$BASE" "$NEW"; do
    [ -x "$b/bin/plughost" ] || { echo "no plughost in $b" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
/usr/bin/convert -seed 7 -size 1024x1024 plasma:fractal -resize 4096x4096\! -depth 8 "$W/in.ppm"
# Pattern Fill's texture, a native document.
/usr/bin/convert -seed 9 -size 256x256 plasma:fractal -colorspace gray -depth 8 "$W/tex.pgm"
"$NEW/bin/plughost" native "$W/tex.pgm" "$W/tex.8blg"
if [ $# -eq 0 ]; then
    # Displace needs a map file of its own: left out.
    set -- Clouds Crystallize De-Interlace Extrude Mezzotint Pinch Pointillize Polar Ripple Shear Solarize \
        Spherize Tiles Twirl Wave Wind ZigZag flare halftone lightfx patternfill spinblur
fi
/usr/bin/python3 - "$BASE" "$NEW" "$RUNS" "$W" "$@" <<'PYEOF'
import os, subprocess, sys, time
base, new, runs, w = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
filters = sys.argv[5:]
def run(build, name, out):
    env = dict(os.environ, PLUGHOST_PLUGINS=f"{build}/plugins", XDG_CONFIG_HOME=f"{w}/config-{os.path.basename(build)}")
    cmd = [f"{build}/bin/plughost", "filter", name, f"{w}/in.ppm", out, "--no-dialog", "--seed", "5"]
    if name == "patternfill":
        cmd += ["--do", f"file {w}/tex.8blg"]  # it asks for its texture while it runs
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    err = p.stderr.read().decode().strip()
    return (wall, usage.ru_utime + usage.ru_stime) if status == 0 else err
print(f"picture 4096 x 4096 RGB; best of {runs}; load average {os.getloadavg()[0]:.1f}")
print(f"{'filter':14} {'old wall':>9} {'new wall':>9} {'new/old':>8}   {'old CPU':>8} {'new CPU':>8} {'new/old':>8}  output")
for name in filters:
    res = {"old": [], "new": []}
    failed = None
    for _ in range(runs):
        for tag, build in (("old", base), ("new", new)):
            r = run(build, name, f"{w}/{tag}.ppm")
            if isinstance(r, str):
                failed = f"{tag} failed: {r.splitlines()[-1] if r else '?'}"
                break
            res[tag].append(r)
        if failed:
            break
    if failed:
        print(f"{name:14} {failed}")
        continue
    with open(f"{w}/old.ppm", "rb") as a, open(f"{w}/new.ppm", "rb") as b:
        same = "same" if a.read() == b.read() else "DIFFERENT"
    ow, oc = min(x[0] for x in res["old"]), min(x[1] for x in res["old"])
    nw, nc = min(x[0] for x in res["new"]), min(x[1] for x in res["new"])
    print(f"{name:14} {ow:8.3f}s {nw:8.3f}s {nw / ow:8.2f}   {oc:7.3f}s {nc:7.3f}s {nc / oc:8.2f}  {same}")
PYEOF
