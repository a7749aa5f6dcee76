#!/usr/bin/python3
"""Extrude against a model of its blocks and pyramids.

The model cuts the target into blocks aligned on its centre, draws them
band by band (the upper half from the top down, then the lower half from
the bottom up; in each band the columns from both edges toward the centre),
with each block's level (random from the run's seed, or its brightness),
its scale, projected front face or apex, face polygons and shades, and the
composite onto the rows the band may write. Polygon coverage is the exact
area of each pixel inside the polygon: pixels whose every polygon covers
them wholly or not at all must match exactly; pixels on a polygon's edge
within 1 (the rasteriser test's bound on coverage).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.environ['LG_TESTSUPPORT'])
from oracle_lib import Run  # noqa: E402

ONE = 65536
RISE = 0x1A000  # 1.625
EDGE_TOLERANCE = 1  # a coverage off by 1/255, as the rasteriser test allows


def fixmul(a, b):
    return (a * b + 0x8000) >> 16


def clip(poly, axis, k, below):
    out = []
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        ia = a[axis] <= k if below else a[axis] >= k
        ib = b[axis] <= k if below else b[axis] >= k
        if ia:
            out.append(a)
        if ia != ib:
            t = (k - a[axis]) / (b[axis] - a[axis])
            out.append((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])))
    return out


def area(poly):
    if len(poly) < 3:
        return 0.0
    twice = sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
                for i in range(len(poly)))
    return abs(twice) / 2


def coverage(poly, x, y):
    c = clip(clip(clip(clip(poly, 0, x, False), 0, x + 1, True), 1, y, False), 1, y + 1, True)
    return area(c)


SHADES = {
    'pyramid': (lambda c, L: c * (1020 - L) // 1020, lambda c, L: c * (640 - L) // 640,
                lambda c, L: min(255, (L + 765) * c // 765), lambda c, L: c * (510 - L) // 510),
    'block': (lambda c, L: (c * 15) >> 4, lambda c, L: (c * 7) >> 3,
              lambda c, L: (c * 9) >> 3 if c < 228 else 255, lambda c, L: (c * 13) >> 4),
}


class Model:
    def __init__(self, img, size, depth, pyramids, random, solid, maskinc, seed):
        self.src = img.astype(np.int64)
        self.out = img.astype(np.int64).copy()
        self.unsure = np.zeros(img.shape[:2], dtype=bool)
        self.h, self.w, self.planes = img.shape
        self.size, self.depth, self.pyr = size, depth, pyramids
        self.random, self.solid, self.maskinc, self.seed = random, solid, maskinc, seed

    def level(self, colour):
        if self.random:
            self.seed = (self.seed * 1103515245 + 12345) & 0xFFFFFFFF
            return (self.seed >> 16) & 255
        if self.planes == 1:
            return colour[0]
        grey = (colour[0] + colour[1] + colour[2]) // 3
        return (colour[3] * grey) >> 8 if self.planes == 4 else grey

    def run(self):
        h, w, n = self.h, self.w, self.size
        cy = h // 2
        row = cy % n - (n if cy % n else 0)
        while row < cy:   # the upper half: output rows from the top to the band's bottom
            self.band(row, (max(row, 0), min(row + n, h)), (0, min(row + n, h)))
            row += n
        row = cy % n - (n if cy % n else 0)
        while row + n < h:
            row += n
        first = True
        while row >= cy:  # the lower half: from the band's top to the bottom
            band = (max(row, 0), h) if first else (max(row, 0), min(row + n, h))
            self.band(row, band, (max(row, 0), h))
            first = False
            row -= n
        return self.out

    def band(self, row, band, rows):
        n, cx = self.size, self.w // 2
        col = cx % n - (n if cx % n else 0)
        while col < cx:
            self.block(row, col, band, rows)
            col += n
        while col + n < self.w:
            col += n
        while col >= cx:
            self.block(row, col, band, rows)
            col -= n

    def block(self, rowY, colX, band, rows):
        n, h, w = self.size, self.h, self.w
        cx, cy = w // 2, h // 2
        y0c, y1c = max(rowY, band[0]), min(rowY + n, band[1])
        x0c, x1c = max(colX, 0), min(colX + n, w)
        if y1c > y0c and x1c > x0c:
            cells = self.src[y0c:y1c, x0c:x1c]
            colour = [int(cells[:, :, p].sum()) // cells[:, :, p].size for p in range(self.planes)]
        else:
            colour = [0] * self.planes
        L = self.level(colour)
        s = fixmul(self.depth * L, RISE) + ONE

        def p(v, c):
            return c + (((v - c) * s) >> 16)

        base = [colX, rowY, colX + n, rowY + n]
        if self.pyr:
            ax, ay = p(colX + n // 2, cx), p(rowY + n // 2, cy)
            pts = [(ax, ay)]
        else:
            x0, y0 = p(colX, cx), p(rowY, cy)
            x1, y1 = (p(colX + n, cx), p(rowY + n, cy)) if self.solid else (x0 + n, y0 + n)
            pts = [(x0, y0), (x1, y1)]
        left = min([base[0]] + [q[0] for q in pts])
        top = min([base[1]] + [q[1] for q in pts])
        right = max([base[2]] + [q[0] for q in pts]) + 1
        bottom = max([base[3]] + [q[1] for q in pts]) + 1
        if self.maskinc and (left < 0 or right > w or top < 0 or bottom > h):
            self.copy(rowY, colX, rowY, colX, band, rows)
            return
        faces = []
        S = SHADES['pyramid' if self.pyr else 'block']
        if self.pyr:
            a = (ax, ay)
            if colX < ax:
                faces.append(([(colX, rowY), (colX, rowY + n), a], S[0]))
            if ax < colX + n:
                faces.append(([(colX + n, rowY), a, (colX + n, rowY + n)], S[1]))
            if rowY < ay:
                faces.append(([a, (colX + n, rowY), (colX, rowY)], S[2]))
            if ay < rowY + n:
                faces.append(([a, (colX, rowY + n), (colX + n, rowY + n)], S[3]))
        else:
            if self.solid:
                ys, xs = (max(y0, rows[0]), min(y1, rows[1])), (max(x0, 0), min(x1, w))
                if ys[1] > ys[0] and xs[1] > xs[0]:
                    self.out[ys[0]:ys[1], xs[0]:xs[1]] = colour
                    self.unsure[ys[0]:ys[1], xs[0]:xs[1]] = False
            else:
                self.copy(rowY, colX, y0, x0, band, rows)
            if colX < x0:
                faces.append(([(x0, y0), (colX, rowY), (colX, rowY + n), (x0, y1)], S[0]))
            if x1 < colX + n:
                faces.append(([(x1, y0), (x1, y1), (colX + n, rowY + n), (colX + n, rowY)], S[1]))
            if rowY < y0:
                faces.append(([(x0, y0), (x1, y0), (colX + n, rowY), (colX, rowY)], S[2]))
            if y1 < rowY + n:
                faces.append(([(x0, y1), (colX, rowY + n), (colX + n, rowY + n), (x1, y1)], S[3]))
        bw, bh = right - left, bottom - top
        colr = np.zeros((bh, bw, self.planes), dtype=np.int64)
        alpha = np.zeros((bh, bw), dtype=np.int64)
        frac = np.zeros((bh, bw), dtype=bool)
        for poly, shade in faces:
            face = [shade(c, L) for c in colour]
            poly = [(x - left, y - top) for x, y in poly]
            px0, px1 = max(0, int(min(q[0] for q in poly))), min(bw, int(max(q[0] for q in poly)) + 1)
            py0, py1 = max(0, int(min(q[1] for q in poly))), min(bh, int(max(q[1] for q in poly)) + 1)
            for by in range(py0, py1):
                for bx in range(px0, px1):
                    a = coverage(poly, bx, by)
                    if a <= 1e-12:
                        continue
                    k = int(round(255 * a))
                    if a < 1 - 1e-12:
                        frac[by, bx] = True
                    if k == 255 or alpha[by, bx] == 0:
                        colr[by, bx] = face
                        alpha[by, bx] = k
                    elif k:
                        colr[by, bx] = (colr[by, bx] * (255 - k) + np.array(face) * k) >> 8
                        alpha[by, bx] = min(255, alpha[by, bx] + k)
        for by in range(bh):
            y = top + by
            if not (rows[0] <= y < rows[1]):
                continue
            for bx in range(bw):
                x = left + bx
                if not (0 <= x < w) or alpha[by, bx] == 0:
                    continue
                a = alpha[by, bx]
                if a == 255:
                    self.out[y, x] = colr[by, bx]
                else:
                    self.out[y, x] = (a * colr[by, bx] + (255 - a) * self.out[y, x]) >> 8
                self.unsure[y, x] = frac[by, bx] or (self.unsure[y, x] and a != 255)

    def copy(self, rowY, colX, toY, toX, band, rows):
        """The base square from the input to (toY, toX), rows clipped to the
        band read and the rows written, columns to the target."""
        n = self.size
        for dy in range(n):
            sy, ty = rowY + dy, toY + dy
            if not (band[0] <= sy < band[1] and rows[0] <= ty < rows[1]):
                continue
            for dx in range(n):
                sx, tx = colX + dx, toX + dx
                if 0 <= sx < self.w and 0 <= tx < self.w:
                    self.out[ty, tx] = self.src[sy, sx]
                    self.unsure[ty, tx] = False


def picture(h, w, planes, rng):
    """Smooth shapes and a few sharp patches, so that levels vary by block."""
    y, x = np.mgrid[0:h, 0:w]
    img = np.zeros((h, w, planes))
    for p in range(planes):
        img[:, :, p] = 128 + 127 * np.sin(x / (5.0 + 3 * p) + p) * np.cos(y / (7.0 - p))
    img[h // 3:h // 2, w // 4:w // 3] = rng.integers(0, 256, planes)
    return np.clip(img, 0, 255).astype(np.uint8)


def compare(run, name, got, model):
    want, unsure = model.out, model.unsure
    diff = np.abs(got.astype(np.int64) - want)
    sure_bad = np.argwhere((diff > 0) & ~unsure[:, :, None])
    edge_bad = np.argwhere(diff > EDGE_TOLERANCE)
    ok = len(sure_bad) == 0 and len(edge_bad) == 0
    detail = ''
    for at in list(sure_bad[:3]) + list(edge_bad[:3]):
        t = tuple(at)
        detail += '\n    at %s: %d, expected %d%s' % (t, got[t], want[t], ' (edge)' if unsure[t[:2]] else '')
    run.expect(name, ok, detail)


def main():
    run = Run()
    rng = np.random.default_rng(35)
    cases = [
        # name, h, w, planes, size, depth, pyramids, random, solid, mask
        ('blocks by level', 40, 48, 3, 8, 30, 0, 0, 0, 0),
        ('blocks by level, solid fronts', 40, 48, 3, 8, 30, 0, 0, 1, 0),
        ('blocks by level, grey, odd size', 37, 45, 1, 7, 60, 0, 0, 0, 0),
        ('pyramids by level', 40, 48, 3, 8, 40, 1, 0, 0, 0),
        ('pyramids by level, grey', 33, 30, 1, 6, 90, 1, 0, 0, 0),
        ('blocks, incomplete ones masked', 40, 48, 3, 8, 30, 0, 0, 0, 1),
        ('random blocks', 36, 40, 3, 8, 25, 0, 1, 0, 0),
        ('random pyramids', 36, 40, 1, 8, 50, 1, 1, 0, 0),
    ]
    for name, h, w, planes, size, depth, pyr, random, solid, mask in cases:
        img = picture(h, w, planes, rng)
        seed = 4000
        got = run.filter('Extrude', img, '--seed', seed, '--set', 'size=%d' % size, '--set', 'depth=%d' % depth,
                         '--set', 'type=' + ('pyramids' if pyr else 'blocks'), '--set', 'random=%d' % random,
                         '--set', 'solid=%d' % solid, '--set', 'mask=%d' % mask)
        if random:
            # The levels come from the clock at the start; the run's clock
            # starts at the seed and steps once a reading, so the start sees
            # it a few readings on.
            models = (Model(img, size, depth, pyr, random, solid, mask, seed + k) for k in range(16))
            model = next((m for m in models if np.array_equal(m.run()[m.unsure == 0], got[m.unsure == 0])), None)
            run.expect(name + ': some clock reading at the start gives these levels', model is not None)
            if model is None:
                continue
        else:
            model = Model(img, size, depth, pyr, random, solid, mask, 0)
            model.run()
        compare(run, name, got, model)
    run.finish()


main()
