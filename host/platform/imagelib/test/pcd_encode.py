#!/usr/bin/python3
"""Extends a PhotoCD image pack that holds Base/16, Base/4 and Base (as
ImageMagick writes them) with 4Base and 16Base, written from the format's
public description, for tests that read them back.

usage: pcd_encode.py IN.pcd OUT.pcd [--levels 1|2] [--no-chroma] [--seed N]

4Base holds luma residuals over the bilinear doubling of Base's luma
(samples at even rows and columns kept, the rounded mean of two or four
neighbours between, the last column and row repeated); 16Base holds luma
and chroma residuals over the doubling of 4Base's (chroma doubled twice
from Base's). Residuals are Huffman-coded: one table for 4Base, three for
16Base (luma, C1, C2), each a byte of entries - 1, then per entry its code
length - 1, its code left-aligned in 16 bits and its signed value. Each row
begins with a sync (23 one bits, a zero) and 16 bits: the plane (0 luma, 2
and 3 chroma) in two, the row (chroma rows counted in luma rows) in
thirteen, a zero; a row numbered as the level's height ends it. 4Base's
table is at sector 388, its rows from 389; the attributes at 0xE02 name the
highest level (bits 2-3) and the sectors where 4Base and 16Base end (0xE03,
0xE05, big-endian: the sector after the one a reader last needs, 48 bits
past the end's sync); 16Base's tables are 12 sectors after 4Base's end, its
rows from 14 sectors after it. --no-chroma leaves 16Base's chroma rows out
(ImageMagick 6.9 refuses them).

The residuals are a deterministic pattern (waves and noise, many zeros),
clipped to what the table codes. The planes the pack should decode to are
written beside OUT as raw bytes: OUT.luma4, OUT.luma16, and 16Base's chroma
(1536 x 1024) as OUT.c1_16, OUT.c2_16.
"""
import sys

import numpy as np

SECTOR = 2048


def upsample(p):
    h, w = p.shape
    p = p.astype(np.int32)
    out = np.zeros((2 * h, 2 * w), np.int32)
    out[0::2, 0::2] = p
    out[0::2, 1:-1:2] = (p[:, :-1] + p[:, 1:] + 1) >> 1
    out[0::2, -1] = p[:, -1]
    out[1:-1:2, 0::2] = (p[:-1, :] + p[1:, :] + 1) >> 1
    out[1:-1:2, 1:-1:2] = (p[:-1, :-1] + p[:-1, 1:] + p[1:, :-1] + p[1:, 1:] + 2) >> 2
    out[1:-1:2, -1] = (p[:-1, -1] + p[1:, -1] + 1) >> 1
    out[-1, :] = out[-2, :]
    return out.astype(np.uint8)


# value -> (code, length); every code holds a zero, so no run of codes
# looks like a sync.
CODES = {0: (0b0, 1)}
for group, (prefix, plen, bits, values) in enumerate([
        (0b10, 2, 4, [v for v in range(-8, 9) if v]),
        (0b110, 3, 6, [v for v in range(-40, -8)] + [v for v in range(9, 41)]),
        (0b1110, 4, 7, [v for v in range(-104, -40)] + [v for v in range(41, 105)])]):
    for i, v in enumerate(values):
        CODES[v] = ((prefix << bits) | i, plen + bits)
LIMIT = 104
CODE_OF = np.zeros(2 * LIMIT + 1, np.uint64)
LEN_OF = np.zeros(2 * LIMIT + 1, np.int64)
for v, (c, n) in CODES.items():
    CODE_OF[v + LIMIT], LEN_OF[v + LIMIT] = c, n


def table_bytes():
    out = bytearray([len(CODES) - 1])
    for v, (c, n) in CODES.items():
        code16 = c << (16 - n)
        out += bytes([n - 1, code16 >> 8, code16 & 0xFF, v & 0xFF])
    return bytes(out)


def pack_bits(codes, lens):
    ends = np.cumsum(lens)
    starts = ends - lens
    total = int(ends[-1])
    bits = np.zeros(total, np.uint8)
    for j in range(int(lens.max())):
        m = lens > j
        bits[starts[m] + j] = ((codes[m] >> (lens[m] - 1 - j).astype(np.uint64)) & 1).astype(np.uint8)
    return np.packbits(bits).tobytes(), starts


def header(plane, row):
    return (0xFFFFFE << 16) | (plane << 14) | (row << 1), 40


