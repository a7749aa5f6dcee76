// Resampling of one plane at Fixed source positions.
//
// Conventions shared by every method:
//  - A position k << 16 is the centre of pixel k, so an identity mapping
//    copies the source exactly.
//  - Each position is first clamped to the centres of the box's edge pixels,
//    [min << 16, (max - 1) << 16], in 64-bit arithmetic so that no input value
//    (INT32_MIN, INT32_MAX, a box beyond the range of Fixed) can overflow.
//    Every neighbour index is then clamped into [min, max - 1] (edge
//    replication), so no byte outside the box is ever read.
//  - An empty box, a null buffer or a non-positive row or column count
//    writes nothing.
//
// Nearest rounds half up: (p + 0x8000) >> 16.
// Bilinear uses all 16 fractional bits; the weighted sum is exact in 64-bit
// integers and rounded to nearest, half up, so it equals the exact bilinear
// value rounded.
// Bicubic is the Catmull-Rom kernel (a = -0.5). Its weights come from the
// 16-bit fraction in integer arithmetic, scaled by 2^17 and summing to 2^17
// exactly (so integer positions reproduce the source); the 4 x 4 sum is
// rounded to nearest and clamped to 0..255. The result is within one level
// of the exact kernel evaluated in real arithmetic.
#include "utils/Interpolate.h"

#include <cstddef>

namespace {

struct Axis {
    int64_t lo;   // first allowed position, Fixed, widened
    int64_t hi;   // last allowed position, Fixed, widened
    int32_t min;  // first allowed index
    int32_t last; // last allowed index
};

inline Axis MakeAxis(int32_t min, int32_t max)
{
    return Axis{int64_t(min) * 65536, (int64_t(max) - 1) * 65536, min, int32_t(int64_t(max) - 1)};
}

inline int64_t ClampPosition(Fixed p, const Axis &a)
{
    int64_t x = p;
    x = x < a.lo ? a.lo : x;
    return x > a.hi ? a.hi : x;
}

inline int64_t ClampIndex(int64_t i, const Axis &a)
{
    i = i < a.min ? a.min : i;
    return i > a.last ? a.last : i;
}

inline uint8_t Clamp255(int64_t x) { return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x)); }

// Catmull-Rom weights for taps -1, 0, 1, 2 at fraction t (16 bits), scaled
// by 2^17; they sum to exactly 2^17.
struct CubicWeights {
    int32_t w[4];
};

inline CubicWeights CubicFor(uint32_t t)
{
    int64_t t2 = (int64_t(t) * t + 0x8000) >> 16;
    int64_t t3 = (t2 * t + 0x8000) >> 16;
    CubicWeights cw;
    cw.w[0] = int32_t(-t3 + 2 * t2 - int64_t(t));
    cw.w[2] = int32_t(-3 * t3 + 4 * t2 + int64_t(t));
    cw.w[3] = int32_t(t3 - t2);
    cw.w[1] = (1 << 17) - cw.w[0] - cw.w[2] - cw.w[3];
    return cw;
}

// Byte offsets of the four taps around index i along one axis, each index
// clamped into the box.
inline void CubicOffsets(int64_t i, const Axis &a, ptrdiff_t stride, ptrdiff_t off[4])
{
    if (i - 1 >= a.min && i + 2 <= a.last) {
        ptrdiff_t base = i * stride;
        off[0] = base - stride;
        off[1] = base;
        off[2] = base + stride;
        off[3] = base + 2 * stride;
        return;
    }
    for (int k = 0; k < 4; ++k) off[k] = ClampIndex(i - 1 + k, a) * stride;
}

void Nearest2D(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols, ptrdiff_t srs,
               ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &av, const Axis &ah)
{
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t v = (ClampPosition(pr[c].v, av) + 0x8000) >> 16;
            int64_t h = (ClampPosition(pr[c].h, ah) + 0x8000) >> 16;
            out[c * dcs] = src[v * srs + h * scs];
        }
    }
}

