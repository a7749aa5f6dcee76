#!/usr/bin/python3
"""The calibration ramps computed on their own, for comparison with MakeRamps.

Arguments: base, then the eleven settings in file order (gammaTarget,
gammaOffset, black r g b, white r g b, balance r g b). Writes the red, green
and blue ramps, 256 bytes each, to standard output.

The model: the exponent of channel c is base / (trim(balance_c) x
trim(gammaOffset) x gammaTarget / 100), where a trim t below 0 is a factor of
0.5 + (t + 100) / 200 and from 0 up (t + 100) / 100. Each level is
(i / 255) ^ exponent x 255, rounded half up and held within 0..255 (an
undefined result is 0); the black point b lifts it to b + (255 - b) x level
div 255 and the white point w scales it to level x w div 255, each result
held within 0..255 (integer division rounds toward zero, as C does)."""
import sys

import numpy as np


def trim(t):
    return 0.5 + (t + 100) / 200.0 if t < 0 else (t + 100) / 100.0


def cdiv(a, b):
    # Division that truncates toward zero, on integer arrays.
    return np.sign(a) * (np.abs(a) // b)


def ramp(base, target, offset, black, white, balance):
    with np.errstate(all="ignore"):
        exponent = np.float64(base) / (np.float64(trim(balance)) * (trim(offset) * (target / 100.0)))
        x = np.arange(256, dtype=np.float64) / 255.0
        level = np.power(x, exponent) * 255.0 + 0.5
    level = np.where(np.isnan(level), 0.0, level)
    level = np.clip(level, 0.0, 255.0).astype(np.int64)
    level = np.clip(black + cdiv((255 - black) * level, 255), 0, 255)
    level = np.clip(cdiv(level * white, 255), 0, 255)
    return level.astype(np.uint8)


def main():
    base = float(sys.argv[1])
    v = [int(a) for a in sys.argv[2:13]]
    target, offset = v[0], v[1]
    black, white, balance = v[2:5], v[5:8], v[8:11]
    out = b"".join(ramp(base, target, offset, black[c], white[c], balance[c]).tobytes() for c in range(3))
    sys.stdout.buffer.write(out)


main()
