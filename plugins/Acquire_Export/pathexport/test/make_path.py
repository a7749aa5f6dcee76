#!/usr/bin/python3
"""Writes path data: 26-byte big-endian records, one per word of the text.

    make_path.py OUT 'WORD ...'

A word is SELECTOR:VALUES. A length record (selector 0 or 3) takes one
value, the knot count. A knot record takes six values (preceding control,
anchor, leaving control, each vertical then horizontal) or two (the anchor,
both controls on it); a value is a fraction of the image (8.24: 0.5, 3/16,
-127.5) or a raw 32-bit number in hex (0x01000000). Any other selector makes
a record of zeros after it. "raw:HEX" appends bytes as they are.
"""
import struct
import sys
from fractions import Fraction


def value(text):
    if text.lower().startswith(("0x", "-0x")):
        return int(text, 16)
    return int(Fraction(text) * (1 << 24))


def records(text):
    out = bytearray()
    for word in text.split():
        sel, _, rest = word.partition(":")
        if sel == "raw":
            out += bytes.fromhex(rest)
            continue
        sel = int(sel)
        vals = [v for v in rest.split(",") if v]
        if sel in (0, 3):
            out += struct.pack(">hh22x", sel, int(vals[0]))
        elif sel in (1, 2, 4, 5):
            nums = [value(v) for v in vals]
            if len(nums) == 2:
                nums = nums * 3
            assert len(nums) == 6, word
            out += struct.pack(">h", sel) + b"".join(struct.pack(">I", n & 0xFFFFFFFF) for n in nums)
        else:
            out += struct.pack(">h24x", sel)
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(records(sys.argv[2]))
