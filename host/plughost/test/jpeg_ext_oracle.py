#!/usr/bin/python3
"""Helpers of jpeg_ext_cli_test.sh.

sources                  writes the test pictures (PGM/PPM, 8, 12 and 16 bits)
lossless OUT SRC P PT [separate]
                         writes SRC as a lossless JPEG (SOF3) with predictor P
                         and point transform PT, one interleaved scan or one
                         scan a component; a minimal writer for the predictors
                         the `jpeg` tool does not choose, whose files that tool
                         decodes as the oracle
compare OURS PEER TOL [FLAGS]
                         OURS (8 bits) against PEER reduced to 8 bits as
                         round(v * 255 / max); the largest difference must be
                         at most TOL. FLAGS, comma-separated: skipcol8 leaves
                         out columns 8k+1, chroma compares channels 1 and 2
                         only (see the test script)
channel OURS SRC C       channel C of OURS equals channel C of SRC reduced
truncated OURS SRC PT    OURS equals SRC with its PT low bits cleared, reduced
multi JPG N              writes a lossless JPG of N components (12-bit noise,
                         predictor 6; one scan a component when N is 2), and
                         the samples in JPG.npy
pam OURS JPG             the PAM OURS holds JPG.npy's samples reduced (for
                         CMYK, 255 less them: the document holds the file's
                         values, 255 for no ink, and a PAM ink amounts)
"""
import re
import sys

import numpy as np


# The tag that opens an APP14 colour-transform segment (transform 0: none).
APP14_TAG = bytes.fromhex('41646f6265')

