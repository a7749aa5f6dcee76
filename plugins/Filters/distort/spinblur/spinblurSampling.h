// spinblur's per-sample arithmetic: where a sample lies, and the bilinear
// sample itself through the two weight tables (three look-ups per weighted
// pair, no multiplication). Interp takes any plane count; Interp1, Interp3
// and Interp4 are the same for one, three and four interleaved planes.
#pragma once

#include <cmath>
#include <cstdint>

#include "spinblurState.h"

namespace spinblur {

// A sample position from a float product: the product truncated, taken
// from the centre and clamped to [0, limit]. Products beyond the range of
// int32 (pixels 32768 or more from the centre in spin, 26215 in zoom at
// amount 100) are truncated in double, so they clamp rather than wrap;
// within range the result is the plain integer arithmetic's.
inline Fixed SamplePosition(Fixed centre, float product, Fixed limit)
{
    int64_t v;
    if (std::fabs(product) < 2147483648.0f) {
        v = int64_t(centre) - int32_t(product);
    } else {
        const double d = double(centre) - std::trunc(double(product));
        if (!(d > 0)) return 0;  // NaN included
        return d > double(limit) ? limit : Fixed(d);
    }
    return v < 0 ? 0 : v > limit ? limit : Fixed(v);
}

// Where the source of one sample lies: its 2 x 2 cell and the rows of the
// weight tables for its fractions (in 32nds).
struct Cell {
    const uint8_t *p00, *p01, *p10, *p11;
    const uint8_t *lowH, *highH, *lowV, *highV;
};

inline Cell CellAt(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                   Fixed sy, int32_t planes)
{
    Cell c;
    c.p00 = src + int64_t(sy >> 16) * rowStride + int64_t(sx >> 16) * planes;
    c.p01 = c.p00 + s.neighbourH;
    c.p10 = c.p00 + neighbourV;
    c.p11 = c.p10 + s.neighbourH;
    const int32_t fx = ((sx >> 11) & 31) << 8, fy = ((sy >> 11) & 31) << 8;
    c.lowH = s.weightLow + fx;
    c.highH = s.weightHigh + fx;
    c.lowV = s.weightLow + fy;
    c.highV = s.weightHigh + fy;
    return c;
}

// One plane of one sample.
inline uint32_t Blend(const Cell &c, int32_t p)
{
    const uint8_t top = uint8_t(c.lowH[c.p00[p]] + c.highH[c.p01[p]]);
    const uint8_t bottom = uint8_t(c.lowH[c.p10[p]] + c.highH[c.p11[p]]);
    return uint32_t(c.lowV[top] + c.highV[bottom]);
}

// Adds the bilinear sample at (sx, sy) of every plane to sums[0 .. planes - 1].
inline void Interp(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                   Fixed sy, uint32_t *sums)
{
    const Cell c = CellAt(s, src, rowStride, neighbourV, sx, sy, s.planes);
    for (int32_t p = 0; p < s.planes; ++p) sums[p] += Blend(c, p);
}

// The same for a plane count known at compile time.
template <int kPlanes>
inline void InterpFixed(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                        Fixed sy, uint32_t *sums)
{
    const Cell c = CellAt(s, src, rowStride, neighbourV, sx, sy, kPlanes);
    for (int32_t p = 0; p < kPlanes; ++p) sums[p] += Blend(c, p);
}
inline void Interp1(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                    Fixed sy, uint32_t *sums)
{
    InterpFixed<1>(s, src, rowStride, neighbourV, sx, sy, sums);
}
inline void Interp3(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                    Fixed sy, uint32_t *sums)
{
    InterpFixed<3>(s, src, rowStride, neighbourV, sx, sy, sums);
}
inline void Interp4(const SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, Fixed sx,
                    Fixed sy, uint32_t *sums)
{
    InterpFixed<4>(s, src, rowStride, neighbourV, sx, sy, sums);
}

// An output byte from the sum of n samples.
inline uint8_t Average(uint32_t sum, int32_t n)
{
    if (sum > 255u * uint32_t(n)) return 255;
    return uint8_t(n == 16 ? sum >> 4 : sum / uint32_t(n));
}

}  // namespace spinblur
