#!/usr/bin/env python3
"""lumograph.filter(a, "Twirl", angle=50) on a 4096 x 4096 RGB array, in
the same run against scikit-image's swirl (bilinear, one thread) on the
same array, and against `plughost filter` on a PPM of the same picture.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python_bench.py BUILD

BUILD is a Release build with the Python package, plughost and Twirl.
Prints the best of three wall-clock times of each and the two ratios.
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, os.path.join(build, "python"))
work = tempfile.mkdtemp(prefix="lumograph-bench-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.environ["OMP_NUM_THREADS"] = "1"

import lumograph  # noqa: E402
from skimage.transform import swirl  # noqa: E402

# A photo-like source: a plasma field from ImageMagick with a fixed seed, enlarged.
ppm = os.path.join(work, "in.ppm")
subprocess.run(["/usr/bin/convert", "-seed", "7", "-size", "1024x1024", "plasma:fractal", "-resize", "4096x4096!",
                "-depth", "8", ppm], check=True)
a = lumograph.open(ppm).pixels
assert a.shape == (4096, 4096, 3) and a.flags.c_contiguous


def best(fn, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


ours = best(lambda: lumograph.filter(a, "Twirl", angle=50))
plughost = os.path.join(build, "bin", "plughost")
env = dict(os.environ, PLUGHOST_PLUGINS=os.path.join(build, "plugins"))
cli = best(lambda: subprocess.run([plughost, "filter", "Twirl", ppm, os.path.join(work, "out.ppm"), "--set",
                                   "angle=50"], env=env, check=True))
# swirl at the same strength over the same radius: bilinear (order=1), one thread.
radius = 2048
sk = best(lambda: swirl(a, center=(2048, 2048), strength=50 * np.pi / 180 * 2, radius=radius, order=1,
                        preserve_range=True), runs=1 if "--quick" in sys.argv else 3)
print("lumograph.filter Twirl angle=50:   %.3f s" % ours)
print("plughost filter Twirl (PPM files): %.3f s" % cli)
print("skimage swirl (bilinear, 1 thread): %.3f s" % sk)
print("lumograph vs skimage: %.1fx faster" % (sk / ours))
print("lumograph vs plughost: %.2fx (above 1: the Python call is faster)" % (cli / ours))
