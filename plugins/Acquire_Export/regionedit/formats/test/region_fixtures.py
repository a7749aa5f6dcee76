#!/usr/bin/python3
"""Writes the region edit test files (TIFF, Scitex CT, native planar with its
resource fork in an AppleDouble companion) from a JSON description, and
checks a file after a Put against a model of it: the original with the area
replaced by the tile's bytes, corrected the way the file stores them.

  region_fixtures.py write LAYOUT.json
  region_fixtures.py check LAYOUT.json AREA.json TILE.bin

The model knows each layout on its own (strip tables, channel lines and their
pad bytes, planes); it shares nothing with the code under test. Large files
are sparse: only "marker" rows hold data, and the comparison walks the data
extents of the file (SEEK_DATA, SEEK_HOLE) rather than every byte.
"""
import json
import os
import struct
import sys

import numpy as np


def pattern(layout, row, channels, cols):
    """The stored bytes of one row: value(r, c, ch) = r*7 + c*13 + ch*29 + seed."""
    seed = layout.get("seed", 0)
    c = np.arange(cols, dtype=np.int64)[:, None]
    ch = np.arange(channels, dtype=np.int64)[None, :]
    return ((row * 7 + c * 13 + ch * 29 + seed) & 255).astype(np.uint8)  # cols x channels


def data_rows(layout):
    rows = layout["rows"]
    if layout.get("no_pixels"):
        return []
    if layout.get("sparse"):
        return sorted(set(r for r in layout["marker_rows"] if 0 <= r < rows))
    return range(rows)


# --- TIFF -----------------------------------------------------------------

TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}


def tiff_layout(layout):
    rows, cols, spp = layout["rows"], layout["cols"], layout["channels"]
    rps = layout.get("rps", rows)
    strips = (rows + rps - 1) // rps
    row_bytes = cols * spp
    offsets = layout.get("strip_offsets")
    if offsets is None:
        start = layout.get("data_offset", 4096 + 16 * strips)
        offsets = [start + s * rps * row_bytes for s in range(strips)]
    return rps, row_bytes, offsets


