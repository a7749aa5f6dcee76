#!/usr/bin/env bash
# Region edit through plughost against ImageMagick and GDAL, whole
# processes, in the same run:
#  1. acquire of the first cell of the 3 x 3 grid of an 8192 x 8192 RGB TIFF
#     (plughost acquire regionedit ... "click 7; key f; ok") against
#     convert -crop and gdal_translate -srcwin of the same rectangle;
#  2. export of that cell, and of the centre cell, back in place against
#     convert -composite (which writes the whole image anew);
#  3. a 512 x 512 rectangle above 4 GiB of a 4.6 GB native file (sparse):
#     the bytes the process read and wrote (/proc/PID/io rchar and wchar,
#     read before the process is reaped), against the rectangle's bytes.
# Prints the median of RUNS runs (default 5) and the ratios, of wall time and,
# for the acquire, of CPU time (user + system, steadier on a shared machine).
#
#   bench/regionedit_module_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is a Release tree holding bin/plughost and plugins/regionedit.so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/regionedit_module_bench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
plughost=$(realpath "$build/bin/plughost")
for tool in convert gdal_translate; do
  command -v "$tool" >/dev/null || { echo "regionedit_module_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/regionmodbench-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" PLUGHOST_PLUGINS=$(realpath "$build/plugins")
writer=$(realpath plugins/Acquire_Export/regionedit/formats/test/region_fixtures.py)

/usr/bin/python3 - "$work" "$writer" "$plughost" "$runs" <<'PY'
import json, os, resource, shutil, statistics, subprocess, sys, time

work, writer, plughost, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
os.chdir(work)

def write(layout):
    path = os.path.join(work, layout["name"])
    layout = dict(layout, path=path)
    with open(path + ".json", "w") as f:
        json.dump(layout, f)
    subprocess.run(["/usr/bin/python3", writer, "write", path + ".json"], check=True)
    return path

def run(command):
    """Seconds, and rchar / wchar of the whole process (and its CPU seconds, user + system, as "cpu")."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    elapsed = time.perf_counter() - start
    io = {}
    with open("/proc/%d/io" % proc.pid) as f:
        for line in f:
            k, v = line.split(":")
            io[k] = int(v)
    err = proc.stderr.read().decode()
    if proc.wait():
        sys.exit("failed: %s\n%s" % (" ".join(command), err))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    io["cpu"] = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return elapsed, io

def timed(command, before=None):
    times, cpus = [], []
    for _ in range(runs):
        if before:
            before()
        t, io = run(command)
        times.append(t)
        cpus.append(io["cpu"])
    io["cpu"] = statistics.median(cpus)
    return statistics.median(times), io

print("writing the fixtures ...", flush=True)
big = write({"name": "big.tif", "format": "tiff", "rows": 8192, "cols": 8192, "channels": 3, "photometric": 2,
             "rps": 16})
pristine = big + ".pristine"
shutil.copyfile(big, pristine)

acquire = [plughost, "acquire", "regionedit", "cell.pam", "--do", "file %s; click 7; key f; ok" % big]
ours, io = timed(acquire)
size = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(writer)),
                       "../../test/region_roundtrip.py"), "tag", "cell.pam"], capture_output=True, text=True).stdout.split()
top, left, bottom, right = map(int, size[:4])
w, h = right - left, bottom - top
crop = "%dx%d+%d+%d" % (w, h, left, top)
convert, convert_io = timed(["convert", "-limit", "thread", "1", big, "-crop", crop, "cell.ppm"])
gdal, _ = timed(["gdal_translate", "-q", "-srcwin", str(left), str(top), str(w), str(h), big, "gdal.tif"])
print("acquire of the first 3 x 3 cell (%d x %d) of an 8192 x 8192 RGB TIFF" % (w, h))
print("  plughost acquire  %8.1f ms   rchar %d, wchar %d" % (ours * 1000, io["rchar"], io["wchar"]))
print("  convert -crop     %8.1f ms   convert / ours = %.1f" % (convert * 1000, convert / ours))
print("  gdal_translate    %8.1f ms   gdal / ours = %.1f" % (gdal * 1000, gdal / ours))
print("  CPU (user + system, median): plughost %.1f ms, convert %.1f ms, convert / ours = %.1f" %
      (io["cpu"] * 1000, convert_io["cpu"] * 1000, convert_io["cpu"] / io["cpu"]))

def export_back(name, what):
    """The acquired cell NAME.pam, negated, exported back in place, against convert -composite."""
    top, left, bottom, right = map(int, subprocess.run(
        ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(writer)), "../../test/region_roundtrip.py"),
         "tag", name + ".pam"], capture_output=True, text=True).stdout.split()[:4])
    w, h = right - left, bottom - top
    subprocess.run(["convert", name + ".pam", "-negate", name + ".pam"], check=True)
    subprocess.run(["convert", name + ".pam", name + ".ppm"], check=True)
    ours, io = timed([plughost, "export", "regionedit", name + ".pam"])
    composite, composite_io = timed(["convert", "-limit", "thread", "1", pristine, name + ".ppm", "-geometry",
                                     "+%d+%d" % (left, top), "-composite", "out.tif"])
    print("export of %s (%d x %d at %d,%d) back in place" % (what, w, h, left, top))
    print("  plughost export   %8.1f ms   rchar %d, wchar %d (the rectangle: %d bytes)" %
          (ours * 1000, io["rchar"], io["wchar"], w * h * 3))
    print("  convert -composite %7.1f ms   convert / ours = %.1f" % (composite * 1000, composite / ours))
    print("  CPU (user + system, median): plughost %.1f ms, convert %.1f ms, convert / ours = %.1f" %
          (io["cpu"] * 1000, composite_io["cpu"] * 1000, composite_io["cpu"] / io["cpu"]))

export_back("cell", "the first cell")
# The centre cell: rows and columns away from the file's start (with fresh
# settings: the dialog remembers the last acquire's).
subprocess.run([plughost, "acquire", "regionedit", "centre.pam", "--do",
                "file %s; click 7; key f; key n; key n; key n; key n; ok" % big], check=True,
               stdout=subprocess.DEVNULL, env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "centre-config")))
export_back("centre", "the centre cell")

os.remove(big)
os.remove(pristine)
huge = write({"name": "huge.lg2", "format": "native", "rows": 25600, "cols": 25600, "channels": 7, "mode": 4,
              "sparse": True, "marker_rows": [19200, 19711]})
# 64 file pixels to a preview pixel: preview (200, 300) to (208, 308) is the
# 512 x 512 rectangle at column 12800, row 19200; the seventh channel's rows
# lie above 4 GiB.
steps = "file %s; drag 212,312 220,320; ok" % huge
_, io = run([plughost, "acquire", "regionedit", "part.pam", "--do", steps])
rect = 512 * 512 * 7
pam = os.path.getsize("part.pam")
print("a 512 x 512 rectangle above 4 GiB of a 4.6 GB native file (7 channels: %d bytes)" % rect)
print("  acquire: rchar %d, wchar %d (the PAM and its companion: %d bytes)" %
      (io["rchar"], io["wchar"], pam + os.path.getsize("._part.pam")))
_, io = run([plughost, "export", "regionedit", "part.pam"])
print("  export:  rchar %d (the PAM: %d), wchar %d" % (io["rchar"], pam, io["wchar"]))
PY
