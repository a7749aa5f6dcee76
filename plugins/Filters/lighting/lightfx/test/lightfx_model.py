#!/usr/bin/python3
"""An independent model of the lighting filter's shading, in numpy float32.

usage: lightfx_model.py RECORD IN.ppm CHANNEL OUT.ppm

RECORD is the 66,736-byte render record (big-endian), IN a binary PPM
(P6, maxval 255), CHANNEL the texture's plane of IN (0, 1 or 2) or -1 for
none. The whole image is the target. Writes the expected result to OUT.

The model works on whole images at once: world positions in double
precision stored as float32, each light's vector, spot falloff through the
stored table, diffuse and specular weights in float32 (in the order the
shading definition gives them), 64-bit sums and mix. With a texture, the
height field is the 3 x 3 filter (divisor 68) over the channel with its
edges replicated, and each pixel averages its four quadrant samples (a
merged flat sample carries the weights of the quadrants it stands for).
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.environ.get('LG_TESTSUPPORT') or
                os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../../../host/testsupport'))
from oracle_lib import read_pnm, write_pnm  # noqa: E402


def parse_record(b):
    assert len(b) == 66736
    sig, ver, _, gloss, material, exposure = struct.unpack('>IIhhhh', b[:16])
    ambient = struct.unpack('>iii', b[16:28])
    (scale,) = struct.unpack('>f', b[32:36])
    (count,) = struct.unpack('>H', b[36:38])
    lights = []
    for i in range(count):
        o = 40 + 4168 * i
        t, r, g, bl = struct.unpack('>iiii', b[o:o + 16])
        pos = np.frombuffer(b[o + 20:o + 32], dtype='>f4').astype(np.float32)
        d = np.frombuffer(b[o + 32:o + 44], dtype='>f4').astype(np.float32)
        (cos_limit,) = struct.unpack('>f', b[o + 44:o + 48])
        spread = np.frombuffer(b[o + 48:o + 4144], dtype='>f4').astype(np.float32)
        spread_scale, min_cos = struct.unpack('>ff', b[o + 4144:o + 4152])
        n = int(min(max(round(spread_scale * (2 - np.sqrt(2.0)) / 2) + 1, 1), 1024))
        lights.append(dict(type=t, color=(r, g, bl), pos=pos, dir=d, cos_limit=np.float32(cos_limit),
                           spread=spread, scale=np.float32(spread_scale), min_cos=np.float32(min_cos), n=n))
    channel, _, bump_height = struct.unpack('>hhi', b[66728:66736])
    return dict(gloss=gloss, material=material, exposure=exposure, ambient=ambient, scale=np.float32(scale),
                lights=lights, channel=channel, bump_height=bump_height)


def sat_trunc(v):
    v = np.nan_to_num(np.trunc(v.astype(np.float64)), nan=0.0, posinf=2**31 - 1, neginf=-2**31)
    return np.clip(v, -2**31, 2**31 - 1).astype(np.int64)


def light_sums(rec, px, py, normal):
    """Diffuse and specular sums (int64, shape + (3,)) for positions px, py
    and normals (None: flat)."""
    f = np.float32
    D = np.zeros(px.shape + (3,), dtype=np.int64)
    S = np.zeros(px.shape + (3,), dtype=np.int64)
    for l in rec['lights']:
        if l['type'] == 1:
            Lx = np.full(px.shape, l['dir'][0], dtype=f)
            Ly = np.full(px.shape, l['dir'][1], dtype=f)
            Lz = np.full(px.shape, l['dir'][2], dtype=f)
        else:
            Lx = l['pos'][0] - px
            Ly = l['pos'][1] - py
            Lz = np.full(px.shape, l['pos'][2], dtype=f)
        length = np.sqrt(Lx * Lx + Ly * Ly + Lz * Lz)
        s = np.ones(px.shape, dtype=f)
        ok = np.ones(px.shape, dtype=bool)
        if l['type'] == 2:
            dot = l['dir'][0] * Lx + l['dir'][1] * Ly + l['dir'][2] * Lz
            cos_a = -dot / length
            ok = (length > 0) & (cos_a > l['cos_limit'])
            at = (cos_a - l['min_cos']) * l['scale']
            last = l['n'] - 1
            idx = np.where(at >= f(last), last, np.where(at > 0, np.trunc(np.nan_to_num(at)), 0)).astype(np.int64)
            s = np.where(ok, l['spread'][np.clip(idx, 0, 1023)], f(0))
        if normal is None:
            ndotl = Lz
            rdotl = Lz
        else:
            nx, ny, nz = normal
            ndotl = nx * Lx + ny * Ly + nz * Lz
            rx, ry, rz = f(2) * nz * nx, f(2) * nz * ny, f(2) * nz * nz - f(1)
            rdotl = rx * Lx + ry * Ly + rz * Lz
        inv = f(1) / length
        dw = ndotl * inv * s
        sw = rdotl * rdotl * inv * s
        use_d = ok & (ndotl > 0)
        use_s = use_d & (rdotl > 0)
        for c in range(3):
            col = f(l['color'][c])
            D[..., c] += np.where(use_d, sat_trunc(col * dw), 0)
            S[..., c] += np.where(use_s, sat_trunc(col * sw), 0)
    return D, S


def mix(rec, D, S, src):
    g, m, e = rec['gloss'], rec['material'], rec['exposure']
    s = src.astype(np.int64)
    A = np.array(rec['ambient'], dtype=np.int64)
    if m < 1:
        out = (D + A) * s + (S >> 8) * g * 255
    elif m < 256:
        out = (D + A) * s + (S >> 8) * g * ((s * m + 255 * (256 - m)) >> 8)
    else:
        out = (D + A + (S >> 8) * g) * s
    r = ((out >> 8) * e) >> 15
    return np.clip(r, 0, 255)


def heights(tex, h):
    t = np.pad(tex.astype(np.int64), 2, mode='edge')
    H, W = tex.shape
    w = np.array([[2, 8, 2], [8, 32, 8], [2, 8, 2]], dtype=np.int64)
    acc = np.zeros((H + 2, W + 2), dtype=np.int64)
    for dy in range(3):
        for dx in range(3):
            acc += w[dy, dx] * t[dy:dy + H + 2, dx:dx + W + 2]
    q = acc * h
    return np.sign(q) * (np.abs(q) // 68)


def shade(rec, img, channel):
    f = np.float32
    H, W, _ = img.shape
    k = float(rec['scale']) / W
    xs = ((np.arange(W, dtype=np.float64) - W / 2 + 0.5) * k).astype(f)
    ys = ((np.arange(H, dtype=np.float64) - H / 2 + 0.5) * k).astype(f)
    px, py = np.meshgrid(xs, ys)
    if channel < 0:
        D, S = light_sums(rec, px, py, None)
        return mix(rec, D, S, img)
    hh = heights(img[..., channel], rec['bump_height'])
    hgt = [hh[dy:dy + H, dx:dx + W] for dy in range(3) for dx in range(3)]
    total = np.zeros((H, W, 3), dtype=np.int64)
    for tl, tr, br, bl in ((0, 1, 4, 3), (1, 2, 5, 4), (4, 5, 8, 7), (3, 4, 7, 6)):
        TL, TR, BR, BL = hgt[tl], hgt[tr], hgt[br], hgt[bl]
        gx = ((TR - BL) + (BR - TL)) >> 1
        gy = ((TR - BL) - (BR - TL)) >> 1
        x, y, z = (-gx).astype(f), gy.astype(f), np.full(gx.shape, 4096, dtype=f)
        length = np.sqrt(x * x + y * y + z * z)
        flat = (gx == 0) & (gy == 0)
        normal = (np.where(flat, f(0), x / length), np.where(flat, f(0), y / length),
                  np.where(flat, f(1), z / length))
        D, S = light_sums(rec, px, py, normal)
        total += 4 * mix(rec, D, S, img)
    return total >> 4


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    rec = parse_record(open(sys.argv[1], 'rb').read())
    img = read_pnm(sys.argv[2])
    with np.errstate(all='ignore'):
        out = shade(rec, img, int(sys.argv[3]))
    write_pnm(sys.argv[4], out)


if __name__ == '__main__':
    main()
