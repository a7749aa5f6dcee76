#!/usr/bin/python3
"""The model side of regionedit's round trips through plughost.

  region_roundtrip.py acquired LAYOUT.json PART.pam TOP LEFT BOTTOM RIGHT
      the acquired document holds the file's pixels at the rectangle (as the
      document sees them), and its companion's "part" tag names the file and
      the rectangle
  region_roundtrip.py exported LAYOUT.json PART.pam ORIGINAL_HEAD ORIGINAL_SIZE
      the whole file equals the original with the tag's rectangle replaced
      by the document's pixels, stored the way the file stores them; bytes
      outside the rectangle are compared with the model (and with the copy
      of the original's first bytes)
  region_roundtrip.py edit PART.pam
      rewrites the document's pixels (x -> x * 5 + 77 + y), keeping its name
  region_roundtrip.py tag PART.pam
      prints the tag: top left bottom right columns rows name
  region_roundtrip.py preview LAYOUT.json SNAPSHOT.png X Y W H
      the preview at (X, Y, W, H) of the dialog snapshot shows the file's
      rows and columns the nearest-neighbour sampling picks (grey files)

The file layouts come from region_fixtures.py, which shares nothing with the
code under test.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.environ.get("REGION_FIXTURES_DIR", os.path.join(os.path.dirname(__file__), "../formats/test")))
import region_fixtures as rf  # noqa: E402


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    head = {}
    for line in data[:end].decode().split("\n")[1:]:
        if " " in line:
            k, v = line.split(" ", 1)
            head[k] = v
    w, h, d = int(head["WIDTH"]), int(head["HEIGHT"]), int(head["DEPTH"])
    pixels = np.frombuffer(data[end:end + w * h * d], dtype=np.uint8).reshape(h, w, d).copy()
    return head, pixels, data[:end]


def doc_values(path):
    """The document's channel values (CMYK PAM files hold ink amounts)."""
    head, pixels, _ = read_pam(path)
    if head.get("TUPLTYPE", "").startswith("CMYK"):
        pixels[:, :, :4] = 255 - pixels[:, :, :4]
    return pixels


def companion_resources(path):
    """{type: [data, ...]} of the AppleDouble companion's resource fork."""
    comp = os.path.join(os.path.dirname(path) or ".", "._" + os.path.basename(path))
    with open(comp, "rb") as f:
        b = f.read()
    n = struct.unpack(">H", b[24:26])[0]
    fork = None
    for i in range(n):
        eid, off, length = struct.unpack(">III", b[26 + 12 * i: 38 + 12 * i])
        if eid == 2:
            fork = b[off: off + length]
    out = {}
    if not fork:
        return out
    data_off, map_off = struct.unpack(">II", fork[0:8])
    type_list = map_off + struct.unpack(">H", fork[map_off + 24: map_off + 26])[0]
    types = struct.unpack(">H", fork[type_list: type_list + 2])[0] + 1
    for t in range(types):
        at = type_list + 2 + 8 * t
        rtype = fork[at: at + 4].decode("mac_roman")
        count = struct.unpack(">H", fork[at + 4: at + 6])[0] + 1
        ref_at = type_list + struct.unpack(">H", fork[at + 6: at + 8])[0]
        for r in range(count):
            ref = fork[ref_at + 12 * r: ref_at + 12 * r + 12]
            doff = struct.unpack(">I", b"\0" + ref[5:8])[0]
            start = data_off + doff
            size = struct.unpack(">I", fork[start: start + 4])[0]
            out.setdefault(rtype, []).append(fork[start + 4: start + 4 + size])
    return out


def tag_of(path):
    tags = companion_resources(path).get("part", [])
    if len(tags) != 1 or len(tags[0]) != 92:
        raise SystemExit("expected one 92-byte part tag, found %r" % [len(t) for t in tags])
    t = tags[0]
    version = struct.unpack(">i", t[0:4])[0]
    name = t[13: 13 + t[12]].decode("mac_roman")
    top, left, bottom, right = struct.unpack(">hhhh", t[76:84])
    cols, rows = struct.unpack(">ii", t[84:92])
    return version, name, (top, left, bottom, right), cols, rows