void Bilinear2D(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols, ptrdiff_t srs,
                ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &av, const Axis &ah)
{
    const int64_t lastV = av.last, lastH = ah.last;
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t v = ClampPosition(pr[c].v, av);
            int64_t h = ClampPosition(pr[c].h, ah);
            int64_t iv = v >> 16, ih = h >> 16;
            int32_t fv = int32_t(v & 0xFFFF), fh = int32_t(h & 0xFFFF);
            // The far neighbour lies outside the box only on the last index,
            // where the clamped position has no fraction: replicate the edge.
            ptrdiff_t dv = iv < lastV ? srs : 0;
            ptrdiff_t dh = ih < lastH ? scs : 0;
            const uint8_t *p = src + iv * srs + ih * scs;
            int32_t a = p[0], b = p[dh], cc = p[dv], d = p[dv + dh];
            int32_t top = (a << 16) + (b - a) * fh;
            int32_t bot = (cc << 16) + (d - cc) * fh;
            int64_t sum = (int64_t(top) << 16) + int64_t(bot - top) * fv;
            out[c * dcs] = uint8_t((sum + (int64_t(1) << 31)) >> 32);
        }
    }
}

void Bicubic2D(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols, ptrdiff_t srs,
               ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &av, const Axis &ah)
{
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t v = ClampPosition(pr[c].v, av);
            int64_t h = ClampPosition(pr[c].h, ah);
            ptrdiff_t ov[4], oh[4];
            CubicOffsets(v >> 16, av, srs, ov);
            CubicOffsets(h >> 16, ah, scs, oh);
            CubicWeights wv = CubicFor(uint32_t(v & 0xFFFF));
            CubicWeights wh = CubicFor(uint32_t(h & 0xFFFF));
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t *row = src + ov[k];
                int32_t line = wh.w[0] * row[oh[0]] + wh.w[1] * row[oh[1]] + wh.w[2] * row[oh[2]] +
                               wh.w[3] * row[oh[3]];
                sum += int64_t(line) * wv.w[k];
            }
            out[c * dcs] = Clamp255((sum + (int64_t(1) << 33)) >> 34);
        }
    }
}

void Nearest1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols, ptrdiff_t srs,
               ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &ah)
{
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t h = (ClampPosition(pr[c], ah) + 0x8000) >> 16;
            out[c * dcs] = line[h * scs];
        }
    }
}

void Bilinear1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &ah)
{
    const int64_t lastH = ah.last;
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t h = ClampPosition(pr[c], ah);
            int64_t ih = h >> 16;
            int32_t fh = int32_t(h & 0xFFFF);
            ptrdiff_t dh = ih < lastH ? scs : 0;
            const uint8_t *p = line + ih * scs;
            int32_t a = p[0], b = p[dh];
            int32_t sum = (a << 16) + (b - a) * fh;
            out[c * dcs] = uint8_t((sum + 0x8000) >> 16);
        }
    }
}

void Bicubic1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
               ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, const Axis &ah)
{
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            int64_t h = ClampPosition(pr[c], ah);
            ptrdiff_t oh[4];
            CubicOffsets(h >> 16, ah, scs, oh);
            CubicWeights wh = CubicFor(uint32_t(h & 0xFFFF));
            int32_t sum = wh.w[0] * line[oh[0]] + wh.w[1] * line[oh[1]] + wh.w[2] * line[oh[2]] +
                          wh.w[3] * line[oh[3]];
            out[c * dcs] = Clamp255((int64_t(sum) + (1 << 16)) >> 17);
        }
    }
}

}  // namespace

extern "C" {

void Interpolate2D(FilterRecord *, const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minV, int32_t maxV, int32_t minH, int32_t maxH, int16_t method)
{
    if (!pairs || !src || !dst || rows <= 0 || cols <= 0 || maxV <= minV || maxH <= minH) return;
    const Axis av = MakeAxis(minV, maxV), ah = MakeAxis(minH, maxH);
    switch (method) {
    case kInterpolateNearest:
        Nearest2D(pairs, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, av, ah);
        break;
    case kInterpolateBicubic:
        Bicubic2D(pairs, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, av, ah);
        break;
    default:
        Bilinear2D(pairs, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, av, ah);
        break;
    }
}

void Interpolate1D(FilterRecord *, const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minH, int32_t maxH, int16_t method)
{
    if (!positions || !src || !dst || rows <= 0 || cols <= 0 || maxH <= minH) return;
    const Axis ah = MakeAxis(minH, maxH);
    switch (method) {
    case kInterpolateNearest:
        Nearest1D(positions, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, ah);
        break;
    case kInterpolateBicubic:
        Bicubic1D(positions, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, ah);
        break;
    default:
        Bilinear1D(positions, src, dst, rows, cols, srcRowStride, srcColumnStride, dstRowStride, dstColumnStride,
                   ah);
        break;
    }
}

}  // extern "C"