def tiff_row_position(layout, row):
    rps, row_bytes, offsets = tiff_layout(layout)
    return offsets[row // rps] + (row % rps) * row_bytes


def write_tiff(layout, f):
    e = "<" if layout.get("little", False) else ">"
    rows, cols, spp = layout["rows"], layout["cols"], layout["channels"]
    rps, row_bytes, offsets = tiff_layout(layout)
    counts = layout.get("strip_byte_counts")
    if counts is None:
        counts = [min(rps, rows - s * rps) * row_bytes for s in range(len(offsets))]
    entries = []  # (tag, type, values)
    entries.append((256, 3, [cols]))
    entries.append((257, 3, [rows]))
    entries.append((258, 3, [8] * spp))
    entries.append((259, 3, [1]))
    if layout.get("photometric") is not None:
        entries.append((262, 3, [layout["photometric"]]))
    entries.append((273, 4, offsets))
    entries.append((277, 3, [spp]))
    entries.append((278, 4, [layout.get("rps_stored", rps)]))
    if not layout.get("omit_byte_counts"):
        entries.append((279, 4, counts))
    entries.append((282, 5, [(layout.get("xres", 72), 1)]))
    entries.append((283, 5, [(layout.get("yres", 72), 1)]))
    entries.append((284, 3, [1]))
    entries.append((296, 3, [layout.get("unit", 2)]))
    if layout.get("dotrange") is not None:
        entries.append((336, 3, layout["dotrange"]))
    if layout.get("colormap") is not None:
        entries.append((320, 3, layout["colormap"]))
    colour = {0: 1, 1: 1, 2: 3, 3: 1, 5: 4, 8: 3}.get(layout.get("photometric"), spp)
    if spp > colour:
        entries.append((338, 3, [0] * (spp - colour)))
    if layout.get("resource_block") is not None:
        entries.append((34377, 7, bytes.fromhex(layout["resource_block"])))
    if layout.get("exif") is not None:
        entries.append((34665, 4, [layout["exif"]["at"]]))
    entries.sort(key=lambda e: e[0])
    if layout.get("reverse_entries"):
        entries.reverse()

    ifd = 8
    value_area = ifd + 2 + 12 * len(entries) + 4
    blob = bytearray()
    raw_entries = bytearray()
    shared = {}
    for tag, typ, values in entries:
        if typ == 7:
            data = bytes(values)
        elif typ == 5:
            data = b"".join(struct.pack(e + "II", n, d) for n, d in values)
        else:
            fmt = {3: "H", 4: "I"}[typ]
            data = b"".join(struct.pack(e + fmt, v) for v in values)
        count = layout.get("count_override", {}).get(str(tag), len(values))
        if len(data) <= 4:
            field = data.ljust(4, b"\0")
        elif layout.get("share_values") and data in shared:
            field = struct.pack(e + "I", shared[data])
        else:
            shared[data] = value_area + len(blob)
            field = struct.pack(e + "I", value_area + len(blob))
            blob += data
            if len(blob) % 2:
                blob += b"\0"
        raw_entries += struct.pack(e + "HHI", tag, typ, count) + field
    head = (b"II" if e == "<" else b"MM") + struct.pack(e + "HI", 42, ifd)
    next_ifd = layout.get("second_ifd", {}).get("at", 0)
    f.write(head + struct.pack(e + "H", len(entries)) + raw_entries + struct.pack(e + "I", next_ifd) + blob)
    end = max(offsets[s] + counts[s] for s in range(len(offsets))) if offsets else 0
    f.truncate(max(end, layout.get("file_size", 0)))
    for r in data_rows(layout):
        f.seek(tiff_row_position(layout, r))
        f.write(pattern(layout, r, spp, cols).tobytes())
    # Metadata directories: {"at": offset, "value_at": offset}, each one
    # entry of 20 ASCII bytes stored at value_at (EXIF: DateTimeOriginal;
    # a second image directory: ImageDescription).
    for key, tag in (("exif", 36867), ("second_ifd", 270)):
        meta = layout.get(key)
        if meta is None or meta["at"] == ifd:
            continue
        f.seek(meta["at"])
        f.write(struct.pack(e + "HHHII", 1, tag, 2, 20, meta["value_at"]) + struct.pack(e + "I", 0))
        f.seek(meta["value_at"])
        f.write(b"2026:12:14 04:30:00\0")
    if layout.get("cut_to") is not None:
        f.truncate(layout["cut_to"])


def tiff_correct(layout, channel, values):
    phot = layout.get("photometric")
    if phot == 0:
        values = 255 - values
    if phot == 8 and channel in (1, 2):
        values = values ^ 0x80
    if phot == 5 and channel < 4 and (layout.get("dotrange") is None or layout["dotrange"][1] >= layout["dotrange"][0]):
        values = 255 - values
    return values


# --- Scitex CT ------------------------------------------------------------

def scitex_padded(layout):
    return layout["cols"] + (layout["cols"] & 1)


def scitex_position(layout, row, channel):
    return 2048 + (row * layout["channels"] + channel) * scitex_padded(layout)


def write_scitex(layout, f):
    rows, cols, chans = layout["rows"], layout["cols"], layout["channels"]
    head = bytearray(2048)
    head[0:2] = b"CT"
    head[80:82] = b"CT"
    head[1024] = layout.get("units", 1)
    head[1025] = layout.get("channels_byte", chans)
    head[1026:1028] = struct.pack(">H", {1: 0x8, 3: 0x7, 4: 0xF}.get(chans, 0xF))
    head[1028:1042] = layout.get("height_text", "+.10000000E+01").encode()
    head[1042:1056] = layout.get("width_text", "+.20000000E+01").encode()
    head[1056:1068] = layout.get("rows_text", "+%011d" % rows).encode()
    head[1068:1080] = layout.get("cols_text", "+%011d" % cols).encode()
    f.write(head)
    padded = scitex_padded(layout)
    f.truncate(2048 + rows * chans * padded - layout.get("short_by", 0))
    for r in data_rows(layout):
        p = pattern(layout, r, chans, cols)
        line = bytearray()
        for ch in range(chans):
            line += p[:, ch].tobytes() + (b"\xA5" if cols & 1 else b"")
        f.seek(2048 + r * chans * padded)
        f.write(line[: max(0, 2048 + rows * chans * padded - layout.get("short_by", 0) - f.tell())])


# --- Native planar ----------------------------------------------------------

def native_position(layout, row, channel):
    return (channel * layout["rows"] + row) * layout["cols"]


def write_native(layout, f):
    rows, cols, chans = layout["rows"], layout["cols"], layout["channels"]
    f.truncate(chans * rows * cols - layout.get("short_by", 0))
    for r in data_rows(layout):
        p = pattern(layout, r, chans, cols)
        for ch in layout.get("marker_channels", range(chans)):
            pos = native_position(layout, r, ch)
            f.seek(pos)
            f.write(p[:, ch].tobytes()[: max(0, chans * rows * cols - layout.get("short_by", 0) - pos)])


def native_resources(layout):
    res = {}
    header = layout.get("header")
    if header is None:
        header = [layout["channels"], layout["rows"], layout["cols"], 0, layout.get("mode", 3)]
    res[1000] = struct.pack(">5h", *header)[: layout.get("header_bytes", 10)]
    for key, value in layout.get("resources", {}).items():
        res[int(key)] = bytes.fromhex(value)
    for key in layout.get("omit", []):
        res.pop(int(key), None)
    return res


def resource_fork(resources):
    """A classic resource fork holding 8BIM resources {id: bytes}."""
    data = bytearray()
    refs = []
    for rid in sorted(resources):
        refs.append((rid, len(data)))
        data += struct.pack(">I", len(resources[rid])) + resources[rid]
    data_offset = 256
    type_list = struct.pack(">H", 0) + b"8BIM" + struct.pack(">HH", len(refs) - 1, 2 + 8)
    ref_list = b"".join(struct.pack(">hhI", rid, -1, off & 0xFFFFFF) + b"\0\0\0\0" for rid, off in refs)
    map_body = bytearray(16) + bytes(4) + bytes(2) + bytes(2)
    type_offset = len(map_body) + 4
    name_offset = type_offset + len(type_list) + len(ref_list)
    map_body += struct.pack(">HH", type_offset, name_offset) + type_list + ref_list
    map_offset = data_offset + len(data)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), len(map_body))
    map_body[0:16] = header
    return header + bytes(data_offset - 16) + bytes(data) + bytes(map_body)


