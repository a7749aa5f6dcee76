#!/usr/bin/python3
"""Vector pictures through smoothpict against a rasteriser of the drawing
rules, written here apart from the host's own drawing.

Each picture (version 2, black shapes on white) is acquired at its own size
with 'plughost acquire smoothpict': the module draws it at four times the
size and reduces every 4 x 4 block to its rounded mean. The model applies
the same rules at four times the size and reduces the same way:
- every shape is decided on pixel centres;
- a rectangle covers [left, right) x [top, bottom); framed, the pen runs
  inside it (a rectangle too small for a hole is filled);
- an oval covers the pixels whose centres lie in the inscribed ellipse;
  framed, it is the oval less the oval inset by the pen;
- an arc is the oval's (or the framed oval's) pixels whose centre's angle,
  clockwise from 12 o'clock with the rectangle taken as a square, lies in
  [start, start + arc); the centre pixel belongs;
- a line is the pen rectangle (its top-left on the path) at every point of
  a Bresenham path walked from the upper (then left) end;
- a polygon is painted even-odd on pixel centres (a centre on an edge lies
  right of it) and framed with the pen along each recorded edge;
- a region covers its pixels; framed, the pen's inset rim;
- the pen the picture sets is scaled with it; until it sets one, the
  port's own pen (1 x 1) draws.
Exact: every pixel of every picture must match. The 1100 x 400 picture is
drawn in three slices of 2048 four-times pixels and in strips of rows.
"""
import os
import struct
import subprocess
import sys
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.environ['LG_TESTSUPPORT'])
from oracle_lib import Run, read_pnm  # noqa: E402

S = 4  # the module's drawing scale


# ---- the pictures --------------------------------------------------------

class Pict:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.ops = b''

    def op(self, code, data=b''):
        if len(self.ops) % 2:
            self.ops += b'\0'
        self.ops += struct.pack('>H', code) + data

    def pen(self, w, h):
        self.op(0x07, struct.pack('>hh', h, w))

    def rect(self, code, t, l, b, r):
        self.op(code, struct.pack('>4h', t, l, b, r))

    def arc(self, code, t, l, b, r, start, angle):
        self.op(code, struct.pack('>6h', t, l, b, r, start, angle))

    def line(self, h0, v0, h1, v1):
        self.op(0x20, struct.pack('>4h', v0, h0, v1, h1))

    def poly(self, code, pts):
        vs, hs = [p[1] for p in pts], [p[0] for p in pts]
        data = struct.pack('>H4h', 10 + 4 * len(pts), min(vs), min(hs), max(vs), max(hs))
        for h, v in pts:
            data += struct.pack('>hh', v, h)
        self.op(code, data)

    def region(self, code, mask, top, left):
        """A region of the pixels set in `mask`, placed at (top, left):
        inversion points where a row's boundaries differ from the row above."""
        rows, cols = mask.shape
        body, prev = b'', set()
        for y in range(rows + 1):
            row = mask[y] if y < rows else np.zeros(cols, dtype=bool)
            edges = set()
            for x in range(cols + 1):
                a = row[x - 1] if x > 0 else False
                b = row[x] if x < cols else False
                if a != b:
                    edges.add(x + left)
            inv = sorted(edges ^ prev)
            if inv:
                body += struct.pack('>h', y + top) + b''.join(struct.pack('>h', x) for x in inv) + b'\x7f\xff'
            prev = edges
        body += b'\x7f\xff'
        ys, xs = np.nonzero(mask)
        box = struct.pack('>4h', ys.min() + top, xs.min() + left, ys.max() + 1 + top, xs.max() + 1 + left)
        self.op(code, struct.pack('>H', 10 + len(body)) + box + body)

    def text(self, h, v, size, chars, ratio=None):
        self.op(0x0D, struct.pack('>h', size))
        if ratio:
            self.op(0x10, struct.pack('>4h', *ratio))
        self.op(0x28, struct.pack('>hhB', v, h, len(chars)) + chars.encode('latin-1'))

    def file(self):
        head = struct.pack('>4h', 0, 0, self.h, self.w)
        start = struct.pack('>HH', 0x0011, 0x02FF)
        ext = struct.pack('>H', 0x0C00) + struct.pack('>i4i', -1, 0, 0, self.w << 16, self.h << 16) + b'\0' * 4
        data = head + start + ext + self.ops
        if len(data) % 2:
            data += b'\0'
        data += struct.pack('>H', 0x00FF)
        return b'\0' * 512 + struct.pack('>H', (len(data) + 2) & 0xFFFF) + data


