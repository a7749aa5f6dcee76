#!/usr/bin/python3
# Writes the pictures whose HAM exports are compared with recorded files:
# deterministic (integer hashes, no random generator), each catching a
# different path of the coder: smooth fields that add samples row after
# row, noise that fills the sample table, grey and indexed documents,
# widths that are not multiples of 16, and single rows and columns.
#   ham_inputs.py DIR
import sys
import numpy as np
from PIL import Image

out = sys.argv[1]


def noise(h, w, seed, bits=32):
    y, x = np.mgrid[0:h, 0:w].astype(np.uint64)
    v = (x * np.uint64(73856093)) ^ (y * np.uint64(19349663)) ^ np.uint64(seed * 83492791)
    v = (v * np.uint64(2654435761)) % np.uint64(1 << 32)
    v ^= v >> np.uint64(13)
    v = (v * np.uint64(2246822519)) % np.uint64(1 << 32)
    return (v >> np.uint64(8)) % np.uint64(1 << bits)


def field(h, w, seed, amp):
    y, x = np.mgrid[0:h, 0:w]
    f = np.stack([(x * 255) // max(w, 1), (y * 255) // max(h, 1), ((x + y) * 127) // max(w + h, 1)], 2)
    n = np.stack([noise(h, w, seed + c) % amp for c in range(3)], 2).astype(int)
    return np.clip(f + n, 0, 255).astype(np.uint8)


def save(name, a, mode="RGB"):
    Image.fromarray(a, mode).save(f"{out}/{name}.png")


save("field", field(600, 520, 1, 12))
save("screen", field(200, 320, 2, 40))
save("noise", np.stack([noise(97, 333, 3 + c) % 256 for c in range(3)], 2).astype(np.uint8))
blocks = (noise(240, 352, 9) % 7).astype(np.uint8)
save("blocks", np.stack([blocks * 40, (blocks * 90) % 256, 255 - blocks * 30], 2).astype(np.uint8))
save("grey", ((noise(60, 170, 4) % 32) + np.mgrid[0:60, 0:170][1]).astype(np.uint8), "L")
idx = Image.fromarray((noise(60, 203, 5) % 50).astype(np.uint8), "L").convert("P")
pal = [(i * 5) % 256 for i in range(256)] + [(i * 47) % 256 for i in range(256)] + [255 - i for i in range(256)]
idx.putpalette([pal[c * 256 + i] for i in range(256) for c in range(3)])
idx.save(f"{out}/indexed.png")
save("column", field(77, 1, 6, 60))
save("row", field(1, 999, 7, 60))
save("tiny", field(3, 17, 8, 200))
