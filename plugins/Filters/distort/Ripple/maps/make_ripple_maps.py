#!/usr/bin/env python3
"""Writes RippleMaps.r: Ripple's three displacement maps ('DSMP' 1000, 1001,
1002 for small, medium and large ripples).

Each map is 100 rows of 100 Fixed displacements in pixels. The filter reads
rows and columns 0..98 only (positions are taken modulo 99), so each map is
a sum of plane waves whose frequencies are whole numbers of cycles per 99
entries: it tiles without a seam. Small ripples have short waves of small
height, large ripples long waves of greater height. The draws come from a
fixed seed, so running this again writes the same file.

    python3 maps/make_ripple_maps.py > RippleMaps.r
"""
import math
import random

PERIOD = 99
SIZE = 100

# id, name, (cycles per period: lowest, highest), waves, peak in pixels
MAPS = [
    (1000, "small ripples", (7, 10), 7, 1.6),
    (1001, "medium ripples", (4, 6), 6, 2.4),
    (1002, "large ripples", (2, 3), 5, 3.6),
]


def waves(rng, lo, hi, count):
    out = []
    while len(out) < count:
        a = rng.randint(-hi, hi)
        b = rng.randint(-hi, hi)
        n = math.hypot(a, b)
        if lo <= n <= hi + 0.5 and (a, b) not in [(w[0], w[1]) for w in out]:
            out.append((a, b, rng.uniform(0, 2 * math.pi), rng.uniform(0.5, 1.0)))
    return out


def field(ws, peak):
    values = [[0.0] * SIZE for _ in range(SIZE)]
    for r in range(SIZE):
        for c in range(SIZE):
            values[r][c] = sum(
                amp * math.sin(2 * math.pi * (a * r + b * c) / PERIOD + phase) for a, b, phase, amp in ws)
    top = max(abs(v) for row in values for v in row)
    return [[v * peak / top for v in row] for row in values]


def main():
    rng = random.Random(1999)
    print("# Ripple's displacement maps, written by maps/make_ripple_maps.py (do not")
    print("# edit by hand). 100 rows of 100 Fixed displacements in pixels each; rows")
    print("# and columns repeat after 99 entries.")
    for rid, name, (lo, hi), count, peak in MAPS:
        values = field(waves(rng, lo, hi, count), peak)
        print()
        print(f"resource 'DSMP' {rid} \"{name}\"")
        for r in range(SIZE):
            for half in (0, 50):
                row = values[r][half:half + 50]
                print("  fixed " + " ".join(f"{v:.3f}" for v in row))
        print("end")


if __name__ == "__main__":
    main()