# ---- the model, at four times the size ----------------------------------

class Canvas:
    def __init__(self, w, h):
        self.ink = np.zeros((h * S, w * S), dtype=bool)
        # Until the picture sets its pen, the port's own (1 x 1) draws,
        # unscaled.
        self.pen = (1, 1)

    def cells(self, t, l, b, r):
        """Row and column centres of the box, in half pixels, and its slice."""
        t, l = max(t, 0), max(l, 0)
        b, r = min(b, self.ink.shape[0]), min(r, self.ink.shape[1])
        y, x = np.mgrid[t:b, l:r]
        return 2 * y + 1, 2 * x + 1, (slice(t, b), slice(l, r))

    def paint(self, sl, m):
        if m.size:
            self.ink[sl] |= m


def rect_mask(c, t, l, b, r):
    Y, X, sl = c.cells(t, l, b, r)
    return np.ones(Y.shape, dtype=bool), sl


def oval_in(Y, X, t, l, b, r):
    w, h = r - l, b - t
    if w <= 0 or h <= 0:
        return np.zeros(Y.shape, dtype=bool)
    dx, dy = X - (l + r), Y - (t + b)
    return dx * dx * h * h + dy * dy * w * w <= w * w * h * h


def frame_rect_in(Y, X, t, l, b, r, pw, ph):
    inside = (Y > 2 * t) & (Y < 2 * b) & (X > 2 * l) & (X < 2 * r)
    if r - l <= 2 * pw or b - t <= 2 * ph:
        return inside
    hole = (Y > 2 * (t + ph)) & (Y < 2 * (b - ph)) & (X > 2 * (l + pw)) & (X < 2 * (r - pw))
    return inside & ~hole


def frame_oval_in(Y, X, t, l, b, r, pw, ph):
    return oval_in(Y, X, t, l, b, r) & ~oval_in(Y, X, t + ph, l + pw, b - ph, r - pw)


def angle_in(Y, X, t, l, b, r, start, arc):
    if arc < 0:
        start, arc = start + arc, -arc
    if arc >= 360:
        return np.ones(Y.shape, dtype=bool)
    w, h = r - l, b - t
    px, py = (X - (l + r)) * h, -(Y - (t + b)) * w
    theta = np.degrees(np.arctan2(px, py)) % 360
    rel = (theta - start % 360) % 360
    return (rel < arc) | ((px == 0) & (py == 0))


def bresenham(h0, v0, h1, v1):
    if (v0, h0) > (v1, h1):
        h0, v0, h1, v1 = h1, v1, h0, v0
    dx, dy = abs(h1 - h0), -abs(v1 - v0)
    sx = 1 if h0 < h1 else -1
    err, h, v = dx + dy, h0, v0
    out = []
    while True:
        out.append((h, v))
        if h == h1 and v == v1:
            return out
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            h += sx
        if e2 <= dx:
            err += dx
            v += 1


def draw_line(c, h0, v0, h1, v1):
    pw, ph = c.pen
    for h, v in bresenham(h0, v0, h1, v1):
        t, l = max(v, 0), max(h, 0)
        c.ink[t:max(v + ph, 0), l:max(h + pw, 0)] = True


def poly_in(c, pts):
    vs, hs = [p[1] for p in pts], [p[0] for p in pts]
    Y, X, sl = c.cells(min(vs), min(hs), max(vs), max(hs))
    inside = np.zeros(Y.shape, dtype=bool)
    for i in range(len(pts)):
        (ah, av), (bh, bv) = pts[i], pts[(i + 1) % len(pts)]
        if av == bv:
            continue
        if av > bv:
            ah, av, bh, bv = bh, bv, ah, av
        for row in range(Y.shape[0]):
            yc = Fraction(int(Y[row, 0]), 2)
            if not (av <= yc < bv):
                continue
            cross = ah + (yc - av) * Fraction(bh - ah, bv - av)
            inside[row] ^= np.array([Fraction(int(x), 2) >= cross for x in X[row]])
    return inside, sl