def write_companion(path, file_type, fork):
    entries = [(9, struct.pack(">4s4sH", file_type.encode("latin-1"), b"????", 0).ljust(32, b"\0"))]
    if fork is not None:
        entries.append((2, fork))
    header = struct.pack(">II", 0x00051607, 0x00020000) + bytes(16) + struct.pack(">H", len(entries))
    offset = len(header) + 12 * len(entries)
    table, body = b"", b""
    for eid, data in entries:
        table += struct.pack(">III", eid, offset + len(body), len(data))
        body += data
    folder, name = os.path.split(path)
    with open(os.path.join(folder, "._" + name), "wb") as c:
        c.write(header + table + body)


def write(layout):
    path = layout["path"]
    with open(path, "wb") as f:
        {"tiff": write_tiff, "scitex": write_scitex, "native": write_native}[layout["format"]](layout, f)
    fork = None
    if layout["format"] == "native" and not layout.get("no_fork"):
        fork = resource_fork(native_resources(layout))
    elif layout.get("scitex_resources"):
        fork = resource_fork({int(k): bytes.fromhex(v) for k, v in layout["scitex_resources"].items()})
    if layout.get("file_type") is not None or fork is not None:
        default = {"tiff": "TIFF", "scitex": "..CT", "native": "8BIM"}[layout["format"]]
        write_companion(path, layout.get("file_type") or default, fork)


# --- The model after a Put ----------------------------------------------------

def area_runs(layout, area, tile):
    """(position, bytes) of every run the area covers in the file, stored form.
    tile: rows x cols x channels of the area, as the host holds them."""
    top, left, bottom, right, c0, c1 = (area[k] for k in ("top", "left", "bottom", "right", "first", "limit"))
    fmt = layout["format"]
    runs = []
    for r in range(bottom - top):
        row = top + r
        if fmt == "tiff":
            spp = layout["channels"]
            base = tiff_row_position(layout, row) + left * spp
            for ch in range(c0, c1):
                values = tiff_correct(layout, ch, tile[r, :, ch - c0].astype(np.int64)).astype(np.uint8)
                runs.append(("chunky", base + ch, spp, values))
        else:
            for ch in range(c0, c1):
                pos = (scitex_position if fmt == "scitex" else native_position)(layout, row, ch) + left
                runs.append(("plain", pos, 1, tile[r, :, ch - c0]))
    return runs