def level_stream(rows, height):
    """rows: list of (plane, row, residuals); the coded rows and the end."""
    codes, lens = [], []
    for plane, row, res in rows:
        c, n = header(plane, row)
        codes.append(np.array([c], np.uint64))
        lens.append(np.array([n], np.int64))
        idx = res.astype(np.int64) + LIMIT
        codes.append(CODE_OF[idx])
        lens.append(LEN_OF[idx])
    c, n = header(0, height)
    codes.append(np.array([c], np.uint64))
    lens.append(np.array([n], np.int64))
    data, starts = pack_bits(np.concatenate(codes), np.concatenate(lens))
    # A reader looks 48 bits past the end's sync: that sector is the last.
    needed = (int(starts[-1]) + 47) // 8
    return data, needed


def residuals(shape, rng, scale):
    h, w = shape
    yy, xx = np.mgrid[0:h, 0:w]
    wave = scale * np.sin(xx / 37.0) * np.cos(yy / 23.0)
    noise = rng.integers(-6, 7, size=shape) * (rng.random(shape) < 0.3)
    r = np.rint(wave).astype(np.int64) + noise
    r[rng.random(shape) < 0.4] = 0
    return np.clip(r, -LIMIT, LIMIT)


def main():
    args = sys.argv[1:]
    levels, seed = 2, 1
    chroma_rows = "--no-chroma" not in args
    args = [a for a in args if a != "--no-chroma"]
    if "--levels" in args:
        i = args.index("--levels")
        levels = int(args[i + 1])
        del args[i:i + 2]
    if "--seed" in args:
        i = args.index("--seed")
        seed = int(args[i + 1])
        del args[i:i + 2]
    src, dst = args
    rng = np.random.default_rng(seed)
    pack = bytearray(open(src, "rb").read())
    base = np.frombuffer(bytes(pack[96 * SECTOR:96 * SECTOR + 768 * 512 * 3 // 2]), np.uint8)
    groups = base.reshape(256, 768 * 3)
    luma = groups[:, :1536].reshape(512, 768)
    c1 = groups[:, 1536:1536 + 384]
    c2 = groups[:, 1536 + 384:]

    del pack[384 * SECTOR:]
    pack += bytes(388 * SECTOR - len(pack))
    # 4Base: luma residuals only.
    interp4 = upsample(luma).astype(np.int64)
    r4 = residuals((1024, 1536), rng, 30)
    luma4 = np.clip(interp4 + r4, 0, 255).astype(np.uint8)
    data, needed = level_stream([(0, y, r4[y]) for y in range(1024)], 1024)
    tables = table_bytes()
    pack += tables + bytes(SECTOR - len(tables))
    stop4 = 389 + needed // SECTOR + 1
    pack += data + bytes((stop4 - 389) * SECTOR - len(data))
    luma4.tofile(dst + ".luma4")
    stop16 = 0
    if levels >= 2:
        interp16 = upsample(luma4).astype(np.int64)
        r16 = residuals((2048, 3072), rng, 50)
        luma16 = np.clip(interp16 + r16, 0, 255).astype(np.uint8)
        chroma = []
        for name, c in (("c1_16", c1), ("c2_16", c2)):
            r = residuals((1024, 1536), rng, 12) if chroma_rows else np.zeros((1024, 1536), np.int64)
            chroma.append(r)
            ci = upsample(upsample(c)).astype(np.int64)
            np.clip(ci + r, 0, 255).astype(np.uint8).tofile(dst + "." + name)
        rows = []
        for y in range(2048):
            rows.append((0, y, r16[y]))
            if y % 2 == 1 and chroma_rows:
                rows.append((2, y - 1, chroma[0][y // 2]))
                rows.append((3, y - 1, chroma[1][y // 2]))
        data, needed = level_stream(rows, 2048)
        pack += bytes((stop4 + 12) * SECTOR - len(pack))
        t3 = tables * 3
        pack += t3 + bytes(2 * SECTOR - len(t3))
        stop16 = stop4 + 14 + needed // SECTOR + 1
        pack += data + bytes((stop16 - stop4 - 14) * SECTOR - len(data))
        luma16.tofile(dst + ".luma16")
    pack[0xE02] = (pack[0xE02] & 3) | (levels << 2)
    pack[0xE03:0xE05] = stop4.to_bytes(2, "big")
    pack[0xE05:0xE07] = stop16.to_bytes(2, "big")
    open(dst, "wb").write(pack)


main()
