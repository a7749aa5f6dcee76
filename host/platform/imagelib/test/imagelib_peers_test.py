#!/usr/bin/python3
"""SGI files written by netpbm (pnmtosgi -rle, -verbatim), ImageMagick (RLE
with alpha, 16-bit verbatim), PIL and a small writer here (grey with alpha,
z = 2), read through the image library (imagelib_dump) and compared channel
by channel with sgitopnm -channel N (16-bit files through pnmdepth 255) and
with PIL.

usage: imagelib_peers_test.py IMAGELIB_DUMP
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

DUMP = sys.argv[1]
CONVERT = "/usr/bin/convert"
for tool in ("pnmtosgi", "sgitopnm", "pnmdepth", CONVERT):
    if not shutil.which(tool):
        print(f"skipped: {tool} is missing")
        sys.exit(77)

W, H = 61, 37
work = tempfile.mkdtemp(prefix="imagelib-peers-")
failures = []
passes = []


def path(name):
    return os.path.join(work, name)


def run(*args, stdin=None):
    return subprocess.run(args, check=True, capture_output=True, stdin=stdin).stdout


def parse_pnm(data):
    """Samples of a binary PGM/PPM as an array (rows, columns[, 3])."""
    fields, i = [], 2
    magic = data[:2]
    while len(fields) < 3:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(int(data[i:j]))
        i = j
    i += 1
    w, h, maxval = fields
    c = 3 if magic == b"P6" else 1
    dtype = ">u2" if maxval > 255 else "u1"
    a = np.frombuffer(data[i:], dtype=dtype, count=w * h * c).reshape(h, w, c)
    return a.astype(np.int64)


def dump(sgi):
    out = subprocess.run([DUMP, sgi], capture_output=True)
    if out.returncode != 0:
        raise RuntimeError(f"imagelib_dump {sgi}: exit {out.returncode}")
    head, _, body = out.stdout.partition(b"\n")
    w, h, c, model = map(int, head.split())
    return np.frombuffer(body, dtype="u1").reshape(h, w, c).astype(np.int64), model


def peer_channel(sgi, n, sixteen):
    pgm = run("sgitopnm", "-channel", str(n), sgi)
    if sixteen:
        pgm = subprocess.run(["pnmdepth", "255"], input=pgm, capture_output=True, check=True).stdout
    return parse_pnm(pgm)[:, :, 0]


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (f": {detail}" if detail and not ok else ""))
    (passes if ok else failures).append(name)


# Source pictures: smooth ramps with noise, so runs and literals both occur.
rng = np.random.default_rng(5)
yy, xx = np.mgrid[0:H, 0:W]
rgb = np.stack([(xx * 4) % 256, (yy * 7) % 256, (xx * yy) % 256], axis=2).astype(np.uint8)
rgb[rng.random((H, W)) < 0.2] = 200
alpha = ((xx + yy) * 5 % 256).astype(np.uint8)
grey = rgb[:, :, 0]
Image.fromarray(rgb).save(path("rgb.ppm"))
Image.fromarray(grey).save(path("grey.pgm"))
Image.fromarray(np.dstack([rgb, alpha])).save(path("rgba.png"))


def write_grey_alpha(p, g, a):
    """A verbatim file of two channels (grey, alpha), bottom row first."""
    head = struct.pack(">HBBHHHHii", 474, 0, 1, 3, W, H, 2, 0, 255).ljust(512, b"\0")
    with open(p, "wb") as f:
        f.write(head + g[::-1].tobytes() + a[::-1].tobytes())


write_grey_alpha(path("ga.sgi"), grey, alpha)
with open(path("grey-rle.sgi"), "wb") as f:
    f.write(run("pnmtosgi", "-rle", path("grey.pgm")))
with open(path("grey-verbatim.sgi"), "wb") as f:
    f.write(run("pnmtosgi", "-verbatim", path("grey.pgm")))
with open(path("rgb-rle.sgi"), "wb") as f:
    f.write(run("pnmtosgi", "-rle", path("rgb.ppm")))
with open(path("rgb-verbatim.sgi"), "wb") as f:
    f.write(run("pnmtosgi", "-verbatim", path("rgb.ppm")))
run(CONVERT, path("rgba.png"), "-compress", "RLE", path("rgba-rle-im.sgi"))
run(CONVERT, path("rgb.ppm"), "-depth", "16", "-compress", "None", path("rgb16-im.sgi"))
Image.fromarray(rgb).save(path("rgb-pil.sgi"))
Image.fromarray(grey).save(path("grey-pil.sgi"))

# file, stored channels, 16-bit, expected model, what PIL gives
cases = [
    ("grey-rle.sgi", 1, False, 1),
    ("grey-verbatim.sgi", 1, False, 1),
    ("rgb-rle.sgi", 3, False, 3),
    ("rgb-verbatim.sgi", 3, False, 3),
    ("rgba-rle-im.sgi", 4, False, 5),
    ("rgb16-im.sgi", 3, True, 3),
    ("rgb-pil.sgi", 3, False, 3),
    ("grey-pil.sgi", 1, False, 1),
    ("ga.sgi", 2, False, 5),
]
for name, z, sixteen, model in cases:
    sgi = path(name)
    try:
        ours, got_model = dump(sgi)
    except RuntimeError as e:
        check(name, False, str(e))
        continue
    check(f"{name}: colour model {model}", got_model == model, f"got {got_model}")
    # The layer's channel k comes from stored channel k; two channels show the
    # grey as red, green and blue and the alpha fourth.
    sources = [0, 0, 0, 1] if z == 2 else list(range(z))
    same = True
    for k, n in enumerate(sources):
        peer = peer_channel(sgi, n, sixteen)
        if not np.array_equal(ours[:, :, k], peer):
            same = False
            check(f"{name}: channel {k} equals sgitopnm -channel {n}", False,
                  f"{int((ours[:, :, k] != peer).sum())} samples differ")
    if same:
        check(f"{name}: every channel equals sgitopnm's", True)
    # PIL reads neither 16-bit files into 8 bits nor grey with alpha.
    if not sixteen and z != 2:
        im = Image.open(sgi)
        pil = np.asarray(im).astype(np.int64)
        if pil.ndim == 2:
            pil = pil[:, :, None]
        check(f"{name}: equals PIL ({im.mode})", np.array_equal(ours, pil))

# The source pixels themselves, where the writer keeps them exactly.
check("rgb-rle.sgi holds the source", np.array_equal(dump(path("rgb-rle.sgi"))[0], rgb))
check("rgba-rle-im.sgi keeps the alpha", np.array_equal(dump(path("rgba-rle-im.sgi"))[0][:, :, 3], alpha))
check("ga.sgi keeps the alpha", np.array_equal(dump(path("ga.sgi"))[0][:, :, 3], alpha))

shutil.rmtree(work)
print(f"{len(passes)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
