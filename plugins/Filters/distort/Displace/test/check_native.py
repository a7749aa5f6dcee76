#!/usr/bin/python3
"""Checks a file that `plughost native` wrote against the image it came
from, reading the layouts independently: the '8BLG' document (raw or
PackBits rows, decoded here) or the '8BIM' map (planes in the data fork,
resource '8BIM' 1000 in the AppleDouble companion's resource fork), and
the type in the companion's Finder information.

  check_native.py FILE IMAGE.png document|map
"""
import os
import struct
import sys

import numpy as np
from PIL import Image


def unpack(row_bytes, width):
    out, i = bytearray(), 0
    while len(out) < width:
        n = struct.unpack("b", row_bytes[i:i + 1])[0]
        i += 1
        if n >= 0:
            out += row_bytes[i:i + n + 1]
            i += n + 1
        elif n != -128:
            out += row_bytes[i:i + 1] * (1 - n)
            i += 1
        else:
            raise ValueError("-128 header")
    if len(out) != width or i != len(row_bytes):
        raise ValueError("row of %d bytes from %d stored, %d used" % (len(out), len(row_bytes), i))
    return bytes(out)


def companion(path):
    d, n = os.path.split(path)
    data = open(os.path.join(d, "._" + n), "rb").read()
    magic, version = struct.unpack(">II", data[:8])
    assert magic == 0x00051607 and version == 0x00020000
    count = struct.unpack(">H", data[24:26])[0]
    entries = {}
    for k in range(count):
        eid, off, length = struct.unpack(">III", data[26 + 12 * k:38 + 12 * k])
        entries[eid] = data[off:off + length]
    return entries


def resource(fork, rtype, rid):
    data_off, map_off = struct.unpack(">II", fork[:8])
    m = fork[map_off:]
    tl = struct.unpack(">H", m[24:26])[0]
    ntypes = struct.unpack(">H", m[tl:tl + 2])[0] + 1
    for t in range(ntypes):
        e = m[tl + 2 + 8 * t: tl + 10 + 8 * t]
        if e[:4] != rtype:
            continue
        n = struct.unpack(">H", e[4:6])[0] + 1
        ref = tl + struct.unpack(">H", e[6:8])[0]
        for r in range(n):
            rr = m[ref + 12 * r: ref + 12 * (r + 1)]
            if struct.unpack(">h", rr[:2])[0] == rid:
                off = data_off + (struct.unpack(">I", rr[4:8])[0] & 0xFFFFFF)
                length = struct.unpack(">I", fork[off:off + 4])[0]
                return fork[off + 4: off + 4 + length]
    raise KeyError("no resource")


def main():
    path, image, kind = sys.argv[1:4]
    im = np.asarray(Image.open(image))
    planes = im[None, :, :] if im.ndim == 2 else np.moveaxis(im, 2, 0)
    channels, rows, cols = planes.shape
    ad = companion(path)
    ftype = ad[9][:4]
    data = open(path, "rb").read()
    if kind == "map":
        assert ftype == b"8BIM", ftype
        header = resource(ad[2], b"8BIM", 1000)
        c, r, w, depth = struct.unpack(">hhhh", header[:8])
        assert (c, r, w, depth) == (channels, rows, cols, 8), (c, r, w, depth)
        got = np.frombuffer(data, np.uint8).reshape(channels, rows, cols)
    else:
        assert ftype == b"8BLG", ftype
        sig, version = data[:4], struct.unpack(">H", data[4:6])[0]
        c, r, w, depth, mode = struct.unpack(">HIIHH", data[12:26])
        assert (sig, version, c, r, w, depth) == (b"8BLG", 1, channels, rows, cols, 8)
        at = 26
        for _ in range(3):
            at += 4 + struct.unpack(">I", data[at:at + 4])[0]
        compression = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        if compression == 0:
            got = np.frombuffer(data[at:], np.uint8).reshape(channels, rows, cols)
        else:
            counts = struct.unpack(">%dH" % (channels * rows), data[at:at + 2 * channels * rows])
            at += 2 * channels * rows
            out = []
            for n in counts:
                out.append(unpack(data[at:at + n], cols))
                at += n
            assert at == len(data)
            got = np.frombuffer(b"".join(out), np.uint8).reshape(channels, rows, cols)
    if not np.array_equal(got, planes):
        sys.exit("planes differ")


if __name__ == "__main__":
    main()
