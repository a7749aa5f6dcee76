"""Shared by the Python model tests of the filters: netpbm files in and out,
plughost runs, the host's Toolbox Random, and the check/summary lines.

A model test imports this file (its folder is put on sys.path by the test's
registration), builds small images, runs the module through plughost and
compares the result with its own reckoning, printing 'N passed, N failed'.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np


def read_pnm(path):
    """A binary PGM, PPM or PAM of maxval 255 as an array (rows, columns, planes)."""
    data = open(path, 'rb').read()
    if data[:2] == b'P7':
        end = data.index(b'ENDHDR\n') + 7
        head = dict(line.split(b' ', 1) for line in data[3:end - 7].split(b'\n') if b' ' in line)
        w, h, d = int(head[b'WIDTH']), int(head[b'HEIGHT']), int(head[b'DEPTH'])
        assert int(head[b'MAXVAL']) == 255
        return np.frombuffer(data[end:end + w * h * d], dtype=np.uint8).reshape(h, w, d).copy()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            while data[at:at + 1] != b'\n':
                at += 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    assert fields[0] in (b'P5', b'P6') and int(fields[3]) == 255, fields
    w, h = int(fields[1]), int(fields[2])
    d = 3 if fields[0] == b'P6' else 1
    return np.frombuffer(data[at:at + w * h * d], dtype=np.uint8).reshape(h, w, d).copy()


def write_pnm(path, img):
    """An array of 1 or 3 planes as PGM or PPM."""
    img = np.asarray(img, dtype=np.uint8)
    if img.ndim == 2:
        img = img[:, :, None]
    h, w, d = img.shape
    with open(path, 'wb') as f:
        f.write(b'%s\n%d %d\n255\n' % (b'P5' if d == 1 else b'P6', w, h))
        f.write(img.tobytes())


class Toolbox:
    """The host's Random: the minimal standard generator (seed times 16807
    modulo 2^31 - 1, a seed of 0 taken as 1), whose low 16 bits, signed, are
    the value; -32768 comes out as 0."""

    def __init__(self, seed):
        self.seed = seed

    def random(self):
        s = (self.seed & 0xFFFFFFFF) % 0x7FFFFFFF or 1
        self.seed = s * 16807 % 0x7FFFFFFF
        v = self.seed & 0xFFFF
        v = v - 65536 if v >= 32768 else v
        return 0 if v == -32768 else v


class Run:
    """A scratch folder and the plughost of the build (PLUGHOST, PLUGHOST_MODULES)."""

    def __init__(self):
        self.plughost = os.environ['PLUGHOST']
        self.env = dict(os.environ, PLUGHOST_PLUGINS=os.environ['PLUGHOST_MODULES'])
        self.dir = tempfile.mkdtemp()
        self.env['XDG_CONFIG_HOME'] = os.path.join(self.dir, 'config')
        self.passed = self.failed = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def plug(self, *args):
        """Runs plughost; its output on failure is raised."""
        p = subprocess.run([self.plughost, *map(str, args)], env=self.env, capture_output=True, text=True)
        if p.returncode:
            raise RuntimeError('plughost %s: %s' % (' '.join(map(str, args)), p.stdout + p.stderr))
        return p.stdout

    def filter(self, module, img, *options, mask=None):
        """The module run on `img` (rows, columns, planes) with these options."""
        src, out = self.path('in.pnm'), self.path('out.pnm')
        write_pnm(src, img)
        extra = []
        if mask is not None:
            write_pnm(self.path('mask.pgm'), mask)
            extra = ['--mask', self.path('mask.pgm')]
        if os.path.exists(out):
            os.remove(out)
        self.plug('filter', module, src, out, *options, *extra)
        return read_pnm(out)

    def check(self, name, got, want):
        """Byte-for-byte; the first few differing pixels are shown."""
        got, want = np.asarray(got), np.asarray(want)
        if got.shape == want.shape and np.array_equal(got, want):
            self.passed += 1
            return True
        self.failed += 1
        print('FAIL: %s' % name)
        if got.shape != want.shape:
            print('    shape %s, expected %s' % (got.shape, want.shape))
        else:
            where = np.argwhere(got != want)[:6]
            for at in where:
                t = tuple(at)
                print('    at %s: %s, expected %s' % (t, got[t], want[t]))
        return False

    def expect(self, name, ok, detail=''):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print('FAIL: %s %s' % (name, detail))

    def finish(self):
        import shutil
        shutil.rmtree(self.dir, ignore_errors=True)
        print('%d passed, %d failed' % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)
