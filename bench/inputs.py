#!/usr/bin/python3
"""Inputs shared by the whole-process benchmarks, made the same way every time.

    /usr/bin/python3 bench/inputs.py NAME OUT [OUT2]

NAME is one of:
  drawing-big      OUT.vf and OUT2 (its body for the peer): 250 000 filled curved
                   paths and 50 000 strokes on a 1000 x 1000 point page (28 MB)
  drawing-mix      40 000 larger filled paths (10 to 120 points) and 200 000
                   strokes of 2 to 5 segments in varied widths, joins, caps and
                   dashes (20 MB)
  text-small       100 000 one-run text objects of four words, sizes 8 to 14
  text-large       10 000 one-run text objects of twelve words, sizes 18 to 48
  plasma-4096      a 4096 x 4096 photo-like RGB PPM (fractal plasma, enlarged)
  photo-4096x3072  a 4096 x 3072 RGB PPM: plasma blended with a rose, lit by a
                   gradient (smooth areas, edges and texture)

The drawings' bodies (OUT2) are shown by Ghostscript behind the test procset:

    /usr/bin/python3 bench/inputs.py peer-ps BODY OUT.ps

writes the procset (plugins/Parser/test/peer/procset.ps), BODY and showpage.
"""
import os
import random
import subprocess
import sys

CONVERT = "/usr/bin/convert"
HEADER = ("%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n"
          "%%BoundingBox: 0 0 1000 1000\n%%EndComments\n%%EndSetup\n")


def _write_drawing(out, body_out, lines):
    text = "\n".join(lines) + "\n"
    with open(out, "w") as f:
        f.write(HEADER + text)
    with open(body_out, "w") as f:
        f.write(text)


def _blob(x, y, s):
    """A closed curved shape s wide, filled."""
    return "%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c f" % (
        x, y, x + s * .4, y + s, x + s * .8, y + s, x + s, y, x + s * .6, y - s * .3, x + s * .3, y - s * .3, x, y)


def drawing_paths(out, body_out):
    r = random.Random(7)
    body = ["0 G 0.5 w"]
    for i in range(250000):
        x, y = r.uniform(0, 980), r.uniform(0, 980)
        if i % 50 == 0:
            body.append("%.3f %.3f %.3f %.3f k" % (r.random(), r.random(), r.random(), r.random() * 0.3))
        body.append(_blob(x, y, 20))
        if i % 5 == 0:
            body.append("%.2f %.2f m %.2f %.2f l %.2f %.2f l S" % (x, y, x + 15, y + 9, x + 3, y + 18))
    _write_drawing(out, body_out, body)


def drawing_mix(out, body_out):
    r = random.Random(8)
    body = ["0 G 1 w"]
    for i in range(200000):
        x, y = r.uniform(0, 980), r.uniform(0, 980)
        if i % 40 == 0:
            body.append("%.3f %.3f %.3f %.3f K" % (r.random(), r.random(), r.random(), r.random() * 0.4))
            body.append("%.2f w %d j %d J" % (r.uniform(0.2, 4), r.randrange(3), r.randrange(3)))
            body.append("[%.1f %.1f] 0 d" % (r.uniform(1, 6), r.uniform(1, 4)) if r.random() < 0.3 else "[] 0 d")
        if i % 5 == 0:
            s = r.uniform(10, 120)
            body.append("%.3f %.3f %.3f %.3f k" % (r.random(), r.random(), r.random(), r.random() * 0.3))
            body.append(_blob(x, y, s))
        pts = " ".join("%.2f %.2f l" % (x + r.uniform(-30, 30), y + r.uniform(-30, 30))
                       for _ in range(r.randrange(2, 6)))
        body.append("%.2f %.2f m %s S" % (x, y, pts))
    _write_drawing(out, body_out, body)


def text_drawing(out, body_out, count, per, size0, sizes, seed):
    words = ("vector text run glyph width page font line quick brown fox jumps over lazy dog "
             "replay record matrix script").split()
    faces = ["_Times-Roman", "_Helvetica", "_Courier", "_Palatino-Roman"]
    r = random.Random(seed)
    body = []
    step = max(1, count // 100)
    for i in range(count):
        x, y = r.uniform(0, 900), r.uniform(0, 990)
        face, size = faces[(i // step) % 4], size0 + (i // step) % sizes
        body.append("0 To 1 0 0 1 %.2f %.2f 0 Tp TP /%s %d Tf" % (x, y, face, size))
        body.append("(%s) Tx TO" % " ".join(r.choice(words) for _ in range(per)))
    _write_drawing(out, body_out, ["0 g"] + body)


def peer_ps(body, out, procset):
    """The Ghostscript side of a drawing: the procset, the body, showpage."""
    with open(out, "w") as f:
        f.write("%!PS-Zelto-3.0\n")
        with open(procset) as p:
            f.write(p.read())
        with open(body) as b:
            f.write(b.read())
        f.write("showpage\n")


def plasma_4096(out):
    subprocess.run([CONVERT, "-seed", "7", "-size", "1024x1024", "plasma:fractal", "-resize", "4096x4096!",
                    "-depth", "8", out], check=True)


def photo_4096x3072(out):
    subprocess.run([CONVERT, "-seed", "7", "-size", "1024x768", "plasma:fractal", "-blur", "0x1",
                    "(", "rose:", "-resize", "1024x768!", ")", "-compose", "blend", "-define", "compose:args=40",
                    "-composite", "-resize", "4096x3072!", "(", "-size", "4096x3072", "gradient:navy-orange", ")",
                    "-compose", "softlight", "-composite", "-depth", "8", out], check=True)


MAKERS = {
    "drawing-big": drawing_paths,
    "drawing-mix": drawing_mix,
    "text-small": lambda out, body: text_drawing(out, body, 100000, 4, 8, 7, 11),
    "text-large": lambda out, body: text_drawing(out, body, 10000, 12, 18, 31, 12),
    "plasma-4096": plasma_4096,
    "photo-4096x3072": photo_4096x3072,
}


def make(name, *outs):
    if name not in MAKERS:
        sys.exit("inputs.py: no input named %r (one of %s)" % (name, ", ".join(sorted(MAKERS))))
    MAKERS[name](*outs)


PROCSET = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "plugins/Parser/test/peer/procset.ps")

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if sys.argv[1] == "peer-ps" and len(sys.argv) == 4:
        peer_ps(sys.argv[2], sys.argv[3], PROCSET)
    else:
        make(sys.argv[1], *sys.argv[2:])
    for path in sys.argv[2:]:
        if not os.path.exists(path):
            sys.exit("inputs.py: %s was not written" % path)
