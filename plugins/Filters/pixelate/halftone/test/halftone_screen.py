#!/usr/bin/python3
"""The screen a halftoned plane shows, by its discrete Fourier transform.

    halftone_screen.py IMAGE PLANE ANGLE PERIOD

The strongest peak of the plane's spectrum (its mean removed) must lie at
ANGLE modulo 90 degrees (within 2.5 degrees) with the period PERIOD pixels
(within 4 %). Prints what it found; exits 1 when it differs.
"""
import math
import sys

import numpy as np
from PIL import Image


def main():
    path, plane, angle, period = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    a = np.asarray(Image.open(path), dtype=np.float64)
    if a.ndim == 3:
        a = a[:, :, plane]
    h, w = a.shape
    # A window keeps the image's edges from making peaks of their own.
    win = np.outer(np.hanning(h), np.hanning(w))
    spectrum = np.abs(np.fft.fft2((a - a.mean()) * win))
    spectrum[0, 0] = 0
    fy = np.fft.fftfreq(h)
    fx = np.fft.fftfreq(w)
    # Ignore the lowest frequencies (slow shading, not the screen).
    low = (np.abs(fy)[:, None] < 0.01) & (np.abs(fx)[None, :] < 0.01)
    spectrum[low] = 0
    y, x = np.unravel_index(np.argmax(spectrum), spectrum.shape)
    f = math.hypot(fx[x], fy[y])
    found_angle = math.degrees(math.atan2(fy[y], fx[x])) % 90
    found_period = 1 / f
    d = abs(found_angle - angle % 90)
    d = min(d, 90 - d)
    print(f"plane {plane}: angle {found_angle:.2f} (want {angle % 90:g}), period {found_period:.2f} (want {period:.2f})")
    ok = d <= 2.5 and abs(found_period - period) <= 0.04 * period
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
