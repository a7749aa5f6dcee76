#!/usr/bin/env python3
"""Writes the colour-table fixtures of the gifexport tests from the
published layouts of the three formats the export reads:

  swatch file (.aco): big-endian words: version 1, count, then per colour
      colour space (0 = RGB), four 16-bit components (red, green, blue, 0);
  colour table (.act): 256 x (red, green, blue) bytes;
  RIFF palette (.pal): "RIFF", length, "PAL ", "data", chunk length,
      version 0x0300 and count (little-endian words), count x (r, g, b, flags).

The colours are the ones the tests expect (see PaletteColours in
GifPaletteTest.cpp): entry i of a palette of n is ((i * 37) % 256,
(i * 91 + 11) % 256, (255 - i * 13) % 256).

    python3 make_palettes.py [FOLDER]      (default: fixtures/ beside this script)
"""
import os
import struct
import sys


def colour(i):
    return ((i * 37) % 256, (i * 91 + 11) % 256, (255 - i * 13) % 256)


def aco(count, space=0, version=1, entries=None):
    out = struct.pack(">HH", version, count)
    for i in range(count if entries is None else entries):
        r, g, b = colour(i)
        out += struct.pack(">HHHHH", space, r * 257, g * 257, b * 257, 0)
    return out


def act(entries=256):
    return b"".join(bytes(colour(i)) for i in range(256))[: entries * 3]


def riff_pal(count, form=b"PAL "):
    data = struct.pack("<HH", 0x0300, count) + b"".join(bytes(colour(i)) + b"\0" for i in range(count))
    chunk = b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + form + chunk


FILES = {
    "sixteen.aco": aco(16),
    "cmyk.aco": aco(4, space=2),
    "version3.aco": aco(4, version=3),
    "truncated.aco": aco(16, entries=5),
    "ramp.act": act(),
    "short.act": act(200),
    "eight.pal": riff_pal(8),
    "wave.pal": riff_pal(8, form=b"WAVE"),
    "riffpalette": riff_pal(12),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
    os.makedirs(folder, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
