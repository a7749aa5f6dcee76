#!/usr/bin/python3
"""PhotoCD packs written by ImageMagick, read through the image library
(imagelib_dump) and held against independent readings: the YCC planes of
images 1 to 3 against ImageMagick's raw reading (luma everywhere, chroma at
even rows and columns, where ImageMagick does not interpolate), image 0
against the 2 x 2 means of image 1, Base's RGB against PIL's reader
(within 3), and 4Base and 16Base of a pack extended by pcd_encode.py
against ImageMagick's raw reading (luma; but for one sample of its first
row that ImageMagick's doubling in place gets wrong) and the encoder's own
planes.

usage: imagelib_photocd_test.py IMAGELIB_DUMP PCD_ENCODE
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

DUMP, ENCODE = sys.argv[1], sys.argv[2]
CONVERT = "/usr/bin/convert"
if not os.path.exists(CONVERT):
    print(f"skipped: {CONVERT} is missing")
    sys.exit(77)
work = tempfile.mkdtemp(prefix="imagelib-photocd-")
failures, passes = [], []


def path(name):
    return os.path.join(work, name)


def dump(pack, *args):
    out = subprocess.run([DUMP, path(pack), *args], check=True, capture_output=True).stdout
    head, _, body = out.partition(b"\n")
    w, h, c, _ = map(int, head.split())
    return np.frombuffer(body, np.uint8).reshape(h, w, c).astype(int)


def raw(pack, n):
    """ImageMagick's reading of image n, its samples left as stored."""
    out = path(f"raw-{pack}-{n}.ppm")
    subprocess.run([CONVERT, f"{path(pack)}[{n}]", "-set", "colorspace", "sRGB", "-depth", "8", out], check=True,
                   capture_output=True)
    parts = open(out, "rb").read().split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][:w * h * 3], np.uint8).reshape(h, w, 3).astype(int)


def check(name, ok, detail=""):
    (passes if ok else failures).append(name)
    if not ok:
        print(f"FAIL: {name} {detail}")


# A photo-like source.
yy, xx = np.mgrid[0:512, 0:768].astype(float)
img = np.stack([128 + 90 * np.sin(xx / 61) * np.cos(yy / 47), 60 + 150 * (xx / 768) ** 1.5,
                200 - 140 * yy / 512 + 30 * np.sin((xx + yy) / 17)], axis=2)
img += np.random.default_rng(9).normal(0, 8, img.shape)
Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).save(path("src.ppm"))
subprocess.run([CONVERT, path("src.ppm"), path("x.pcd")], check=True)

info = subprocess.run([DUMP, path("x.pcd"), "--info"], check=True, capture_output=True, text=True).stdout.split()
check("ImageMagick's pack holds 4 images", info == ["4", "1", "PhotoCD"], info)

for n, (w, h) in ((1, (192, 128)), (2, (384, 256)), (3, (768, 512))):
    mine, theirs = dump("x.pcd", "--image", str(n)), raw("x.pcd", n)
    check(f"image {n} is {w} x {h}", mine.shape == (h, w, 3), mine.shape)
    check(f"image {n}: luma as ImageMagick reads it", np.array_equal(mine[:, :, 0], theirs[:, :, 0]))
    check(f"image {n}: chroma at even rows and columns", np.array_equal(mine[::2, ::2, 1:], theirs[::2, ::2, 1:]))
    check(f"image {n}: chroma replicated", np.array_equal(mine[1::2, 1::2, 1:], mine[::2, ::2, 1:]))

one, zero = dump("x.pcd", "--image", "1"), dump("x.pcd", "--image", "0")
means = (one[0::2, 0::2] + one[1::2, 0::2] + one[0::2, 1::2] + one[1::2, 1::2] + 2) >> 2
check("image 0: luma the rounded 2 x 2 means of image 1", np.array_equal(zero[:, :, 0], means[:, :, 0]))
c = one[::2, ::2, 1:]
cmeans = (c[0::2, 0::2] + c[1::2, 0::2] + c[0::2, 1::2] + c[1::2, 1::2] + 2) >> 2
check("image 0: chroma the means of image 1's", np.array_equal(zero[::2, ::2, 1:], cmeans))

rgb = dump("x.pcd", "--image", "3", "--view")
pil = np.asarray(Image.open(path("x.pcd")).convert("RGB")).astype(int)
d = np.abs(rgb - pil).max()
check("Base's RGB within 3 of PIL's", d <= 3, d)

# 4Base and 16Base: luma as ImageMagick reads it (its 6.9 reader refuses
# 16Base's chroma rows, so that pack has none), and the encoder's planes
# with chroma.
for extra, label in ((["--no-chroma"], "luma only"), ([], "with chroma")):
    subprocess.run(["/usr/bin/python3", ENCODE, path("x.pcd"), path("big.pcd"), *extra], check=True)
    info = subprocess.run([DUMP, path("big.pcd"), "--info"], check=True, capture_output=True, text=True).stdout.split()
    check(f"the extended pack ({label}) holds 6 images", info[0] == "6", info)
    for n, level, (w, h) in ((4, "4", (1536, 1024)), (5, "16", (3072, 2048))):
        mine = dump("big.pcd", "--image", str(n))
        want = np.fromfile(path(f"big.pcd.luma{level}"), np.uint8).reshape(h, w)
        check(f"image {n} ({label}): the encoder's luma", np.array_equal(mine[:, :, 0], want))
        if n == 5:
            for k, name in ((1, "c1_16"), (2, "c2_16")):
                cw = np.fromfile(path(f"big.pcd.{name}"), np.uint8).reshape(h // 2, w // 2)
                check(f"image 5 ({label}): the encoder's {name}", np.array_equal(mine[::2, ::2, k], cw))
        if n == 4 or extra:
            # ImageMagick doubles a plane in place, and the fourth sample of
            # its first row takes the second sample twice over: that sample,
            # and in 16Base what was doubled from it, are left out.
            theirs = raw("big.pcd", n)[:, :, 0]
            skip = np.zeros_like(theirs, bool)
            skip[0, 3] = True
            if n == 5:
                skip[0:2, 5:8] = True
            check(f"image {n} ({label}): luma as ImageMagick reads it",
                  np.array_equal(mine[:, :, 0][~skip], theirs[~skip]))

print(f"{len(passes)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
