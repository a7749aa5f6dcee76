#!/usr/bin/python3
"""Helpers of jpeg_ext_cli_test.sh.

sources                  writes the test pictures (PGM/PPM, 8, 12 and 16 bits)
lossless OUT SRC P PT [FLAGS]
                         writes SRC as a lossless JPEG with predictor P and
                         point transform PT; a minimal writer for the
                         predictors the `jpeg` tool does not choose, whose
                         files that tool decodes as the oracle. FLAGS,
                         comma-separated: separate writes one scan a
                         component (else one interleaved scan); arith codes
                         arithmetically (SOF11) instead of with Huffman codes
                         (SOF3); dac adds a conditioning segment with bounds
                         L 1 and U 4 in place of the defaults 0 and 1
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


# The probability estimation states of the arithmetic coder: Qe, the next
# state after an LPS and after an MPS renormalisation, and whether an LPS
# swaps the MPS sense.
QE = [
    (0x5A1D, 1, 1, 1), (0x2586, 14, 2, 0), (0x1114, 16, 3, 0), (0x080B, 18, 4, 0), (0x03D8, 20, 5, 0),
    (0x01DA, 23, 6, 0), (0x00E5, 25, 7, 0), (0x006F, 28, 8, 0), (0x0036, 30, 9, 0), (0x001A, 33, 10, 0),
    (0x000D, 35, 11, 0), (0x0006, 9, 12, 0), (0x0003, 10, 13, 0), (0x0001, 12, 13, 0), (0x5A7F, 15, 15, 1),
    (0x3F25, 36, 16, 0), (0x2CF2, 38, 17, 0), (0x207C, 39, 18, 0), (0x17B9, 40, 19, 0), (0x1182, 42, 20, 0),
    (0x0CEF, 43, 21, 0), (0x09A1, 45, 22, 0), (0x072F, 46, 23, 0), (0x055C, 48, 24, 0), (0x0406, 49, 25, 0),
    (0x0303, 51, 26, 0), (0x0240, 52, 27, 0), (0x01B1, 54, 28, 0), (0x0144, 56, 29, 0), (0x00F5, 57, 30, 0),
    (0x00B7, 59, 31, 0), (0x008A, 60, 32, 0), (0x0068, 62, 33, 0), (0x004E, 63, 34, 0), (0x003B, 32, 35, 0),
    (0x002C, 33, 9, 0), (0x5AE1, 37, 37, 1), (0x484C, 64, 38, 0), (0x3A0D, 65, 39, 0), (0x2EF1, 67, 40, 0),
    (0x261F, 68, 41, 0), (0x1F33, 69, 42, 0), (0x19A8, 70, 43, 0), (0x1518, 72, 44, 0), (0x1177, 73, 45, 0),
    (0x0E74, 74, 46, 0), (0x0BFB, 75, 47, 0), (0x09F8, 77, 48, 0), (0x0861, 78, 49, 0), (0x0706, 79, 50, 0),
    (0x05CD, 48, 51, 0), (0x04DE, 50, 52, 0), (0x040F, 50, 53, 0), (0x0363, 51, 54, 0), (0x02D4, 52, 55, 0),
    (0x025C, 53, 56, 0), (0x01F8, 54, 57, 0), (0x01A4, 55, 58, 0), (0x0160, 56, 59, 0), (0x0125, 57, 60, 0),
    (0x00F6, 58, 61, 0), (0x00CB, 59, 62, 0), (0x00AB, 61, 63, 0), (0x008F, 61, 32, 0), (0x5B12, 65, 65, 1),
    (0x4D04, 80, 66, 0), (0x412C, 81, 67, 0), (0x37D8, 82, 68, 0), (0x2FE8, 83, 69, 0), (0x293C, 84, 70, 0),
    (0x2379, 86, 71, 0), (0x1EDF, 87, 72, 0), (0x1AA9, 87, 73, 0), (0x174E, 72, 74, 0), (0x1424, 72, 75, 0),
    (0x119C, 74, 76, 0), (0x0F6B, 74, 77, 0), (0x0D51, 75, 78, 0), (0x0BB6, 77, 79, 0), (0x0A40, 77, 48, 0),
    (0x5832, 80, 81, 1), (0x4D1C, 88, 82, 0), (0x438E, 89, 83, 0), (0x3BDD, 90, 84, 0), (0x34EE, 91, 85, 0),
    (0x2EAE, 92, 86, 0), (0x299A, 93, 87, 0), (0x2516, 86, 71, 0), (0x5570, 88, 89, 1), (0x4CA9, 95, 90, 0),
    (0x44D9, 96, 91, 0), (0x3E22, 97, 92, 0), (0x3824, 99, 93, 0), (0x32B4, 99, 94, 0), (0x2E17, 93, 86, 0),
    (0x56A8, 95, 96, 1), (0x4F46, 101, 97, 0), (0x47E5, 102, 98, 0), (0x41CF, 103, 99, 0), (0x3C3D, 104, 100, 0),
    (0x375E, 99, 93, 0), (0x5231, 105, 102, 0), (0x4C0F, 106, 103, 0), (0x4639, 107, 104, 0), (0x415E, 103, 99, 0),
    (0x5627, 105, 106, 1), (0x50E7, 108, 107, 0), (0x4B85, 109, 103, 0), (0x5597, 110, 109, 0), (0x504F, 111, 107, 0),
    (0x5A10, 110, 111, 1), (0x5522, 112, 109, 0), (0x59EB, 112, 111, 1),
]


class Arith:
    """A binary arithmetic coder kept exact with Python's integers: the
    interval is [c, c + a) in units of 2^-(16 + shifts); the MPS takes the
    lower part unless it is the smaller one."""

    def __init__(self):
        self.c, self.a, self.shifts = 0, 0x10000, 0

    def code(self, stats, i, bit):
        index, mps = stats[i] if stats is not None else (0, 0)
        qe, next_lps, next_mps, swap = QE[index]
        self.a -= qe
        if bit == mps and self.a >= 0x8000:
            return
        upper = (self.a < qe) if bit == mps else (self.a >= qe)
        if upper:
            self.c += self.a
            self.a = qe
        if bit == mps:
            index = next_mps
        else:
            mps ^= swap
            index = next_lps
        if stats is not None:
            stats[i] = (index, mps)
        while self.a < 0x8000:
            self.a <<= 1
            self.c <<= 1
            self.shifts += 1

    def flush(self):
        value = ((self.c + 0x7FFF) >> 15) << 15
        assert value < self.c + self.a
        bits = 16 + self.shifts
        pad = -bits % 8
        data = (value << pad).to_bytes((bits + pad) // 8, 'big').rstrip(b'\0')
        return data.replace(b'\xff', b'\xff\x00')


def diff_class(d, lower, upper):
    m = abs(d)
    if m <= (1 << lower) >> 1:
        return 0
    if m <= 1 << upper:
        return 1 if d > 0 else 2
    return 3 if d > 0 else 4


def arith_diff(coder, stats, da, db, v, lower, upper):
    """A lossless difference, conditioned on those to the left and above."""
    cb = diff_class(db, lower, upper)
    s0 = 4 * (5 * diff_class(da, lower, upper) + cb)
    coder.code(stats, s0, int(v != 0))
    if v == 0:
        return
    sign = int(v < 0)
    coder.code(stats, s0 + 1, sign)
    sz = abs(v) - 1
    coder.code(stats, s0 + 2 + sign, int(sz != 0))
    if sz == 0:
        return
    x = 129 if cb > 2 else 100
    m = 1 << (sz.bit_length() - 1)
    coder.code(stats, x, int(m > 1))
    if m > 1:
        x, reached = x + 1, 2
        while reached < m:
            coder.code(stats, x, 1)
            reached, x = reached << 1, x + 1
        coder.code(stats, x, 0)
    bit = m >> 1
    while bit:
        coder.code(stats, x + 14, int(sz & bit != 0))
        bit >>= 1


def segment(marker, body):
    return bytes([0xFF, marker]) + (len(body) + 2).to_bytes(2, 'big') + body


def lossless(out, src, predictor, pt, flags=''):
    separate, arith, dac = ('separate' in flags), ('arith' in flags), ('dac' in flags)
    lower, upper = (1, 4) if dac else (0, 1)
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
    stream = b'\xff\xd8' + segment(0xEE, APP14_TAG + b'\x00\x64\x00\x00\x00\x00\x00')
    stream += segment(0xCB, frame) if arith else segment(0xC3, frame) + dht
    if dac:
        stream += segment(0xCC, bytes([0x00, upper << 4 | lower]))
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

    def difference(s, y, x):
        diff = (int(s[y, x]) - int(predict(s, y, x))) & 0xFFFF
        return diff - 0x10000 if diff >= 0x8000 else diff

    def code(bits, s, y, x):
        diff = difference(s, y, x)
        cat = 16 if diff == -0x8000 else abs(diff).bit_length()
        bits.put(cat, 5)
        if 0 < cat < 16:
            bits.put(diff if diff > 0 else (diff - 1) & ((1 << cat) - 1), cat)

    groups = [[c] for c in range(nc)] if separate else [list(range(nc))]
    for group in groups:
        scan = bytes([len(group)]) + b''.join(bytes([c + 1, 0x00]) for c in group) + bytes([predictor, 0, pt])
        if arith:
            coder, stats = Arith(), [(0, 0)] * 160
            diffs = np.zeros((h + 1, w + 1, nc), dtype=np.int64)  # a zero line above, a zero column left
            for y in range(h):
                for x in range(w):
                    for c in group:
                        v = difference(samples[:, :, c], y, x)
                        diffs[y + 1, x + 1, c] = v
                        arith_diff(coder, stats, diffs[y + 1, x, c], diffs[y, x + 1, c], v, lower, upper)
            stream += segment(0xDA, scan) + coder.flush()
            continue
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
    lossless(out, (pixels, 4095), 6, 0, 'separate' if n == 2 else '')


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
        lossless(args[0], args[1], int(args[2]), int(args[3]), args[4] if len(args) > 4 else '')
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
