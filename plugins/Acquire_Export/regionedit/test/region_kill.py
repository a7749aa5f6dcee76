#!/usr/bin/python3
"""Kills an export once its first band has reached the file, then checks
what a crash leaves: the file's length unchanged, every byte outside the
rectangle as it was, and each byte inside it either old or new (a write cut
short by the kill may end inside a row: the kernel stops it at a page).
Native planar files, whose channel rows are runs of their own.

  region_kill.py LAYOUT.json PART.pam ORIGINAL_COPY -- COMMAND...

Exit 0 when the process was killed part way and the file is as described;
1 otherwise (also when the export finished before it could be killed).
"""
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import region_roundtrip as rr  # noqa: E402

rf = rr.rf


def main():
    layout = json.load(open(sys.argv[1]))
    pam, original_copy = sys.argv[2], sys.argv[3]
    command = sys.argv[sys.argv.index("--") + 1:]
    path = layout["path"]
    _, _, (top, left, bottom, right), _, _ = rr.tag_of(pam)
    new = rr.doc_values(pam)
    chans = layout["channels"]
    first_run = rf.native_position(layout, top, 0) + left
    width = right - left
    with open(original_copy, "rb") as f:
        old_first = f.read()[first_run: first_run + width]
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    killed = False
    fd = os.open(path, os.O_RDONLY)
    while proc.poll() is None:
        if os.pread(fd, width, first_run) != old_first:
            os.kill(proc.pid, signal.SIGKILL)
            killed = True
            break
        time.sleep(0.0002)
    os.close(fd)
    proc.wait()
    if not killed:
        print("the export ended (status %d) before it was killed" % proc.returncode)
        return 1
    got = np.fromfile(path, dtype=np.uint8)
    was = np.fromfile(original_copy, dtype=np.uint8)
    if got.size != was.size:
        print("length %d, was %d" % (got.size, was.size))
        return 1
    inside = np.zeros(got.size, dtype=bool)
    new_rows = old_rows = 0
    for ch in range(chans):
        for r in range(top, bottom):
            start = rf.native_position(layout, r, ch) + left
            inside[start: start + width] = True
            g = got[start: start + width]
            n, o = new[r - top, :, ch], was[start: start + width]
            if np.array_equal(g, n):
                new_rows += 1
            elif not np.all((g == n) | (g == o)):
                print("channel %d row %d holds bytes neither old nor new" % (ch, r))
                return 1
            else:
                old_rows += 1
    changed = np.nonzero((got != was) & ~inside)[0]
    if changed.size:
        print("byte %d outside the rectangle changed" % changed[0])
        return 1
    if old_rows == 0:
        print("every row was written: the kill came too late to tell")
        return 1
    print("killed with %d rows new and %d old or partly written" % (new_rows, old_rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