def model_original(layout, position, length):
    """The original file's bytes at [position, position + length)."""
    out = np.zeros(length, dtype=np.uint8)
    fmt = layout["format"]
    cols, chans = layout["cols"], layout["channels"]
    for r in data_rows(layout):
        p = pattern(layout, r, chans, cols)
        if fmt == "tiff":
            segs = [(tiff_row_position(layout, r), p.reshape(-1))]
        elif fmt == "scitex":
            segs = []
            for ch in range(chans):
                line = p[:, ch]
                if cols & 1:
                    line = np.concatenate([line, np.array([0xA5], dtype=np.uint8)])
                segs.append((scitex_position(layout, r, ch), line))
        else:
            segs = [(native_position(layout, r, ch), p[:, ch]) for ch in layout.get("marker_channels", range(chans))]
        for start, data in segs:
            lo, hi = max(start, position), min(start + len(data), position + length)
            if lo < hi:
                out[lo - position: hi - position] = data[lo - start: hi - start]
    return out


def data_extents(path):
    extents = []
    with open(path, "rb") as f:
        fd = f.fileno()
        size = os.fstat(fd).st_size
        pos = 0
        while pos < size:
            try:
                start = os.lseek(fd, pos, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(fd, start, os.SEEK_HOLE)
            extents.append((start, end))
            pos = end
    return extents


def check(layout, area, tile_path, header_bytes):
    rows = area["bottom"] - area["top"]
    cols = area["right"] - area["left"]
    chans = area["limit"] - area["first"]
    tile = np.fromfile(tile_path, dtype=np.uint8).reshape(rows, cols, chans)
    runs = area_runs(layout, area, tile)
    path = layout["path"]
    size = os.path.getsize(path)
    expected_size = layout.get("expected_size")
    if expected_size is not None and size != expected_size:
        return "size %d, expected %d" % (size, expected_size)

    def expected(position, length):
        out = model_original(layout, position, length)
        if position < header_bytes:
            with open(layout["header_copy"], "rb") as h:
                h.seek(position)
                head = np.frombuffer(h.read(min(length, header_bytes - position)), dtype=np.uint8)
            out[: len(head)] = head
        for kind, start, step, values in runs:
            n = len(values)
            span = (n - 1) * step + 1
            lo, hi = max(start, position), min(start + span, position + length)
            if lo >= hi:
                continue
            idx = np.arange(n) * step + start
            keep = (idx >= position) & (idx < position + length)
            out[idx[keep] - position] = values[keep]
        return out

    # Every data extent of the file, and every run of the model, must agree.
    spans = data_extents(path)
    spans += [(start, start + (len(values) - 1) * step + 1) for _, start, step, values in runs]
    spans += [(0, min(size, max(header_bytes, 1)))]
    chunk = 1 << 24
    with open(path, "rb") as f:
        for start, end in sorted(spans):
            pos = start
            while pos < end:
                n = min(chunk, end - pos)
                f.seek(pos)
                got = np.frombuffer(f.read(n), dtype=np.uint8)
                want = expected(pos, n)
                if len(got) != n:
                    return "file ends at %d inside [%d, %d)" % (pos + len(got), start, end)
                if not np.array_equal(got, want):
                    bad = int(np.nonzero(got != want)[0][0])
                    return "byte %d is %d, expected %d" % (pos + bad, got[bad], want[bad])
                pos += n
    return None


def main():
    if sys.argv[1] == "write":
        with open(sys.argv[2]) as s:
            write(json.load(s))
        return 0
    if sys.argv[1] == "check":
        with open(sys.argv[2]) as s:
            layout = json.load(s)
        with open(sys.argv[3]) as a:
            area = json.load(a)
        header_bytes = os.path.getsize(layout["header_copy"]) if layout.get("header_copy") else 0
        problem = check(layout, area, sys.argv[4], header_bytes)
        if problem:
            print(problem)
            return 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