def file_values(layout, top, left, bottom, right):
    """The file's pixels at the rectangle as the document sees them."""
    chans, cols = layout["channels"], layout["cols"]
    rows_with_data = set(rf.data_rows(layout))
    out = np.zeros((bottom - top, right - left, chans), dtype=np.int64)
    for r in range(top, bottom):
        if r in rows_with_data:
            out[r - top] = rf.pattern(layout, r, chans, cols)[left:right].astype(np.int64)
    if layout["format"] == "tiff":
        for ch in range(chans):
            out[:, :, ch] = rf.tiff_correct(layout, ch, out[:, :, ch])
    return (out & 255).astype(np.uint8)


def whole_file(layout, area, tile, original):
    """The file against the original with the area's runs put in."""
    want = original.copy()
    for _, start, step, values in rf.area_runs(layout, area, tile):
        want[start: start + (len(values) - 1) * step + 1: step] = values
    got = np.fromfile(layout["path"], dtype=np.uint8)
    if got.size != want.size:
        return "size %d, expected %d" % (got.size, want.size)
    bad = np.nonzero(got != want)[0]
    if bad.size:
        return "byte %d is %d, expected %d" % (bad[0], got[bad[0]], want[bad[0]])
    return None


def main():
    cmd = sys.argv[1]
    if cmd == "acquired":
        layout = json.load(open(sys.argv[2]))
        top, left, bottom, right = map(int, sys.argv[4:8])
        got = doc_values(sys.argv[3])
        want = file_values(layout, top, left, bottom, right)
        if got.shape != want.shape:
            print("document is %s, expected %s" % (got.shape, want.shape))
            return 1
        if not np.array_equal(got, want):
            y, x, c = (int(v[0]) for v in np.nonzero(got != want))
            print("pixel (%d, %d) channel %d is %d, expected %d" % (x, y, c, got[y, x, c], want[y, x, c]))
            return 1
        version, name, rect, cols, rows = tag_of(sys.argv[3])
        want_tag = (5, os.path.basename(layout["path"]), (top, left, bottom, right), layout["cols"], layout["rows"])
        if (version, name, rect, cols, rows) != want_tag:
            print("tag %r, expected %r" % ((version, name, rect, cols, rows), want_tag))
            return 1
        return 0
    if cmd == "exported":
        layout = json.load(open(sys.argv[2]))
        layout["header_copy"] = sys.argv[4]
        _, _, (top, left, bottom, right), _, _ = tag_of(sys.argv[3])
        tile = doc_values(sys.argv[3])
        tile_path = sys.argv[3] + ".tile"
        tile.tofile(tile_path)
        area = {"top": top, "left": left, "bottom": bottom, "right": right, "first": 0, "limit": layout["channels"]}
        layout["expected_size"] = int(sys.argv[5])
        head = np.fromfile(sys.argv[4], dtype=np.uint8)
        if head.size == layout["expected_size"]:
            problem = whole_file(layout, area, tile, head)  # the copy is the whole original
        else:
            problem = rf.check(layout, area, tile_path, head.size)
        os.remove(tile_path)
        if problem:
            print(problem)
            return 1
        return 0
    if cmd == "edit":
        path = sys.argv[2]
        head, pixels, header = read_pam(path)
        h, w, d = pixels.shape
        y = np.arange(h, dtype=np.int64)[:, None, None]
        edited = ((pixels.astype(np.int64) * 5 + 77 + y) & 255).astype(np.uint8)
        with open(path, "wb") as f:
            f.write(header + edited.tobytes())
        return 0
    if cmd == "tag":
        version, name, rect, cols, rows = tag_of(sys.argv[2])
        print(*rect, cols, rows, name)
        return 0
    if cmd == "preview":
        from PIL import Image
        layout = json.load(open(sys.argv[2]))
        x0, y0, w, h = map(int, sys.argv[4:8])
        shot = np.asarray(Image.open(sys.argv[3]).convert("RGB"))[y0: y0 + h, x0: x0 + w, 0]
        rows, cols = layout["rows"], layout["cols"]
        step = (cols << 16) // w
        want = np.zeros((h, w), dtype=np.uint8)
        for y in range(h):
            r = min(rows - 1, int(np.float32(y) * np.float32(rows) / np.float32(h)))
            line = file_values(layout, r, 0, r + 1, cols)[0, :, 0]
            for x in range(w):
                want[y, x] = line[min(cols - 1, (x * step + 0x8000) >> 16)]
        if not np.array_equal(shot, want):
            y, x = (int(v[0]) for v in np.nonzero(shot != want))
            print("preview pixel (%d, %d) is %d, expected %d" % (x, y, shot[y, x], want[y, x]))
            return 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