def read_pnm(path):
    data = open(path, 'rb').read()
    head = re.match(rb'(P[56])\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
    channels = 3 if head.group(1) == b'P6' else 1
    w, h, maxval = (int(head.group(k)) for k in (2, 3, 4))
    dtype = '>u2' if maxval > 255 else 'u1'
    pixels = np.frombuffer(data, dtype=dtype, count=w * h * channels, offset=head.end())
    return pixels.reshape(h, w, channels).astype(np.int64), maxval


def write_pnm(path, pixels, maxval):
    h, w, c = pixels.shape
    magic = b'P6' if c == 3 else b'P5'
    dtype = '>u2' if maxval > 255 else 'u1'
    with open(path, 'wb') as f:
        f.write(b'%s\n%d %d\n%d\n' % (magic, w, h, maxval))
        f.write(pixels.astype(dtype).tobytes())


def reduce8(pixels, maxval):
    return (pixels * 255 + maxval // 2) // maxval


def sources():
    rng = np.random.default_rng(58)
    for w, h in [(1, 1), (17, 9), (333, 67)]:
        y, x = np.mgrid[0:h, 0:w]
        smooth = (np.sin(x / 7.0) * 1500 + np.cos(y / 5.0) * 500 + 2048).astype(np.int64)
        ramp = (x * 37 + y * 11) % 4096
        noise = rng.integers(0, 4096, (h, w))
        rgb = np.stack([ramp, smooth, noise], 2)
        write_pnm('c12-%dx%d.ppm' % (w, h), rgb, 4095)
        write_pnm('g12-%dx%d.pgm' % (w, h), smooth[..., None], 4095)
        write_pnm('c8-%dx%d.ppm' % (w, h), rgb >> 4, 255)
        write_pnm('g16-%dx%d.pgm' % (w, h), (smooth * 16 + noise % 16)[..., None], 65535)
        write_pnm('g2-%dx%d.pgm' % (w, h), (noise % 4)[..., None], 3)


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def segment(marker, body):
    return bytes([0xFF, marker]) + (len(body) + 2).to_bytes(2, 'big') + body


def lossless(out, src, predictor, pt, separate=False):
    pixels, maxval = src if isinstance(src, tuple) else read_pnm(src)
    precision = maxval.bit_length()
    h, w, nc = pixels.shape
    samples = pixels >> pt
    # One Huffman table: the 17 difference categories, 5 bits each.
    counts = [0] * 16
    counts[4] = 17
    dht = segment(0xC4, bytes([0x00]) + bytes(counts) + bytes(range(17)))
    frame = bytes([precision]) + h.to_bytes(2, 'big') + w.to_bytes(2, 'big') + bytes([nc])
    for c in range(nc):
        frame += bytes([c + 1, 0x11, 0])
    stream = b'\xff\xd8' + segment(0xEE, APP14_TAG + b'\x00\x64\x00\x00\x00\x00\x00') + segment(0xC3, frame) + dht
    initial = 1 << (precision - pt - 1)

    def predict(s, y, x):
        if y == 0 and x == 0:
            return initial
        if y == 0:
            return s[y, x - 1]
        if x == 0:
            return s[y - 1, x]
        a, b, c = int(s[y, x - 1]), int(s[y - 1, x]), int(s[y - 1, x - 1])
        return [None, a, b, c, a + b - c, a + ((b - c) >> 1), b + ((a - c) >> 1), (a + b) >> 1][predictor]

    def code(bits, s, y, x):
        diff = (int(s[y, x]) - int(predict(s, y, x))) & 0xFFFF
        if diff >= 0x8000:
            diff -= 0x10000
        cat = 16 if diff == -0x8000 else abs(diff).bit_length()
        bits.put(cat, 5)
        if 0 < cat < 16:
            bits.put(diff if diff > 0 else (diff - 1) & ((1 << cat) - 1), cat)

    groups = [[c] for c in range(nc)] if separate else [list(range(nc))]
    for group in groups:
        scan = bytes([len(group)]) + b''.join(bytes([c + 1, 0x00]) for c in group) + bytes([predictor, 0, pt])
        bits = Bits()
        for y in range(h):
            for x in range(w):
                for c in group:
                    code(bits, samples[:, :, c], y, x)
        stream += segment(0xDA, scan) + bits.flush()
    open(out, 'wb').write(stream + b'\xff\xd9')


def compare(ours, peer, tol, flags=''):
    a, _ = read_pnm(ours)
    b, maxval = read_pnm(peer)
    b = reduce8(b, maxval)
    if a.shape != b.shape:
        sys.exit('sizes differ: %s and %s' % (a.shape, b.shape))
    diff = np.abs(a - b)
    if 'chroma' in flags:
        diff = diff[..., 1:]
    if 'skipcol8' in flags:
        diff = diff[:, np.arange(a.shape[1]) % 8 != 1]
    worst = int(diff.max()) if diff.size else 0
    if worst > tol:
        sys.exit('largest difference %d (allowed %d), %d samples differ' % (worst, tol, int((diff > tol).sum())))


def truncated(ours, src, pt):
    a, _ = read_pnm(ours)
    b, maxval = read_pnm(src)
    if not np.array_equal(a, reduce8(b >> pt << pt, maxval)):
        sys.exit('differs from the source with %d bits cleared' % pt)


def multi(out, n):
    pixels = np.random.default_rng(n).integers(0, 4096, (9, 17, n))
    np.save(out + '.npy', pixels)
    lossless(out, (pixels, 4095), 6, 0, n == 2)


def pam(ours, jpg):
    data = open(ours, 'rb').read()
    head, body = data.split(b'ENDHDR\n', 1)
    fields = dict(line.split(b' ', 1) for line in head.split(b'\n')[1:] if b' ' in line)
    shape = (int(fields[b'HEIGHT']), int(fields[b'WIDTH']), int(fields[b'DEPTH']))
    got = np.frombuffer(body, dtype='u1', count=shape[0] * shape[1] * shape[2]).reshape(shape)
    want = reduce8(np.load(jpg + '.npy'), 4095)
    if fields.get(b'TUPLTYPE') == b'CMYK':
        want = 255 - want
    if not np.array_equal(got, want):
        sys.exit('the samples differ')


def channel(ours, src, c):
    a, _ = read_pnm(ours)
    b, maxval = read_pnm(src)
    if not np.array_equal(a[..., c], reduce8(b, maxval)[..., c]):
        sys.exit('channel %d differs from the source' % c)


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'sources':
        sources()
    elif cmd == 'lossless':
        lossless(args[0], args[1], int(args[2]), int(args[3]), len(args) > 4 and args[4] == 'separate')
    elif cmd == 'compare':
        compare(args[0], args[1], int(args[2]), args[3] if len(args) > 3 else '')
    elif cmd == 'truncated':
        truncated(args[0], args[1], int(args[2]))
    elif cmd == 'multi':
        multi(args[0], int(args[1]))
    elif cmd == 'pam':
        pam(args[0], args[1])
    elif cmd == 'channel':
        channel(args[0], args[1], int(args[2]))
    else:
        sys.exit('unknown command ' + cmd)
