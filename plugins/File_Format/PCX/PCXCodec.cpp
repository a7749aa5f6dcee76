/*
 * Run-length encodes PCX scan lines and converts pixel values to and from bit planes and packed
 * pixels, with no shared state. EncodeLine and EncodedLength both step through the same runs from
 * RunAt, so the length one reports equals what the other writes for the same line and flag.
 * SplitPlanes and JoinPlanes undo each other for pixels that fit within the plane bytes.
 */
#include "PCXCodec.h"

#include <cstring>

namespace pcx {

namespace {

// Length of the run of bytes equal to line[s] starting at s, at most 63.
inline int32_t RunAt(const uint8_t *line, int32_t s, int32_t n)
{
    const uint8_t c = line[s];
    // Capping at kMaxRun keeps the count within the flag byte's 6 low bits; capping at n - s keeps
    // a run inside the line.
    int32_t limit = n - s < kMaxRun ? n - s : kMaxRun;
    int32_t k = 1;
    while (k < limit && line[s + k] == c) ++k;
    return k;
}

} // namespace

int32_t EncodeLine(const uint8_t *line, int32_t n, bool complement, uint8_t *out)
{
    const uint8_t flip = complement ? 0xFF : 0x00;
    int32_t o = 0;
    for (int32_t s = 0; s < n;) {
        const int32_t run = RunAt(line, s, n);
        // Runs are found before complementing, which is harmless because flipping every byte keeps
        // equal bytes equal.
        const uint8_t d = uint8_t(line[s] ^ flip);
        if (run > 1) {
            out[o++] = uint8_t(kRunFlag | run);
            out[o++] = d;
        } else if (d < kRunFlag) {
            out[o++] = d;
        } else {
            // A lone byte of 192 or more would read as a flag, so it goes out as a run of one:
            // 0xC5 becomes C1 C5.
            out[o++] = uint8_t(kRunFlag | 1);
            out[o++] = d;
        }
        s += run;
    }
    return o;
}

int64_t EncodedLength(const uint8_t *line, int32_t n, bool complement)
{
    const uint8_t flip = complement ? 0xFF : 0x00;
    int64_t o = 0;
    for (int32_t s = 0; s < n;) {
        const int32_t run = RunAt(line, s, n);
        o += (run > 1 || uint8_t(line[s] ^ flip) >= kRunFlag) ? 2 : 1;
        s += run;
    }
    return o;
}

void SplitPlanes(const uint8_t *values, int32_t width, int nPlanes, int32_t bytesPerPlane, uint8_t *planes)
{
    std::memset(planes, 0, size_t(bytesPerPlane) * size_t(nPlanes));
    // Pixels beyond bytesPerPlane × 8 have no room in a plane and are dropped.
    for (int32_t x = 0; x < width && (x >> 3) < bytesPerPlane; ++x) {
        const uint8_t v = values[x];
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        for (int p = 0; p < nPlanes; ++p)
            if (v & (1 << p)) planes[size_t(p) * size_t(bytesPerPlane) + size_t(x >> 3)] |= bit;
    }
}

void JoinPlanes(const uint8_t *planes, int32_t bytesPerPlane, int nPlanes, int32_t width, uint8_t *values)
{
    for (int32_t x = 0; x < width; ++x) {
        uint8_t v = 0;
        if ((x >> 3) < bytesPerPlane) {
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            for (int p = 0; p < nPlanes; ++p)
                if (planes[size_t(p) * size_t(bytesPerPlane) + size_t(x >> 3)] & bit) v = uint8_t(v | (1 << p));
        }
        values[x] = v;
    }
}

void UnpackPixels(const uint8_t *line, int32_t lineBytes, int bits, int32_t width, uint8_t *values)
{
    const int perByte = 8 / bits;
    const uint8_t mask = uint8_t((1 << bits) - 1);
    for (int32_t x = 0; x < width; ++x) {
        const int32_t at = x / perByte;
        if (at >= lineBytes) {
            values[x] = 0;
            continue;
        }
        // With 2 bits and x = 5: perByte is 4, at is 1, and shift is 8 - 2 × 2 = 4, taking bits 5
        // and 4 of byte 1.
        const int shift = 8 - bits * (x % perByte + 1);
        values[x] = uint8_t((line[at] >> shift) & mask);
    }
}

}  // namespace pcx
