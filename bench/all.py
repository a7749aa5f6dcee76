#!/usr/bin/python3
"""Every module that has a speed goal, against its peer, in one run.

    /usr/bin/python3 bench/all.py BUILD_DIR [--runs N] [--only SUBSTRING] [--markdown FILE]

BUILD_DIR is a Release tree holding bin/plughost, bin/rezc and the modules
(bench/all.sh builds one). Inputs are made once in a scratch folder. Each
case runs ours and the peer alternately, N times each (default 5), every
output removed before its run (untimed), and takes the median wall time and
the median CPU time (user + system of the process and its threads). The
table gives both ratios; a case meets its goal when its wall-time ratio
does (the time a user waits, on a quiet machine).

Ratios are "peer / ours" (how many times faster we are) except where the
goal is a fraction of the peer's time ("ours / peer <= goal").
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import inputs  # noqa: E402

CONVERT = "/usr/bin/convert"
COMPARE = "/usr/bin/compare"
IM1 = [CONVERT, "-limit", "thread", "1"]
GS = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"]


class Case:
    def __init__(self, module, what, ours, peer, peer_name, goal, outputs=(), kind="faster", check=None):
        self.module, self.what = module, what
        self.ours, self.peer, self.peer_name = ours, peer, peer_name
        self.goal, self.kind = goal, kind            # kind: "faster" (peer/ours >= goal) or "time" (ours/peer <= goal)
        self.outputs = dict(zip(("ours", "peer"), outputs))  # each side's output, removed before its runs
        self.check = check                            # called once after the first runs: raises on a bad output


def run(command, stdout=None):
    """Wall seconds and CPU seconds (user + system) of one process."""
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    t0 = time.perf_counter()
    proc = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    t1 = time.perf_counter()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdout:
        out.close()
    if proc.returncode != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (proc.returncode, " ".join(command), err.decode(errors="replace")))
    return t1 - t0, usage.ru_utime + usage.ru_stime


def measure(case, runs):
    times = {"ours": ([], []), "peer": ([], [])}
    for i in range(runs):
        for side in ("ours", "peer"):
            path = case.outputs.get(side)
            if path and os.path.exists(path):
                os.unlink(path)
            command = getattr(case, side)
            stdout = None
            if isinstance(command, tuple):            # (argv, file standing for stdout)
                command, stdout = command
            wall, cpu = run(command, stdout)
            times[side][0].append(wall)
            times[side][1].append(cpu)
        if i == 0 and case.check:
            case.check()
    return {side: (statistics.median(w), statistics.median(c)) for side, (w, c) in times.items()}


def same_pixels(a, b):
    def check():
        ae = subprocess.run([COMPARE, "-metric", "AE", a, b, "null:"], capture_output=True, text=True).stderr.strip()
        if ae != "0":
            raise RuntimeError("%s and %s differ (%s pixels)" % (a, b, ae))
    return check


def all_of(*checks):
    def check():
        for c in checks:
            c()
    return check


def cases(build, w, wanted=lambda module: True):
    """The inputs, made once, and the cases over them (of the modules wanted)."""
    ph = os.path.join(build, "bin/plughost")
    j = lambda *p: os.path.join(w, *p)  # noqa: E731
    settings = j("config/plughost/settings")
    os.makedirs(settings, exist_ok=True)
    say = lambda s: print(s, file=sys.stderr, flush=True)  # noqa: E731

    say("inputs: pictures")
    inputs.plasma_4096(j("plasma.ppm"))
    inputs.photo_4096x3072(j("photo.ppm"))
    pictures = [("4096x4096 plasma", j("plasma.ppm")), ("4096x3072 photo", j("photo.ppm"))]
    out = [j("out.ppm"), j("peer.ppm")]
    copy = lambda src: IM1 + [src, j("peer.ppm")]  # noqa: E731
    result = []

    # Stylize filters against the plain copy: the defaults of each, seed 1.
    with open(os.path.join(settings, "Extrude.main.settings"), "wb") as f:
        f.write(b"\x00\x1e\x00\x1e\x00\x00\x01\x00\x00\x00")   # blocks, size 30, depth 30, random levels
    with open(os.path.join(settings, "Wind.main.settings"), "wb") as f:
        f.write(b"\x00\x08\x00\x01\x00\x01\x00\x01\x00\x01\x00\x0f")  # wind to the left
    for module, goal in (("Extrude", 1.0), ("Wind", 1.5)):
        for what, src in pictures if wanted(module) else ():
            result.append(Case(module, what, [ph, "filter", module, src, out[0], "--no-dialog", "--seed", "1"],
                               copy(src), "convert copy", goal, out))

    if wanted("Pattern Fill"):
        # Pattern fill against ImageMagick's tiling of the same texture.
        say("inputs: textures")
        subprocess.run([CONVERT, "-seed", "9", "-size", "256x256", "plasma:fractal", "-colorspace", "gray", "-depth", "8",
                        j("tex.pgm")], check=True)
        subprocess.run([CONVERT, "-seed", "3", "-size", "100x77", "plasma:fractal", "-colorspace", "gray", "-depth", "8",
                        j("tex2.pgm")], check=True)
        for tex in ("tex", "tex2"):
            subprocess.run([ph, "native", j(tex + ".pgm"), j(tex + ".8blg")], check=True, capture_output=True)
        for (what, src), tex, size in zip(pictures, ("tex", "tex2"), ("4096x4096", "4096x3072")):
            texsize = "256x256" if tex == "tex" else "100x77"
            result.append(Case("Pattern Fill", "%s texture over %s" % (texsize, what),
                               [ph, "filter", "patternfill", src, out[0], "--do", "file " + j(tex + ".8blg")],
                               IM1 + ["-size", size, "tile:" + j(tex + ".pgm"), "-type", "truecolor", out[1]],
                               "convert tile:", 8.0, out, check=same_pixels(out[0], out[1])))

    if wanted("pictload"):
        # Picture acquire from a resource fork against ImageMagick reading the picture.
        say("inputs: pictures in resource forks")
        subprocess.run([CONVERT, "-size", "2048x2048", "-seed", "5", "plasma:fractal", "-depth", "8", j("p.ppm")],
                       check=True)
        subprocess.run([CONVERT, j("photo.ppm"), "-resize", "1999x1501!", "-depth", "8", j("q.ppm")], check=True)
        for name, what in (("p", "2048x2048 plasma"), ("q", "1999x1501 photo")):
            subprocess.run([CONVERT, j(name + ".ppm"), j(name + ".pict")], check=True)
            with open(j(name + ".r"), "w") as f:
                f.write("resource 'PICT' 128\n  include \"%s\" skip 512\nend\n" % j(name + ".pict"))
            open(j(name + "fork"), "w").close()
            subprocess.run([os.path.join(build, "bin/rezc"), "--appledouble", "-o", j("._%sfork" % name), j(name + ".r")],
                           check=True)
            result.append(Case("pictload", what,
                               [ph, "acquire", "pictload", out[0], "--do", "file %s; ok" % j(name + "fork")],
                               IM1 + [j(name + ".pict"), out[1]], "convert", 4.0, out,
                               check=all_of(same_pixels(out[0], j(name + ".ppm")), same_pixels(out[1], j(name + ".ppm")))))

    if wanted("SGI RLE decode"):
        # SGI run-length files against netpbm.
        say("inputs: SGI files")
        for name, (what, src) in zip(("a", "b"), pictures):
            with open(j(name + ".sgi"), "wb") as f:
                subprocess.run(["pnmtosgi", "-rle", src], stdout=f, stderr=subprocess.DEVNULL, check=True)
            result.append(Case("SGI RLE decode", what, [ph, "open", j(name + ".sgi"), out[0]],
                               (["sgitopnm", j(name + ".sgi")], out[1]), "sgitopnm", 3.0, out,
                               check=all_of(same_pixels(out[0], src), same_pixels(out[1], src))))

    if wanted("JPEG decode"):
        # JPEG decode against libjpeg-turbo's djpeg (its SIMD code on).
        say("inputs: JPEG files")
        jpegs = (("photo 4:2:0 q75", ["-quality", "75", "-sample", "2x2"], j("photo.ppm")),
                 ("plasma 4:4:4 q90", ["-quality", "90", "-sample", "1x1"], j("plasma.ppm")))
        for i, (what, options, src) in enumerate(jpegs):
            jpg = j("j%d.jpg" % i)
            subprocess.run(["cjpeg"] + options + ["-outfile", jpg, src], check=True)
            result.append(Case("JPEG decode", what, [ph, "open", jpg, out[0]], ["djpeg", "-outfile", out[1], jpg],
                               "djpeg", 0.9, out, kind="time"))

    if wanted("Region edit export"):
        # Region edit: a cell of an 8192 x 8192 TIFF written back in place, against
        # ImageMagick compositing it into the whole picture.
        say("inputs: an 8192 x 8192 TIFF")
        writer = os.path.join(ROOT, "plugins/Acquire_Export/regionedit/formats/test/region_fixtures.py")
        tagger = os.path.join(ROOT, "plugins/Acquire_Export/regionedit/test/region_roundtrip.py")
        layout = j("big.tif.json")
        with open(layout, "w") as f:
            f.write('{"name": "big.tif", "format": "tiff", "rows": 8192, "cols": 8192, "channels": 3, '
                    '"photometric": 2, "rps": 16, "path": "%s"}' % j("big.tif"))
        subprocess.run(["/usr/bin/python3", writer, "write", layout], check=True)
        shutil.copyfile(j("big.tif"), j("pristine.tif"))
        # The first cell, and the centre one (four cells on; fresh settings, as
        # the dialog remembers the last acquire's).
        for name, keys in (("cell", ""), ("centre", "; key n; key n; key n; key n")):
            subprocess.run([ph, "acquire", "regionedit", j(name + ".pam"), "--do",
                            "file %s; click 7; key f%s; ok" % (j("big.tif"), keys)], check=True, capture_output=True,
                           env=dict(os.environ, XDG_CONFIG_HOME=j(name + "-config")))
            top, left, bottom, right = map(int, subprocess.run(["/usr/bin/python3", tagger, "tag", j(name + ".pam")],
                                                               capture_output=True, text=True,
                                                               check=True).stdout.split()[:4])
            subprocess.run([CONVERT, j(name + ".pam"), "-negate", j(name + ".pam")], check=True)
            subprocess.run([CONVERT, j(name + ".pam"), j(name + ".ppm")], check=True)
            result.append(Case("Region edit export", "%dx%d cell at +%d+%d of 8192x8192 TIFF" % (
                               right - left, bottom - top, left, top), [ph, "export", "regionedit", j(name + ".pam")],
                               IM1 + [j("pristine.tif"), j(name + ".ppm"), "-geometry", "+%d+%d" % (left, top),
                                      "-composite", j("out.tif")], "convert -composite", 10.0, (None, j("out.tif"))))

    if any(wanted(m) for m in ("Parser to PNG", "Parser text, parse", "Parser text, draw")):
        # The vector-file parser: drawings to PNG against Ghostscript, and text.
        say("inputs: drawings")
        png = [j("out.png"), j("gs.png")]
        drawings = (("drawing-big", "250k paths, 50k strokes"), ("drawing-mix", "40k paths, 200k strokes"))
        for name, what in drawings if wanted("Parser to PNG") else ():
            inputs.make(name, j(name + ".vf"), j(name + ".body"))
            inputs.peer_ps(j(name + ".body"), j(name + ".ps"), inputs.PROCSET)
            result.append(Case("Parser to PNG", what, [ph, "parse", j(name + ".vf"), png[0]],
                               GS + ["-sDEVICE=png16m", "-g1000x1000", "-dGraphicsAlphaBits=4", "-o", png[1],
                                     j(name + ".ps")], "gs png16m", 1.5, png))
        texts = any(wanted(m) for m in ("Parser text, parse", "Parser text, draw"))
        for name in ("text-small", "text-large") if texts else ():
            inputs.make(name, j(name + ".vf"), j(name + ".body"))
            inputs.peer_ps(j(name + ".body"), j(name + ".ps"), inputs.PROCSET)
            result.append(Case("Parser text, parse", name[5:], [ph, "parse", j(name + ".vf"), "--null"],
                               GS + ["-sDEVICE=nullpage", j(name + ".ps")], "gs nullpage", 1.5))
            result.append(Case("Parser text, draw", name[5:], [ph, "parse", j(name + ".vf"), png[0]],
                               GS + ["-sDEVICE=png16m", "-g1000x1000", "-o", png[1], j(name + ".ps")],
                               "gs png16m, no AA", 1.0, png))
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", help="run only the cases whose module names contain this text")
    ap.add_argument("--markdown", help="also write the table as Markdown to this file")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    for tool in ("gs", "djpeg", "cjpeg", "sgitopnm", "pnmtosgi", CONVERT, COMPARE):
        if not shutil.which(tool):
            sys.exit("all.py: %s is missing (scripts/setup.sh installs it)" % tool)
    w = tempfile.mkdtemp(prefix="bench-all-")
    os.environ.update(PLUGHOST_PLUGINS=os.path.join(build, "plugins"), XDG_CONFIG_HOME=os.path.join(w, "config"),
                      XDG_DATA_HOME=os.path.join(w, "data"))
    started = time.time()
    rows = []
    try:
        wanted = lambda module: not a.only or a.only.lower() in module.lower()  # noqa: E731
        for case in cases(build, w, wanted):
            if not wanted(case.module):
                continue
            print("%s, %s ..." % (case.module, case.what), file=sys.stderr, flush=True)
            m = measure(case, a.runs)
            (ow, oc), (pw, pc) = m["ours"], m["peer"]
            if case.kind == "faster":
                rw, rc, met, goal = pw / ow, pc / oc, pw / ow >= case.goal, ">= %.1f" % case.goal
            else:
                rw, rc, met, goal = ow / pw, oc / pc, ow / pw <= case.goal, "ours/peer <= %.2f" % case.goal
            rows.append((case.module, case.what, "%.3f s (%.3f)" % (ow, oc), case.peer_name,
                         "%.3f s (%.3f)" % (pw, pc), "%.3f (%.3f)" % (rw, rc), goal, "met" if met else "NOT MET"))
    finally:
        shutil.rmtree(w, ignore_errors=True)
    head = ("module", "input", "ours wall (CPU)", "peer", "peer wall (CPU)", "ratio wall (CPU)", "goal", "")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    load = os.getloadavg()[0]
    print("median of %d alternating runs each; load average %.1f; %d s in all" % (a.runs, load, time.time() - started))
    for r in [head] + rows:
        print("  ".join(str(v).ljust(widths[i]) for i, v in enumerate(r)).rstrip())
    if a.markdown:
        with open(a.markdown, "w") as f:
            f.write("| " + " | ".join(head[:-1]) + " | met |\n|" + " --- |" * len(head) + "\n")
            for r in rows:
                f.write("| " + " | ".join(r) + " |\n")
    return 0 if all(r[-1] == "met" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
