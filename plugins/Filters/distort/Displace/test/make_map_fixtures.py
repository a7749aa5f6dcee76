#!/usr/bin/python3
"""Writes Displace's map fixtures from the file layouts, byte by byte, into
OUTDIR, each with NAME.expected holding the planes the reader must give:

  bim-map       an '8BIM' map: the planes in the data fork; its AppleDouble
                companion ._bim-map holds the Finder information (type
                '8BIM') and a resource fork with '8BIM' 1000
                (channels 3, rows 5, columns 7, depth 8); two planes kept.
  raw.8blg      a native document, raw: 3 channels of 6 x 9, non-empty
                colour-mode and resource sections; two planes kept.
  rle.8blg      a native document, run-length: 2 channels of 20 x 300 whose
                rows libtiff encoded (tiffcp -c packbits -r 1, one row per
                strip, each strip found by tiffinfo -s).

  make_map_fixtures.py OUTDIR
"""
import os
import re
import struct
import subprocess
import sys

import numpy as np
from PIL import Image


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def resource_fork(rtype, rid, data):
    """A resource fork with one resource: header, data, map."""
    data_area = be32(len(data)) + data
    # Map: header copy (16), handle (4), file ref (2), attributes (2),
    # type list offset (2), name list offset (2), then the type list.
    type_list = be16(0) + rtype + be16(0) + be16(2 + 8)     # one type, one resource
    ref_list = be16(rid) + be16(0xFFFF) + b"\0" + b"\0\0\0" + be32(0)
    type_list_offset = 28
    name_list_offset = type_list_offset + len(type_list) + len(ref_list)
    data_offset = 256
    map_offset = data_offset + len(data_area)
    map_length = name_list_offset
    header = be32(data_offset) + be32(map_offset) + be32(len(data_area)) + be32(map_length)
    rmap = header + be32(0) + be16(0) + be16(0) + be16(type_list_offset) + be16(name_list_offset)
    rmap += type_list + ref_list
    assert len(rmap) == map_length
    return header + bytes(256 - 16) + data_area + rmap


def apple_double(ftype, fork):
    """Version 2 AppleDouble: Finder information (9) and resource fork (2)."""
    finder = ftype + b"????" + bytes(24)
    entries = [(9, finder), (2, fork)]
    offset = 26 + 12 * len(entries)
    head = be32(0x00051607) + be32(0x00020000) + bytes(16) + be16(len(entries))
    body = b""
    for eid, data in entries:
        head += be32(eid) + be32(offset + len(body)) + be32(len(data))
        body += data
    return head + body


def native_header(channels, rows, cols, depth=8, mode=1):
    return (b"8BLG" + be16(1) + bytes(6) + be16(channels) + be32(rows) + be32(cols) + be16(depth) + be16(mode))


def planes(channels, rows, cols, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 256, size=(channels, rows, cols), dtype=np.uint8)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def bim_map(out):
    p = planes(2, 5, 7, 1)
    fork = resource_fork(b"8BIM", 1000, be16(3) + be16(5) + be16(7) + be16(8))
    write(os.path.join(out, "bim-map"), p.tobytes())
    write(os.path.join(out, "._bim-map"), apple_double(b"8BIM", fork))
    write(os.path.join(out, "bim-map.expected"), p.tobytes())


def raw_native(out):
    p = planes(3, 6, 9, 2)
    body = native_header(3, 6, 9, mode=7)
    body += be32(4) + b"abcd" + be32(6) + b"\x38\x42\x49\x4d\0\0" + be32(0)
    body += be16(0) + p.tobytes()
    write(os.path.join(out, "raw.8blg"), body)
    write(os.path.join(out, "raw.8blg.expected"), p[:2].tobytes())


def rle_native(out):
    rows, cols = 20, 300
    rng = np.random.default_rng(3)
    p = np.zeros((2, rows, cols), dtype=np.uint8)
    for ch in range(2):
        for r in range(rows):
            # Runs, literals and a long literal stretch, varying by row.
            row = np.repeat(rng.integers(0, 256, size=cols // 10 + 1, dtype=np.uint8), 10)[:cols]
            start = (r * 37 + ch * 11) % 150
            row[start:start + 140] = rng.integers(0, 256, size=140, dtype=np.uint8)[: cols - start]
            p[ch, r] = row
    tif = os.path.join(out, "rows.tif")
    packed = os.path.join(out, "rows-packbits.tif")
    Image.fromarray(p.reshape(2 * rows, cols)).save(tif)
    subprocess.run(["tiffcp", "-c", "packbits", "-r", "1", tif, packed], check=True)
    info = subprocess.run(["tiffinfo", "-s", packed], check=True, capture_output=True, text=True).stdout
    strips = [(int(a), int(b)) for a, b in re.findall(r"^\s*\d+: \[\s*(\d+),\s*(\d+)\]", info, re.M)]
    assert len(strips) == 2 * rows, info
    with open(packed, "rb") as f:
        data = f.read()
    encoded = [data[o:o + n] for o, n in strips]
    body = native_header(2, rows, cols, mode=1) + be32(0) + be32(0) + be32(0) + be16(1)
    body += b"".join(be16(len(e)) for e in encoded) + b"".join(encoded)
    write(os.path.join(out, "rle.8blg"), body)
    write(os.path.join(out, "rle.8blg.expected"), p.tobytes())
    os.remove(tif)
    os.remove(packed)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bim_map(out)
    raw_native(out)
    rle_native(out)


if __name__ == "__main__":
    main()
