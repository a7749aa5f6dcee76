#!/usr/bin/python3
"""Pixel judge of the real-file tests, on Debian's numpy and PIL.

  compare OURS REF [--ref-alpha FILE] [--premultiplied] [--tolerance N]
      OURS and REF hold the same pixels: both read as RGBA (netpbm and PAM
      of any maxval parsed here and reduced to 8 bits as the host does,
      v*255/maxval rounded; anything else through PIL). --ref-alpha takes
      REF's alpha from a grey file (tifftopnm -alphaout); --premultiplied
      says REF's colour is premultiplied by its alpha.
  cmyk OURS.pam REF.tif      a CMYK PAM against the ink amounts PIL reads
  corpus LIST OUTDIR PLUGHOST KNOWN
      each file of LIST opened by plughost (to PAM), against PIL; a file PIL
      reads and plughost does not fails unless KNOWN lists it with a reason.
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image


def parse_netpbm(data):
    """(array HxWxC of uint16, maxval, tupltype) of a P5, P6 or P7 file."""
    magic = data[:2]
    if magic == b'P7':
        header_end = data.index(b'ENDHDR\n') + len(b'ENDHDR\n')
        fields = {}
        for line in data[:header_end].decode('ascii').splitlines()[1:]:
            parts = line.split(None, 1)
            if len(parts) == 2:
                fields[parts[0]] = parts[1].strip()
        w, h, d, maxval = (int(fields[k]) for k in ('WIDTH', 'HEIGHT', 'DEPTH', 'MAXVAL'))
        tupltype = fields.get('TUPLTYPE', '')
        body = data[header_end:]
    else:
        tokens, pos = [], 2
        while len(tokens) < 3:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b'#':
                pos = data.index(b'\n', pos)
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            tokens.append(int(data[start:pos]))
        pos += 1
        w, h, maxval = tokens
        d = 1 if magic == b'P5' else 3
        tupltype = 'GRAYSCALE' if d == 1 else 'RGB'
        body = data[pos:]
    dtype = np.dtype('>u2') if maxval > 255 else np.uint8
    a = np.frombuffer(body, dtype=dtype, count=w * h * d).reshape(h, w, d).astype(np.uint32)
    return a, maxval, tupltype


def reduce8(a, maxval):
    if maxval == 255:
        return a.astype(np.uint8)
    return ((a * 255 + maxval // 2) // maxval).astype(np.uint8)


def load_rgba(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] in (b'P5', b'P6', b'P7'):
        a, maxval, tupltype = parse_netpbm(data)
        a = reduce8(a, maxval)
        if tupltype.startswith('BLACKANDWHITE'):
            a = np.where(a[:, :, :1] * 2 >= 255, 255, 0).astype(np.uint8) if maxval == 255 else a
        if a.shape[2] in (1, 2):
            grey = np.repeat(a[:, :, :1], 3, axis=2)
            alpha = a[:, :, 1:2] if a.shape[2] == 2 else np.full(grey.shape[:2] + (1,), 255, np.uint8)
            return np.concatenate([grey, alpha], axis=2)
        if a.shape[2] == 3:
            return np.concatenate([a, np.full(a.shape[:2] + (1,), 255, np.uint8)], axis=2)
        return a[:, :, :4]
    im = Image.open(path)
    if im.mode == 'RGBa':  # associated alpha, as stored
        return unpremultiply(np.asarray(im))
    return np.asarray(im.convert('RGBA'))


def unpremultiply(rgba):
    out = rgba.astype(np.uint32).copy()
    a = out[:, :, 3]
    for c in range(3):
        v = out[:, :, c]
        un = np.where(a == 0, 0, np.minimum(255, (v * 255 + a // 2) // np.maximum(a, 1)))
        out[:, :, c] = un
    return out.astype(np.uint8)


def compare(args):
    ours, ref = args[0], args[1]
    a = load_rgba(ours)
    b = load_rgba(ref)
    tolerance = 0
    if '--ref-alpha' in args:
        alpha = load_rgba(args[args.index('--ref-alpha') + 1])[:, :, 0]
        b = b.copy()
        b[:, :, 3] = alpha
    if '--premultiplied' in args:
        b = unpremultiply(b)
    if '--tolerance' in args:
        tolerance = int(args[args.index('--tolerance') + 1])
    if a.shape != b.shape:
        print(f'{ours} is {a.shape[1]} x {a.shape[0]}, {ref} is {b.shape[1]} x {b.shape[0]}')
        return 1
    diff = np.abs(a.astype(int) - b.astype(int))
    if diff.max() > tolerance:
        y, x, c = np.unravel_index(diff.argmax(), diff.shape)
        print(f'{ours} and {ref} differ by up to {diff.max()} (first at {x},{y} channel {c}: {a[y, x]} vs {b[y, x]})')
        return 1
    return 0


def cmyk(args):
    with open(args[0], 'rb') as f:
        a, maxval, tupltype = parse_netpbm(f.read())
    if not tupltype.startswith('CMYK'):
        print(f'{args[0]} is {tupltype}, not CMYK')
        return 1
    b = np.asarray(Image.open(args[1]))
    if not np.array_equal(a[:, :, :4].astype(np.uint8), b[:, :, :4]):
        print(f'{args[0]} holds other ink amounts than {args[1]}')
        return 1
    return 0


def corpus(args):
    listing, outdir, plughost, known_path = args
    known = {}
    with open(known_path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                name, _, reason = line.partition(' ')
                known[name] = reason.strip()
    files = [l.strip() for l in open(listing) if l.strip()]
    failures, checked, skipped = [], 0, 0
    for i, path in enumerate(files):
        base = os.path.basename(path)
        tolerance = 0
        try:
            with Image.open(path) as im:
                im.load()
                mode = im.mode
                peer = np.asarray(im.convert('RGBA'))
        except Exception:
            skipped += 1  # not an image PIL reads: no judge for it
            continue
        if mode.startswith('I') or mode == 'F':
            # PIL clips samples above 255: netpbm's tools reduce them as we do.
            tool = 'tifftopnm' if path.lower().endswith(('.tif', '.tiff')) else 'pngtopam'
            ref = os.path.join(outdir, f'{i}-ref.pnm')
            with open(ref, 'wb') as f:
                subprocess.run([tool, *(['-byrow'] if tool == 'tifftopnm' else []), path], stdout=f,
                               stderr=subprocess.DEVNULL)
            peer = load_rgba(ref)
        elif path.lower().endswith(('.jpg', '.jpeg')):
            # djpeg: exact for what libjpeg-turbo reads for us; within the
            # codec's tolerance (3, unsmoothed) for what the suite's codec reads.
            with open(path, 'rb') as f:
                head = f.read(1 << 20)
            progressive = any(head.find(bytes([0xFF, m])) >= 0 for m in (0xC2, 0xC9, 0xCA))
            ref = os.path.join(outdir, f'{i}-ref.pnm')
            options = [] if progressive else ['-dct', 'int', '-nosmooth']
            subprocess.run(['djpeg', *options, '-outfile', ref, path], stderr=subprocess.DEVNULL)
            peer = load_rgba(ref)
            tolerance = 0 if progressive else 3
        out = os.path.join(outdir, f'{i}.png')
        run = subprocess.run([plughost, 'open', path, out], capture_output=True, text=True)
        if run.returncode != 0:
            if base in known:
                continue
            failures.append(f'{path}: PIL reads it, plughost does not: {run.stderr.strip()}')
            continue
        checked += 1
        ours = np.asarray(Image.open(out).convert('RGBA'))
        listed = known.get(base)
        # Where both are fully transparent the colour is free.
        same_shape = ours.shape == peer.shape
        if same_shape:
            clear = (ours[:, :, 3] == 0) & (peer[:, :, 3] == 0)
            diff = np.abs(ours.astype(int) - peer.astype(int))
            diff[clear] = 0
        differs = not same_shape or diff.max() > tolerance
        if differs and not listed:
            failures.append(f'{path}: pixels differ from the peer\'s' if same_shape else f'{path}: size differs')
        elif listed and not differs:
            failures.append(f'{path}: listed ({listed}) but now reads exactly: drop it from the list')
        elif listed:
            print(f'known: {base}: {listed}')
    for f in failures:
        print('FAIL:', f)
    print(f'corpus: {checked} files read as their peer reads them, {skipped} that no peer reads, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    command, rest = sys.argv[1], sys.argv[2:]
    sys.exit({'compare': compare, 'cmyk': cmyk, 'corpus': corpus}[command](rest))