def apply(c, shapes):
    """The shapes at four times the size, as the picture records them."""
    for s in shapes:
        kind = s[0]
        if kind == 'pen':
            c.pen = (s[1] * S, s[2] * S)
            continue
        if kind == 'line':
            draw_line(c, *(S * v for v in s[1:]))
            continue
        if kind in ('poly', 'fpoly'):
            pts = [(S * h, S * v) for h, v in s[1]]
            if kind == 'poly':
                m, sl = poly_in(c, pts)
                c.paint(sl, m)
            else:
                for i in range(len(pts) - 1):
                    draw_line(c, *pts[i], *pts[i + 1])
            continue
        if kind in ('rgn', 'frgn'):
            mask, top, left = s[1], s[2], s[3]
            big = np.repeat(np.repeat(mask, S, 0), S, 1)
            if kind == 'frgn':
                pw, ph = c.pen
                inner = big.copy()
                for dy in range(-ph, ph + 1):
                    for dx in range(-pw, pw + 1):
                        shifted = np.zeros_like(big)
                        ys = slice(max(dy, 0), big.shape[0] + min(dy, 0))
                        yd = slice(max(-dy, 0), big.shape[0] + min(-dy, 0))
                        xs = slice(max(dx, 0), big.shape[1] + min(dx, 0))
                        xd = slice(max(-dx, 0), big.shape[1] + min(-dx, 0))
                        shifted[yd, xd] = big[ys, xs]
                        inner &= shifted
                big = big & ~inner
            c.ink[S * top:S * top + big.shape[0], S * left:S * left + big.shape[1]] |= big
            continue
        t, l, b, r = (S * v for v in s[1:5])
        Y, X, sl = c.cells(t, l, b, r)
        pw, ph = c.pen
        if kind == 'rect':
            m = np.ones(Y.shape, dtype=bool)
        elif kind == 'frect':
            m = frame_rect_in(Y, X, t, l, b, r, pw, ph)
        elif kind == 'oval':
            m = oval_in(Y, X, t, l, b, r)
        elif kind == 'foval':
            m = frame_oval_in(Y, X, t, l, b, r, pw, ph)
        elif kind == 'arc':
            m = oval_in(Y, X, t, l, b, r) & angle_in(Y, X, t, l, b, r, s[5], s[6])
        elif kind == 'farc':
            m = frame_oval_in(Y, X, t, l, b, r, pw, ph) & angle_in(Y, X, t, l, b, r, s[5], s[6])
        c.paint(sl, m)


def record(p, shapes):
    codes = {'rect': 0x31, 'frect': 0x30, 'oval': 0x51, 'foval': 0x50, 'arc': 0x61, 'farc': 0x60,
             'poly': 0x71, 'fpoly': 0x70, 'rgn': 0x81, 'frgn': 0x80}
    for s in shapes:
        kind = s[0]
        if kind == 'pen':
            p.pen(s[1], s[2])
        elif kind == 'line':
            p.line(*s[1:])
        elif kind in ('poly', 'fpoly'):
            p.poly(codes[kind], s[1])
        elif kind in ('rgn', 'frgn'):
            p.region(codes[kind], s[1], s[2], s[3])
        elif kind in ('arc', 'farc'):
            p.arc(codes[kind], *s[1:])
        else:
            p.rect(codes[kind], *s[1:])


