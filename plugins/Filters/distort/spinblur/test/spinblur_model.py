#!/usr/bin/python3
"""Spin and zoom blur against a pixel-exact model of the run.

The model builds the tables as the blur's description gives them (the
weight tables in 32nds, the radius jitter from the minimal standard
generator started at 666, the spin table spanning the amount in degrees
with its sign, the zoom table spreading the scale by amount/400 either
way, the sample counts by radius and quality) and averages the bilinear
samples of every pixel, float products in single precision. It is compared
byte for byte with 'plughost filter spinblur' on a single bright dot on
black (which pixels light, and how much) and on a textured image, spin
and zoom, every quality, through a rectangle and a mask.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.environ['LG_TESTSUPPORT'])
from oracle_lib import Run  # noqa: E402

f32 = np.float32
HYPOT = [int(round(16384 * math.sqrt(1 + (k / 256) ** 2))) for k in range(257)]


def hypot(a, b):
    a, b = abs(a), abs(b)
    lo, hi = min(a, b), max(a, b)
    return 0 if hi == 0 else (hi * HYPOT[lo * 256 // hi]) >> 14


def my_random(x):
    x = 16807 * (x % 127773) - 2836 * (x // 127773)
    return x + 2147483647 if x < 0 else x


def fixmul(a, b):
    return (a * b + 0x8000) >> 16


def model(img, amount, method, quality, ch, cv, mask=None):
    h, w, planes = img.shape
    src = img.astype(np.int64)
    out = img.copy()
    max_samples = (4, 16, 255)[quality]
    max_radius = hypot(4 * h, 4 * w)
    max_v, max_h = (h - 2) * 65536, (w - 2) * 65536
    centre_h = fixmul((ch << 16) // 128, max_h)
    centre_v = fixmul((cv << 16) // 128, max_v)
    ch4, cv4 = centre_h >> 14, centre_v >> 14
    low = [[((32 - i) * v + 16) >> 5 for v in range(256)] for i in range(33)]
    high = [[v - low[i][v] for v in range(256)] for i in range(33)]
    state = 666
    jitter = []
    for k in range(132):
        state = my_random(state)
        if k >= 100:
            s = state & 0xFFFF
            s = s - 65536 if s >= 32768 else s
            jitter.append(abs(s >> 11))
    if method == 0:
        step = f32(amount / -58670.8782213963)
        table = [(f32(math.sin(f32(f32(j - 512) * step))), f32(math.cos(f32(f32(j - 512) * step)))) for j in range(1025)]
    else:
        step = f32(amount / 204800.0)
        table = [f32(f32(f32(j - 512) * step) + f32(1.0)) for j in range(1025)]
    counts = []
    for j in range(max_radius):
        if method == 0:
            n = (j * amount) >> 8
        else:
            A = int(f32(table[0] - table[1024]) * f32(65536))
            n = abs(fixmul(j, A)) >> (2 if quality == 2 else 3)
        counts.append(min(max(n, 4), max_samples))
    counter = 0
    for y in range(h):
        dy4 = cv4 - 4 * y
        dyF = f32(centre_v - y * 65536)
        for x in range(w):
            if method == 0 and mask is not None and mask[y, x] == 0:
                continue
            r = hypot(ch4 - 4 * x, dy4) + jitter[counter & 31]
            n = counts[min(r, max_radius - 2)]
            stride = 1024 // n
            counter += 1
            state = my_random(state)
            phase = state & 1023
            dxF = f32(centre_h - x * 65536)
            sums = [0] * planes
            for _ in range(n):
                idx, phase = phase, (phase + stride) & 1023
                if method == 0:
                    s, c = table[idx]
                    sx = centre_h - int(f32(f32(dxF * c) - f32(dyF * s)))
                    sy = centre_v - int(f32(f32(dxF * s) + f32(dyF * c)))
                else:
                    z = table[idx]
                    sx = centre_h - int(f32(dxF * z))
                    sy = centre_v - int(f32(dyF * z))
                sx, sy = min(max(sx, 0), max_h), min(max(sy, 0), max_v)
                row, col, fx, fy = sy >> 16, sx >> 16, (sx >> 11) & 31, (sy >> 11) & 31
                for p in range(planes):
                    top = low[fx][src[row, col, p]] + high[fx][src[row, col + 1, p]]
                    bottom = low[fx][src[row + 1, col, p]] + high[fx][src[row + 1, col + 1, p]]
                    sums[p] += low[fy][top] + high[fy][bottom]
            for p in range(planes):
                out[y, x, p] = 255 if sums[p] > 255 * n else (sums[p] >> 4 if n == 16 else sums[p] // n)
    return out


def main():
    run = Run()
    rng = np.random.default_rng(210)
    dot = np.zeros((33, 41, 1), dtype=np.uint8)
    dot[6, 30] = 255  # 10.5 px right of and 9.5 px above the centre (19.5, 15.5)
    yy, xx = np.mgrid[0:30, 0:36]
    texture = np.stack([(xx * 7 + yy * 3) % 256, (xx * yy) % 251, rng.integers(0, 256, (30, 36))], axis=2).astype(np.uint8)
    band = np.zeros((30, 36), dtype=np.uint8)
    band[8:20, 4:30] = 255
    band[12:15, 10:20] = 0
    cases = [
        # name, image, amount, method, quality, centre h, centre v, mask
        ('spin, a dot, good', dot, 10, 0, 1, 64, 64, None),
        ('spin, a dot, wide arc, best', dot, 60, 0, 2, 64, 64, None),
        ('spin, a dot, draft', dot, 30, 0, 0, 64, 64, None),
        ('zoom, a dot, good', dot, 40, 1, 1, 64, 64, None),
        ('zoom, a dot, best', dot, 80, 1, 2, 64, 64, None),
        ('spin, texture, off-centre', texture, 25, 0, 1, 20, 100, None),
        ('zoom, texture, off-centre', texture, 100, 1, 1, 127, 0, None),
        ('spin through a mask', texture, 15, 0, 1, 64, 64, band),
        ('zoom through a mask', texture, 15, 1, 1, 64, 64, band),
    ]
    for name, img, amount, method, quality, ch, cv, mask in cases:
        got = run.filter('spinblur', img, '--set', 'amount=%d' % amount, '--set',
                         'method=' + ('spin', 'zoom')[method], '--set', 'quality=' + ('draft', 'good', 'best')[quality],
                         '--set', 'centreH=%d' % ch, '--set', 'centreV=%d' % cv, mask=mask)
        want = model(img, amount, method, quality, ch, cv)
        if mask is not None:
            # The target is the mask's bounds; spin leaves unselected pixels
            # alone, and the host keeps the input wherever the mask is 0.
            ys, xs = np.nonzero(mask)
            t, l, b, r = ys.min(), xs.min(), ys.max() + 1, xs.max() + 1
            inner = model(img[t:b, l:r], amount, method, quality, ch, cv, mask[t:b, l:r] if method == 0 else None)
            want = img.copy()
            want[t:b, l:r] = np.where(mask[t:b, l:r, None] > 0, inner, img[t:b, l:r])
        run.check(name, got, want)

    # Hand-computed: the centre box point (64, 64) is (64/128 x 39, 64/128 x
    # 31) = (19.5, 15.5) pixels; the dot lies 10.5 right and 9.5 above it, at
    # radius 14.16 and -42.1 degrees. A 10-degree spin spreads it along that
    # circle over 0.1745 x 14.16 = 2.5 pixels: every lit pixel lies within a
    # pixel of the circle and within 5 degrees (plus a pixel's 4) of the dot.
    got = run.filter('spinblur', dot, '--set', 'amount=10', '--set', 'method=spin', '--set', 'quality=good',
                     '--set', 'centreH=64', '--set', 'centreV=64')
    lit = np.argwhere(got[:, :, 0] > 0)
    radii = np.hypot(lit[:, 1] - 19.5, lit[:, 0] - 15.5)
    angles = np.degrees(np.arctan2(lit[:, 0] - 15.5, lit[:, 1] - 19.5))
    run.expect('spin: the light of the dot stays on its circle and its arc', len(lit) > 1 and
               np.all(np.abs(radii - 14.16) < 1.0) and np.all(np.abs(angles + 42.1) <= 5 + 4.1),
               '%s %s' % (radii, angles))
    run.finish()


main()
