#!/usr/bin/python3
"""Writes a texture document in the host's native layout from a grey image,
byte by byte from the layout (never through plughost):

  signature "8BLG", version 1, 6 reserved bytes, channels, rows, columns,
  depth 8, mode; colour-mode data, resources, layers and masks (a 32-bit
  length and that many bytes each); compression; the image data.

The image is the first channel; any further channels hold other values
(the filter must use the first only). KIND is

  raw       the planes one after the other, row after row;
  packbits  a 16-bit byte count for every row of every channel, then the
            rows, encoded by libtiff (tiffcp -c packbits -r 1: one row per
            strip, each strip found by tiffinfo -s), an independent
            encoder.

  make_texture.py KIND IN OUT [CHANNELS [MODE]]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def header(channels, rows, cols, mode):
    head = b"8BLG" + be16(1) + bytes(6) + be16(channels) + be32(rows) + be32(cols) + be16(8) + be16(mode)
    # Sections with something in them, so that the skips are exercised.
    head += be32(4) + b"\x00\x01\x02\x03" + be32(6) + b"8BIMxy" + be32(0)
    return head


def planes_of(path, channels):
    grey = np.array(Image.open(path).convert("L"), dtype=np.uint8)
    others = [((grey.astype(np.int32) * (k + 3) + 91 * k) % 256).astype(np.uint8) for k in range(1, channels)]
    return np.stack([grey] + others)


def packbits_rows(planes):
    """Every row of every channel, PackBits-encoded by libtiff."""
    channels, rows, cols = planes.shape
    with tempfile.TemporaryDirectory() as tmp:
        tif = os.path.join(tmp, "rows.tif")
        packed = os.path.join(tmp, "rows-packbits.tif")
        Image.fromarray(planes.reshape(channels * rows, cols)).save(tif)
        subprocess.run(["tiffcp", "-c", "packbits", "-r", "1", tif, packed], check=True)
        info = subprocess.run(["tiffinfo", "-s", packed], check=True, capture_output=True, text=True).stdout
        strips = [(int(a), int(b)) for a, b in re.findall(r"^\s*\d+: \[\s*(\d+),\s*(\d+)\]", info, re.M)]
        assert len(strips) == channels * rows, info
        with open(packed, "rb") as f:
            data = f.read()
    return [data[o:o + n] for o, n in strips]


def main():
    kind, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
    channels = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    mode = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    planes = planes_of(src, channels)
    _, rows, cols = planes.shape
    body = header(channels, rows, cols, mode)
    if kind == "raw":
        body += be16(0) + planes.tobytes()
    elif kind == "packbits":
        encoded = packbits_rows(planes)
        body += be16(1) + b"".join(be16(len(e)) for e in encoded) + b"".join(encoded)
    else:
        sys.exit("KIND is raw or packbits")
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
