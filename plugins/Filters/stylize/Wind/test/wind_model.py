#!/usr/bin/python3
"""Wind against a pixel-exact model of its three methods in both directions.

Each row of the target is streaked on its own, left to right through the
rows, w draws of the host's Random a row (w the target's width); the model
below follows the streak rules one by one and is compared byte for byte
with seeded runs of 'plughost filter Wind' on small grey and RGB images
with bright and dark runs, on a rectangle and through a masked band.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.environ['LG_TESTSUPPORT'])
from oracle_lib import Run, Toolbox  # noqa: E402

BLAST = 10  # most copies a blast makes


def bright(row, j):
    return int(row[j].sum()) & 0xFFFF


def mix(row, to, frm):
    row[to] = (row[to].astype(int) + row[frm].astype(int)) >> 1


def lwind(row, w, rnd):
    j = (rnd.random() & 0xFFFF) % w
    # Pixel 0 has no left neighbour to blow into; the last pixel none to
    # its right to blow from (the host's row ends there).
    if j == 0 or j >= w - 1:
        return
    c = bright(row, j + 1)
    while j >= 1:
        s = bright(row, j)
        if s >= c:
            return
        mix(row, j, j + 1)
        c = ((c + s) >> 1) & 0xFFFF
        j -= 1


def rwind(row, w, rnd):
    j = abs(rnd.random()) % w
    while j < w - 1 and bright(row, j + 1) < bright(row, j):
        mix(row, j + 1, j)
        j += 1


def lblast(row, w, rnd):
    j = abs(rnd.random()) % w
    copies = 0
    while j > 0 and copies < BLAST and bright(row, j - 1) < bright(row, j):
        row[j - 1] = row[j]
        j -= 1
        copies += 1


def rblast(row, w, rnd):
    j = abs(rnd.random()) % w
    copies = 0
    while j < w - 1 and copies < BLAST and bright(row, j + 1) < bright(row, j):
        row[j + 1] = row[j]
        j += 1
        copies += 1


def lsmear(row, w, rnd):
    j = abs(rnd.random()) % w
    while j < w - 1 and not bright(row, j + 1) < bright(row, j):
        row[[j, j + 1]] = row[[j + 1, j]]
        j += 1


def rsmear(row, w, rnd):
    j = abs(rnd.random()) % w - 1
    while j >= 0 and not bright(row, j) < bright(row, j + 1):
        row[[j, j + 1]] = row[[j + 1, j]]
        j -= 1


ROUTINES = {('wind', 'left'): lwind, ('wind', 'right'): rwind,
            ('blast', 'left'): lblast, ('blast', 'right'): rblast,
            ('stagger', 'left'): lsmear, ('stagger', 'right'): rsmear}


def model(img, method, direction, seed, rect=None, mask=None):
    """The expected image: the routine over every row of the target (the
    rectangle, the mask's bounds or the whole image); with a mask of 0 and
    255 the unselected pixels keep their input."""
    out = img.copy()
    h, w = img.shape[:2]
    if mask is not None:
        ys, xs = np.nonzero(mask)
        rect = (ys.min(), xs.min(), ys.max() + 1, xs.max() + 1)
    top, left, bottom, right = rect or (0, 0, h, w)
    rnd, routine, width = Toolbox(seed), ROUTINES[method, direction], right - left
    for y in range(top, bottom):
        row = out[y, left:right].astype(np.int32)
        for _ in range(width):
            routine(row, width, rnd)
        out[y, left:right] = row
    if mask is not None:
        out = np.where(mask[:, :, None] > 0, out, img)
    return out


def runs(h, w, planes, rng):
    """Rows of bright and dark runs of random lengths, a ramp, and noise."""
    img = np.zeros((h, w, planes), dtype=np.uint8)
    for y in range(h):
        x = 0
        while x < w:
            n = int(rng.integers(1, 25))
            if rng.random() < 0.3:
                img[y, x:x + n] = rng.integers(0, 256, (min(n, w - x), planes))
            else:
                img[y, x:x + n] = rng.integers(0, 256, planes) if rng.random() < 0.5 else (
                    rng.integers(200, 256) if rng.random() < 0.5 else rng.integers(0, 40))
            x += n
    return img


def main():
    run = Run()
    rng = np.random.default_rng(55)
    cases = []
    for w, h, planes in ((40, 3, 1), (123, 4, 3), (300, 3, 1), (64, 5, 3)):
        cases.append(('%dx%dx%d' % (w, h, planes), runs(h, w, planes, rng), None, None))
    dot = np.zeros((2, 50, 3), dtype=np.uint8)
    dot[:, 25] = 255
    cases.append(('a bright dot on black', dot, None, None))
    cases.append(('a rectangle', runs(6, 90, 3, rng), (1, 13, 5, 71), None))
    band = np.zeros((8, 120), dtype=np.uint8)
    for y in range(8):
        band[y, 20 + 3 * y:70 + 2 * y] = 255
    cases.append(('a masked band', runs(8, 120, 1, rng), None, band))
    seed = 1000
    for name, img, rect, mask in cases:
        for (method, direction) in ROUTINES:
            seed += 7919
            opts = ['--set', 'method=' + method, '--set', 'direction=' + direction, '--seed', seed]
            if rect:
                opts += ['--rect', '%d,%d,%d,%d' % rect]
            got = run.filter('Wind', img, *opts, mask=mask)
            run.check('%s, %s to the %s, seed %d' % (name, method, direction, seed), got,
                      model(img, method, direction, seed, rect, mask))
    run.finish()


main()
