#!/usr/bin/env bash
# Region edit's format layer against GDAL and libvips, whole processes:
#  1. a 512 x 512 window above 4 GiB of a 4.5 GB TIFF (30000 x 30000, 5
#     samples, 2000 rows per strip, sparse but for the strip holding the
#     window), cold (the file's pages dropped first) and warm;
#  2. the Put of that window (its bytes written back in place);
#  3. a 4096 x 4096 window from the middle of an 8192 x 8192 RGB TIFF with
#     one row per strip, warm.
# Prints the median of RUNS runs (default 5) of each, the ratios, and the
# bytes the layer read and wrote.
#
#   bench/regionedit_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is a Release tree with -DLG_BENCH=ON holding bin/region_window.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/regionedit_bench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
program=$(realpath "$build/bin/region_window")
for tool in gdal_translate vips; do
  command -v "$tool" >/dev/null || { echo "regionedit_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/regionbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export RIDEDU_DATA_HOME="$work/data"
mkdir -p "$RIDEDU_DATA_HOME"
writer=plugins/Acquire_Export/regionedit/formats/test/region_fixtures.py

/usr/bin/python3 - "$work" "$writer" "$program" "$runs" <<'PY'
import json, os, statistics, subprocess, sys, time

work, writer, program, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def write(layout):
    path = os.path.join(work, layout["name"])
    layout = dict(layout, path=path)
    with open(path + ".json", "w") as f:
        json.dump(layout, f)
    subprocess.run(["/usr/bin/python3", writer, "write", path + ".json"], check=True)
    return path

def drop(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)

def timed(command, cold=None):
    times, err = [], ""
    for _ in range(runs):
        if cold:
            drop(cold)
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - start)
        if done.returncode:
            sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
        err = done.stderr
    return statistics.median(times), err

def report(title, ours, peers):
    print(title)
    print("  %-16s %8.1f ms" % ("region_window", ours * 1000))
    for name, t in peers:
        print("  %-16s %8.1f ms   ours / peer = %.3f" % (name, t * 1000, ours / t))

print("writing the fixtures ...", flush=True)
big = write({"name": "big.tif", "format": "tiff", "rows": 30000, "cols": 30000, "channels": 5,
             "photometric": 5, "rps": 2000, "sparse": True, "marker_rows": list(range(28000, 30000))})
rgb = write({"name": "rgb.tif", "format": "tiff", "rows": 8192, "cols": 8192, "channels": 3,
             "photometric": 2, "rps": 1})
# Rows 28400 to 28911 cross 2^32 (at row 28633).
x, y, w = "20000", "28400", "512"
for label, cold in (("cold", big), ("warm", None)):
    ours, io = timed([program, "get", big, x, y, w, w, os.path.join(work, "out.pam")], cold)
    gdal, _ = timed(["gdal_translate", "-q", "-srcwin", x, y, w, w, big, os.path.join(work, "gdal.tif")], cold)
    vips, _ = timed(["vips", "crop", big, os.path.join(work, "vips.v"), x, y, w, w], cold)
    report("512 x 512 above 4 GiB of the 4.5 GB TIFF, %s" % label, ours, [("gdal_translate", gdal), ("vips crop", vips)])
    print("  layer bytes: " + io.strip())
get_warm = ours
put, io = timed([program, "put", big, x, y, w, w])
print("Put of that window, warm")
print("  %-16s %8.1f ms   put / get = %.2f" % ("region_window", put * 1000, put / get_warm))
print("  layer bytes: " + io.strip())

x, y, w = "2048", "2048", "4096"
ours, io = timed([program, "get", rgb, x, y, w, w, os.path.join(work, "out.pam")])
gdal, _ = timed(["gdal_translate", "-q", "-srcwin", x, y, w, w, rgb, os.path.join(work, "gdal.tif")])
vips, _ = timed(["vips", "crop", rgb, os.path.join(work, "vips.v"), x, y, w, w])
report("4096 x 4096 from the middle of an 8192 x 8192 RGB TIFF (a row per strip), warm", ours,
       [("gdal_translate", gdal), ("vips crop", vips)])
print("  layer bytes: " + io.strip())
PY