def expected(w, h, shapes):
    c = Canvas(w, h)
    apply(c, shapes)
    white = np.where(c.ink, 0, 255).astype(np.int64)
    means = (white.reshape(h, S, w, S).sum(axis=(1, 3)) + S * S // 2) // (S * S)
    return np.repeat(means[:, :, None], 3, axis=2).astype(np.uint8)


def main():
    run = Run()
    ring = np.zeros((9, 12), dtype=bool)
    ring[1:8, 2:11] = True
    ring[3:6, 5:8] = False
    ring[0, 0:3] = True
    cases = [
        ('rectangles', 40, 30, [('rect', 2, 3, 9, 17), ('pen', 1, 2), ('frect', 12, 4, 27, 35),
                                ('pen', 3, 3), ('frect', 14, 20, 19, 26)]),
        ('ovals', 41, 33, [('oval', 1, 2, 14, 19), ('foval', 3, 22, 30, 39), ('pen', 2, 1),
                           ('foval', 17, 3, 31, 20)]),
        ('arcs', 44, 36, [('arc', 2, 2, 20, 24, 30, 100), ('arc', 2, 22, 34, 42, 200, -75),
                          ('pen', 1, 1), ('farc', 18, 3, 35, 21, 300, 140)]),
        ('lines', 37, 29, [('line', 1, 1, 35, 27), ('line', 30, 2, 3, 20), ('pen', 2, 1),
                           ('line', 4, 25, 33, 24), ('line', 20, 1, 21, 27), ('pen', 1, 3), ('line', 9, 8, 9, 8)]),
        ('polygons', 42, 34, [('poly', [(3, 2), (38, 6), (20, 31), (8, 16)]),
                              ('poly', [(22, 3), (40, 3), (25, 14), (31, 0), (36, 15)]),
                              ('pen', 1, 1), ('fpoly', [(1, 33), (12, 20), (18, 32), (30, 22)])]),
        ('regions', 30, 20, [('rgn', ring, 2, 3), ('pen', 1, 1), ('frgn', ring, 10, 16)]),
    ]
    # The picture-acquire case: 1100 x 400, drawn in slices of 2048 big
    # pixels (512 final columns) and strips of rows; shapes across both
    # slice seams and strip boundaries.
    cases.append(('1100 x 400 across slices and strips', 1100, 400, [
        ('oval', 20, 380, 390, 720), ('pen', 3, 3), ('foval', 5, 8, 395, 1095),
        ('line', 0, 0, 1099, 399), ('line', 1099, 0, 0, 399), ('pen', 1, 1),
        ('poly', [(500, 100), (1050, 150), (530, 300)]), ('arc', 60, 900, 340, 1090, 45, 270),
        ('frect', 30, 505, 370, 1030)]))
    for name, w, h, shapes in cases:
        p = Pict(w, h)
        record(p, shapes)
        run.check(name, acquire(run, p), expected(w, h, shapes))
    text(run)
    run.finish()


def acquire(run, pict):
    """The picture acquired through smoothpict at its own size."""
    path, out = run.path('in.pict'), run.path('out.ppm')
    with open(path, 'wb') as f:
        f.write(pict.file())
    if os.path.exists(out):
        os.remove(out)
    run.plug('acquire', 'smoothpict', out, '--do', 'file %s; ok' % path)
    return read_pnm(out)


def text(run):
    """Text, and text after a text ratio, against the font as PIL measures
    it: the ink of 'Hello' at size 12 (48 in the four-times drawing) spans
    the glyphs' box from the pen; a ratio of 2:1 across doubles its width,
    of 2:1 both ways its size."""
    from PIL import Image, ImageDraw, ImageFont
    font_dir = os.environ.get('RIDEDU_FONT_DIR', '/usr/share/fonts/truetype/dejavu')
    word = 'Hello'
    cases = [('text', None, 1, 1), ('text after a ratio of 2:1 across', (1, 2, 1, 1), 2, 1),
             ('text after a ratio of 2:1 both ways', (2, 2, 1, 1), 1, 2)]
    for name, ratio, across, size in cases:
        p = Pict(120, 50)
        p.text(6, 30, 12, word, ratio)
        ink = np.argwhere(acquire(run, p)[:, :, 0] < 255)
        # The glyphs' ink as FreeType draws them through PIL, from the pen at
        # (200, 400) on a large canvas, in four-times pixels.
        canvas = Image.new('1', (1600, 800), 0)
        draw = ImageDraw.Draw(canvas)
        draw.fontmode = '1'
        draw.text((200, 400), word, fill=1,
                  font=ImageFont.truetype(os.path.join(font_dir, 'DejaVuSans.ttf'), 48 * size), anchor='ls')
        x0, top, x1, bottom = canvas.getbbox()
        x0, x1, top, bottom = x0 - 200, x1 - 200, top - 400, bottom - 400
        want = (6 + x0 * across / S, 6 + x1 * across / S, 30 + top / S, 30 + bottom / S)
        got = (ink[:, 1].min(), ink[:, 1].max() + 1, ink[:, 0].min(), ink[:, 0].max() + 1) if len(ink) else None
        run.expect(name, got is not None and all(abs(g - e) <= 1.5 for g, e in zip(got, want)),
                   'ink %s, the font says %s' % (got, want))


main()
