#!/usr/bin/env python3
"""Writes HalftoneCirc.r: the halftone screen's dot radii ('circ' 0), 256
Fixed fractions of maxRadius, one per level.

Dots sit on a square lattice of spacing maxRadius x sqrt 2. Level i must
print a coverage of 1 - i / 255: the share of the page that dots of radius
rho x maxRadius darken. Where neighbouring dots overlap, the filter
multiplies their values, so a point inside two dots is as dark as one
inside one: the printed share is the union of the disks. Measured in
units of maxRadius (spacing sqrt 2, so one lattice cell has area 2):

    rho <= sqrt(2)/2:  coverage = pi rho^2 / 2
    above (to 1):      coverage = (pi rho^2 - 2 lens(rho)) / 2

lens(rho) being the overlap of two disks of radius rho sqrt 2 apart (each
lattice cell owns two of the four overlaps of its dot). At rho = 1 the disks
meet at the cells' centres and cover everything; dots never reach further
than maxRadius, the half side of their square. Each radius is found by
bisection and written as a Fixed; circ[0] is 1.0 (black) and circ[255] 0
(white, a dot that draws nothing).

    python3 circ/make_halftone_circ.py > HalftoneCirc.r
"""
import math

SPACING = math.sqrt(2.0)


def lens(rho):
    d = SPACING
    if 2 * rho <= d:
        return 0.0
    return 2 * rho * rho * math.acos(d / (2 * rho)) - (d / 2) * math.sqrt(4 * rho * rho - d * d)


def coverage(rho):
    return (math.pi * rho * rho - 2 * lens(rho)) / (SPACING * SPACING)


def radius_for(target):
    lo, hi = 0.0, 1.0
    for _ in range(80):
        mid = (lo + hi) / 2
        if coverage(mid) < target:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def radii():
    out = []
    for level in range(256):
        if level == 0:
            out.append(65536)
        elif level == 255:
            out.append(0)
        else:
            out.append(int(round(radius_for(1 - level / 255) * 65536)))
    return out


def main():
    values = radii()
    assert all(a >= b for a, b in zip(values, values[1:])), "radii must fall as levels rise"
    print("# The halftone screen's dot radii, written by circ/make_halftone_circ.py")
    print("# (do not edit by hand): 256 Fixed fractions of the largest radius, one")
    print("# per level, 1.0 for black down to 0 for white.")
    print()
    print("resource 'circ' 0 \"dot radii\"")
    for row in range(0, 256, 8):
        # Six decimals name each Fixed exactly (rezc rounds to the nearest).
        print("  fixed " + " ".join(f"{v / 65536:.6f}" for v in values[row:row + 8]))
    print("end")


if __name__ == "__main__":
    main()
