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
#include "utils/Parallel.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include <immintrin.h>
#include "utils/CpuFeatures.h"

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

// Where a bilinear sample reads: the top-left tap, the byte steps to the
// far column and row, and the fractions. The far neighbour lies outside
// the box only on the last index, where the clamped position has no
// fraction: there the step is 0 and the edge is replicated.
struct BilinearTap {
    const uint8_t *p;
    ptrdiff_t dv, dh;
    int32_t fv, fh;
    int64_t iv, ih;
};

inline BilinearTap BilinearTapFor(const CoordPair &pair, const uint8_t *src, ptrdiff_t srs, ptrdiff_t scs,
                                  const Axis &av, const Axis &ah)
{
    const int64_t v = ClampPosition(pair.v, av), h = ClampPosition(pair.h, ah);
    const int64_t iv = v >> 16, ih = h >> 16;
    return BilinearTap{src + iv * srs + ih * scs, iv < av.last ? srs : 0, ih < ah.last ? scs : 0,
                       int32_t(v & 0xFFFF), int32_t(h & 0xFFFF), iv, ih};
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
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c) {
            const BilinearTap t = BilinearTapFor(pr[c], src, srs, scs, av, ah);
            const uint8_t *p = t.p;
            const ptrdiff_t dv = t.dv, dh = t.dh;
            const int32_t fv = t.fv, fh = t.fh;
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

// The same three methods over `planes` interleaved planes at once (plane k
// at byte k of each pixel): the position, its clamping, the tap offsets and
// the weights are worked out once per pixel and applied to every plane.
// Each plane's value is exactly what the one-plane routines give. P is the
// plane count when known at compile time (0: the runtime count).
template <int P>
void NearestPlanes(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                   ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &av,
                   const Axis &ah)
{
    const int32_t n = P ? P : planes;
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            int64_t v = (ClampPosition(pr[c].v, av) + 0x8000) >> 16;
            int64_t h = (ClampPosition(pr[c].h, ah) + 0x8000) >> 16;
            const uint8_t *p = src + v * srs + h * scs;
            for (int32_t k = 0; k < n; ++k) out[k] = p[k];
        }
    }
}

template <int P>
void BilinearPlanes(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                    ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &av,
                    const Axis &ah)
{
    const int32_t n = P ? P : planes;
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const BilinearTap t = BilinearTapFor(pr[c], src, srs, scs, av, ah);
            const uint8_t *p = t.p;
            const ptrdiff_t dv = t.dv, dh = t.dh;
            const int32_t fv = t.fv, fh = t.fh;
            for (int32_t k = 0; k < n; ++k) {
                int32_t a = p[k], b = p[dh + k], cc = p[dv + k], d = p[dv + dh + k];
                int32_t top = (a << 16) + (b - a) * fh;
                int32_t bot = (cc << 16) + (d - cc) * fh;
                int64_t sum = (int64_t(top) << 16) + int64_t(bot - top) * fv;
                out[k] = uint8_t((sum + (int64_t(1) << 31)) >> 32);
            }
        }
    }
}

// Bilinear over 3 or 4 interleaved planes with SSE4.1, one pixel a vector
// of four 32-bit lanes. The sums are the scalar ones rearranged so that
// every product is of non-negative numbers:
//   top = a (65536 - fh) + b fh,  bot = c (65536 - fh) + d fh  (< 2^24)
//   sum = top (65536 - fv) + bot fv                              (< 2^41)
// which are the same integers, so the rounded results are identical. Each
// tap is loaded as four bytes; with three planes the fourth byte belongs to
// the next pixel or to the row's padding (rows are laid out one after the
// other), except at the box's last pixel, so pixels whose taps reach that
// corner take the scalar code.
__attribute__((target("sse4.1"))) inline __m128i LoadPixel4(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

template <int P>
__attribute__((target("sse4.1"))) void BilinearPlanesSSE41(const CoordPair *pairs, const uint8_t *src, uint8_t *dst,
                                                            int32_t rows, int32_t cols, ptrdiff_t srs, ptrdiff_t scs,
                                                            ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &av,
                                                            const Axis &ah)
{
    static_assert(P == 3 || P == 4);
    const int64_t lastV = av.last, lastH = ah.last;
    // With three planes a 4-byte load at the box's last pixel can run past
    // the end of the buffer.
    constexpr bool guardCorner = P == 3;
    const __m128i half = _mm_set1_epi64x(int64_t(1) << 31);
    const __m128i one = _mm_set1_epi32(65536);
    const __m128i highLanes = _mm_set_epi32(-1, 0, -1, 0);
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const BilinearTap t = BilinearTapFor(pr[c], src, srs, scs, av, ah);
            const uint8_t *p = t.p;
            const ptrdiff_t dv = t.dv, dh = t.dh;
            const int32_t fv = t.fv, fh = t.fh;
            if (guardCorner && t.iv >= lastV - 1 && t.ih >= lastH - 1) {
                BilinearPlanes<P>(pr + c, src, out, 1, 1, srs, scs, drs, dcs, planes, av, ah);
                continue;
            }
            const __m128i wh = _mm_set1_epi32(fh), wh0 = _mm_sub_epi32(one, wh);
            const __m128i wv = _mm_set1_epi32(fv), wv0 = _mm_sub_epi32(one, wv);
            __m128i top = _mm_add_epi32(_mm_mullo_epi32(LoadPixel4(p), wh0), _mm_mullo_epi32(LoadPixel4(p + dh), wh));
            __m128i bot = _mm_add_epi32(_mm_mullo_epi32(LoadPixel4(p + dv), wh0), _mm_mullo_epi32(LoadPixel4(p + dv + dh), wh));
            // Lanes 0 and 2, then lanes 1 and 3, as 64-bit sums.
            __m128i even = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(top, wv0), _mm_mul_epu32(bot, wv)), half);
            __m128i odd = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(top, 32), wv0),
                                                      _mm_mul_epu32(_mm_srli_epi64(bot, 32), wv)),
                                        half);
            // The high halves are the results: even ones moved down, odd ones kept.
            __m128i res = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, highLanes));
            res = _mm_packus_epi16(_mm_packus_epi32(res, res), res);
            uint32_t bytes = uint32_t(_mm_cvtsi128_si32(res));
            if constexpr (P == 4) {
                std::memcpy(out, &bytes, 4);
            } else {
                out[0] = uint8_t(bytes);
                out[1] = uint8_t(bytes >> 8);
                out[2] = uint8_t(bytes >> 16);
            }
        }
    }
}

template <int P>
void BicubicPlanes(const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                   ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &av,
                   const Axis &ah)
{
    const int32_t n = P ? P : planes;
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            int64_t v = ClampPosition(pr[c].v, av);
            int64_t h = ClampPosition(pr[c].h, ah);
            ptrdiff_t ov[4], oh[4];
            CubicOffsets(v >> 16, av, srs, ov);
            CubicOffsets(h >> 16, ah, scs, oh);
            CubicWeights wv = CubicFor(uint32_t(v & 0xFFFF));
            CubicWeights wh = CubicFor(uint32_t(h & 0xFFFF));
            for (int32_t k = 0; k < n; ++k) {
                int64_t sum = 0;
                for (int j = 0; j < 4; ++j) {
                    const uint8_t *row = src + ov[j] + k;
                    int32_t line = wh.w[0] * row[oh[0]] + wh.w[1] * row[oh[1]] + wh.w[2] * row[oh[2]] +
                                   wh.w[3] * row[oh[3]];
                    sum += int64_t(line) * wv.w[j];
                }
                out[k] = Clamp255((sum + (int64_t(1) << 33)) >> 34);
            }
        }
    }
}

// Eight pairs' positions, vertical and horizontal in separate vectors,
// each clamped to its axis's bounds (Fixed, held in 32-bit lanes).
__attribute__((target("avx2"))) inline void ClampedPositions8(const CoordPair *pairs, __m256i loV, __m256i hiV,
                                                               __m256i loH, __m256i hiH, __m256i &v, __m256i &h)
{
    const __m256i deinterleave = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i p0 =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs)), deinterleave);
    const __m256i p1 =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs + 4)), deinterleave);
    v = _mm256_min_epi32(_mm256_max_epi32(_mm256_permute2x128_si256(p0, p1, 0x20), loV), hiV);
    h = _mm256_min_epi32(_mm256_max_epi32(_mm256_permute2x128_si256(p0, p1, 0x31), loH), hiH);
}

// Bilinear for eight pixels at a time with AVX2 gathers, every plane in
// 32-bit integer lanes. The scalar sum is
//   S = T (65536 - fv) + B fv,  T = a (65536 - fh) + b fh,  B likewise (< 2^24)
// and the result floor((S + 2^31) / 2^32): T and B in 32-bit lanes, S
// (< 2^41) in 64-bit ones, even and odd pixels apart. So every plane gets
// the scalar value. Each tap is gathered as four bytes;
// with three planes, lanes whose taps reach the box's last pixel are masked
// off and done by the scalar code afterwards.
template <int P>
__attribute__((target("avx2"))) void BilinearPlanesGather(const CoordPair *pairs, const uint8_t *src, uint8_t *dst,
                                                          int32_t rows, int32_t cols, ptrdiff_t srs, ptrdiff_t scs,
                                                          ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &av,
                                                          const Axis &ah)
{
    static_assert(P == 3 || P == 4);
    const int32_t lastV = av.last, lastH = ah.last;
    const __m256i loV = _mm256_set1_epi32(int32_t(av.lo)), hiV = _mm256_set1_epi32(int32_t(av.hi));
    const __m256i loH = _mm256_set1_epi32(int32_t(ah.lo)), hiH = _mm256_set1_epi32(int32_t(ah.hi));
    const __m256i lastV8 = _mm256_set1_epi32(lastV), lastH8 = _mm256_set1_epi32(lastH);
    const __m256i cornerV = _mm256_set1_epi32(lastV - 2), cornerH = _mm256_set1_epi32(lastH - 2);
    const __m256i srs8 = _mm256_set1_epi32(int32_t(srs)), scs8 = _mm256_set1_epi32(int32_t(scs));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), one16 = _mm256_set1_epi32(65536);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i half = _mm256_set1_epi64x(int64_t(1) << 31);
    // Three bytes of each of the four pixels of a 128-bit half, packed to 12.
    const __m256i pack3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                           8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int *base = reinterpret_cast<const int *>(src);
    alignas(32) uint32_t pixel[8];
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        int32_t c = 0;
        for (; c + 8 <= cols; c += 8) {
            __m256i v, h;
            ClampedPositions8(pr + c, loV, hiV, loH, hiH, v, h);
            const __m256i iv = _mm256_srai_epi32(v, 16), ih = _mm256_srai_epi32(h, 16);
            const __m256i fv = _mm256_and_si256(v, low16), fh = _mm256_and_si256(h, low16);
            const __m256i fv0 = _mm256_sub_epi32(one16, fv), fh0 = _mm256_sub_epi32(one16, fh);
            const __m256i dv = _mm256_and_si256(_mm256_cmpgt_epi32(lastV8, iv), srs8);
            const __m256i dh = _mm256_and_si256(_mm256_cmpgt_epi32(lastH8, ih), scs8);
            const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(iv, srs8), _mm256_mullo_epi32(ih, scs8));
            __m256i use = _mm256_set1_epi32(-1);
            int scalarLanes = 0;
            if constexpr (P == 3) {
                const __m256i corner = _mm256_and_si256(_mm256_cmpgt_epi32(iv, cornerV), _mm256_cmpgt_epi32(ih, cornerH));
                scalarLanes = _mm256_movemask_ps(_mm256_castsi256_ps(corner));
                use = _mm256_andnot_si256(corner, use);
            }
            const __m256i zero = _mm256_setzero_si256();
            const __m256i ta = _mm256_mask_i32gather_epi32(zero, base, off, use, 1);
            const __m256i tb = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(off, dh), use, 1);
            const __m256i tc = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(off, dv), use, 1);
            const __m256i td =
                _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(_mm256_add_epi32(off, dv), dh), use, 1);
            const __m256i fv0Odd = _mm256_srli_epi64(fv0, 32), fvOdd = _mm256_srli_epi64(fv, 32);
            __m256i result = _mm256_setzero_si256();
            for (int k = 0; k < P; ++k) {
                const __m256i a = _mm256_and_si256(_mm256_srli_epi32(ta, 8 * k), low8);
                const __m256i b = _mm256_and_si256(_mm256_srli_epi32(tb, 8 * k), low8);
                const __m256i cc = _mm256_and_si256(_mm256_srli_epi32(tc, 8 * k), low8);
                const __m256i d = _mm256_and_si256(_mm256_srli_epi32(td, 8 * k), low8);
                const __m256i T = _mm256_add_epi32(_mm256_mullo_epi32(a, fh0), _mm256_mullo_epi32(b, fh));
                const __m256i B = _mm256_add_epi32(_mm256_mullo_epi32(cc, fh0), _mm256_mullo_epi32(d, fh));
                // S + 2^31 in 64 bits, even lanes and odd lanes; the results
                // are the high halves.
                const __m256i even = _mm256_add_epi64(
                    _mm256_add_epi64(_mm256_mul_epu32(T, fv0), _mm256_mul_epu32(B, fv)), half);
                const __m256i odd = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(T, 32), fv0Odd),
                                                                      _mm256_mul_epu32(_mm256_srli_epi64(B, 32), fvOdd)),
                                                     half);
                const __m256i value = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
                result = _mm256_or_si256(result, _mm256_slli_epi32(value, 8 * k));
            }
            uint8_t *o = out + c * dcs;
            if (P == 4 && dcs == 4) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), result);
            } else if (P == 3 && dcs == 3 && c + 10 <= cols) {
                // Twelve bytes from each half; the four bytes past them land
                // on the next two pixels, which exist and are written afterwards.
                const __m256i packed = _mm256_shuffle_epi8(result, pack3);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 12), _mm256_extracti128_si256(packed, 1));
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i *>(pixel), result);
                for (int k = 0; k < 8; ++k) std::memcpy(o + k * dcs, &pixel[k], P);
            }
            while (scalarLanes) {
                const int k = __builtin_ctz(unsigned(scalarLanes));
                scalarLanes &= scalarLanes - 1;
                BilinearPlanes<P>(pr + c + k, src, out + (c + k) * dcs, 1, 1, srs, scs, drs, dcs, planes, av, ah);
            }
        }
        if (c < cols) BilinearPlanes<P>(pr + c, src, out + c * dcs, 1, cols - c, srs, scs, drs, dcs, planes, av, ah);
    }
}

// Bicubic over 3 or 4 interleaved planes with AVX2. Positions, tap
// offsets and Catmull-Rom weights are worked out for eight pixels at a time
// in 32-bit lanes (the weights' products stay below 2^32 unsigned, so they
// are those of CubicFor); then each pixel has its planes in the lanes.
// Each row of four taps is weighted horizontally in 32-bit lanes (|line| <
// 2^26, exact as in the scalar code); the rows are weighted vertically in
// double precision, where every product (< 2^44) and partial sum (< 2^46)
// is an exact integer, and the rounding (sum + 2^33) >> 34 is
// floor(sum / 2^34 + 1/2), also exact: every plane gets the scalar result.
// Taps are read four bytes at a time, or a whole row of four taps in one
// 16-byte load when none is clamped and the row is not the box's last; with
// three planes, pixels whose taps reach the box's last pixel take the scalar
// code. Needs the same 32-bit bounds as the bilinear AVX2 form.
template <int P>
__attribute__((target("avx2,fma"))) void BicubicPlanesAVX2(const CoordPair *pairs, const uint8_t *src, uint8_t *dst,
                                                           int32_t rows, int32_t cols, ptrdiff_t srs, ptrdiff_t scs,
                                                           ptrdiff_t drs, ptrdiff_t dcs, int32_t planes,
                                                           const Axis &av, const Axis &ah)
{
    static_assert(P == 3 || P == 4);
    const int32_t minV = av.min, lastV = av.last, minH = ah.min, lastH = ah.last;
    const __m256i loV = _mm256_set1_epi32(int32_t(av.lo)), hiV = _mm256_set1_epi32(int32_t(av.hi));
    const __m256i loH = _mm256_set1_epi32(int32_t(ah.lo)), hiH = _mm256_set1_epi32(int32_t(ah.hi));
    const __m256i minV8 = _mm256_set1_epi32(minV), lastV8 = _mm256_set1_epi32(lastV);
    const __m256i minH8 = _mm256_set1_epi32(minH), lastH8 = _mm256_set1_epi32(lastH);
    const __m256i srs8 = _mm256_set1_epi32(int32_t(srs)), scs8 = _mm256_set1_epi32(int32_t(scs));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), round16 = _mm256_set1_epi32(0x8000);
    const __m256i full = _mm256_set1_epi32(1 << 17);
    const __m256i one8 = _mm256_set1_epi32(1), two8 = _mm256_set1_epi32(2);
    const __m256d scale = _mm256_set1_pd(1.0 / 17179869184.0), halfD = _mm256_set1_pd(0.5);
    // A row of four packed taps in one load: twelve bytes spread to four
    // 4-byte groups (three planes), or sixteen as they are (four).
    const __m128i spread = P == 3 ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                  : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const bool packed = scs == P;
    alignas(32) int32_t ov[4][8], oh[4][8], wv[4][8], wh[4][8], mode[8];
    for (int32_t r = 0; r < rows; ++r) {
        const CoordPair *pr = pairs + ptrdiff_t(r) * cols;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        int32_t c = 0;
        for (; c + 8 <= cols; c += 8) {
            __m256i v, h;
            ClampedPositions8(pr + c, loV, hiV, loH, hiH, v, h);
            const __m256i iv = _mm256_srai_epi32(v, 16), ih = _mm256_srai_epi32(h, 16);
            // Interior: no tap clamped on either axis.
            const __m256i insideV = _mm256_and_si256(_mm256_cmpgt_epi32(iv, minV8),
                                                     _mm256_cmpgt_epi32(lastV8, _mm256_add_epi32(iv, one8)));
            const __m256i insideH = _mm256_and_si256(_mm256_cmpgt_epi32(ih, minH8),
                                                     _mm256_cmpgt_epi32(lastH8, _mm256_add_epi32(ih, one8)));
            // Three planes: taps reaching the box's last pixel.
            const __m256i corner = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(iv, two8), _mm256_sub_epi32(lastV8, one8)),
                                                    _mm256_cmpgt_epi32(_mm256_add_epi32(ih, two8), _mm256_sub_epi32(lastH8, one8)));
            // Mode: 0 the scalar code (three planes, taps reaching the box's
            // last pixel), 1 four loads a row, 2 one load a row (no tap
            // clamped; with three planes the load reads past the fourth tap,
            // so the deepest tap row must not be the box's last).
            __m256i m = P == 3 ? _mm256_andnot_si256(corner, one8) : one8;
            if (packed) {
                const __m256i rowsFit =
                    P == 3 ? _mm256_cmpgt_epi32(lastV8, _mm256_add_epi32(iv, two8)) : _mm256_set1_epi32(-1);
                const __m256i whole = _mm256_and_si256(_mm256_and_si256(insideV, insideH), rowsFit);
                m = _mm256_add_epi32(m, _mm256_and_si256(whole, m));
            }
            _mm256_store_si256(reinterpret_cast<__m256i *>(mode), m);
            for (int k = 0; k < 4; ++k) {
                const __m256i dk = _mm256_set1_epi32(k - 1);
                const __m256i rv = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(iv, dk), minV8), lastV8);
                const __m256i rh = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(ih, dk), minH8), lastH8);
                _mm256_store_si256(reinterpret_cast<__m256i *>(ov[k]), _mm256_mullo_epi32(rv, srs8));
                _mm256_store_si256(reinterpret_cast<__m256i *>(oh[k]), _mm256_mullo_epi32(rh, scs8));
            }
            for (int axis = 0; axis < 2; ++axis) {
                const __m256i t = _mm256_and_si256(axis == 0 ? v : h, low16);
                const __m256i t2 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t, t), round16), 16);
                const __m256i t3 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t2, t), round16), 16);
                const __m256i w0 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(t2, 1), t3), t);
                const __m256i w2 = _mm256_add_epi32(
                    _mm256_sub_epi32(_mm256_slli_epi32(t2, 2), _mm256_add_epi32(_mm256_slli_epi32(t3, 1), t3)), t);
                const __m256i w3 = _mm256_sub_epi32(t3, t2);
                const __m256i w1 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(full, w0), w2), w3);
                int32_t(*w)[8] = axis == 0 ? wv : wh;
                _mm256_store_si256(reinterpret_cast<__m256i *>(w[0]), w0);
                _mm256_store_si256(reinterpret_cast<__m256i *>(w[1]), w1);
                _mm256_store_si256(reinterpret_cast<__m256i *>(w[2]), w2);
                _mm256_store_si256(reinterpret_cast<__m256i *>(w[3]), w3);
            }
            for (int k = 0; k < 8; ++k) {
                uint8_t *o = out + (c + k) * dcs;
                if (mode[k] == 0) {
                    BicubicPlanes<P>(pr + c + k, src, o, 1, 1, srs, scs, drs, dcs, planes, av, ah);
                    continue;
                }
                // Broadcasts, not lane-by-lane inserts (which would stall on
                // store forwarding).
                const __m256i w01 = _mm256_set_m128i(_mm_set1_epi32(wh[1][k]), _mm_set1_epi32(wh[0][k]));
                const __m256i w23 = _mm256_set_m128i(_mm_set1_epi32(wh[3][k]), _mm_set1_epi32(wh[2][k]));
                __m256d part[4];
                for (int j = 0; j < 4; ++j) {
                    const uint8_t *row = src + ov[j][k];
                    __m256i a, b;
                    if (mode[k] == 2) {
                        const __m128i bytes = _mm_shuffle_epi8(
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + oh[0][k])), spread);
                        a = _mm256_cvtepu8_epi32(bytes);
                        b = _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
                    } else {
                        int32_t t0, t1, t2, t3;
                        std::memcpy(&t0, row + oh[0][k], 4);
                        std::memcpy(&t1, row + oh[1][k], 4);
                        std::memcpy(&t2, row + oh[2][k], 4);
                        std::memcpy(&t3, row + oh[3][k], 4);
                        a = _mm256_cvtepu8_epi32(_mm_setr_epi32(t0, t1, 0, 0));
                        b = _mm256_cvtepu8_epi32(_mm_setr_epi32(t2, t3, 0, 0));
                    }
                    const __m256i both = _mm256_add_epi32(_mm256_mullo_epi32(a, w01), _mm256_mullo_epi32(b, w23));
                    const __m128i line =
                        _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
                    part[j] = _mm256_mul_pd(_mm256_cvtepi32_pd(line), _mm256_set1_pd(double(wv[j][k])));
                }
                // Summed in pairs (shorter dependency chains); exact either way.
                const __m256d sum = _mm256_add_pd(_mm256_add_pd(part[0], part[1]), _mm256_add_pd(part[2], part[3]));
                // Whole numbers of magnitude below 2^12; the packs clamp them to 0..255.
                const __m128i lanes = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_fmadd_pd(sum, scale, halfD)));
                const uint32_t bytes =
                    uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(lanes, lanes), lanes)));
                o[0] = uint8_t(bytes);
                o[1] = uint8_t(bytes >> 8);
                o[2] = uint8_t(bytes >> 16);
                if constexpr (P == 4) o[3] = uint8_t(bytes >> 24);
            }
        }
        if (c < cols) BicubicPlanes<P>(pr + c, src, out + c * dcs, 1, cols - c, srs, scs, drs, dcs, planes, av, ah);
    }
}

// The AVX2 forms work in 32 bits: the clamp bounds as Fixed, and every byte
// offset into the source (with room for a 16-byte load).
bool Fits32(int32_t minV, int32_t maxV, int32_t minH, int32_t maxH, int32_t srs, int32_t scs)
{
    return minV >= -32768 && maxV <= 32768 && minH >= -32768 && maxH <= 32768 &&
           int64_t(maxV) * srs + int64_t(maxH) * scs < INT32_MAX - 16 &&
           int64_t(minV) * srs + int64_t(minH) * scs > INT32_MIN + 16;
}

using PlanesKernel = void (*)(const CoordPair *, const uint8_t *, uint8_t *, int32_t, int32_t, ptrdiff_t, ptrdiff_t,
                              ptrdiff_t, ptrdiff_t, int32_t, const Axis &, const Axis &);

template <int P>
PlanesKernel KernelFor(int16_t method)
{
    switch (method) {
    case kInterpolateNearest: return NearestPlanes<P>;
    case kInterpolateBicubic: return BicubicPlanes<P>;
    default: return BilinearPlanes<P>;
    }
}


// Interpolate1D's three methods over `planes` interleaved planes at once:
// the position, its clamping, the tap offsets and the weights once per
// pixel, then every plane; each plane's value is exactly Interpolate1D's.
template <int P>
void NearestPlanes1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                     ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &ah)
{
    const int32_t n = P ? P : planes;
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const uint8_t *p = line + ((ClampPosition(pr[c], ah) + 0x8000) >> 16) * scs;
            for (int32_t k = 0; k < n; ++k) out[k] = p[k];
        }
    }
}

template <int P>
void BilinearPlanes1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                      ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &ah)
{
    const int32_t n = P ? P : planes;
    const int64_t lastH = ah.last;
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const int64_t h = ClampPosition(pr[c], ah);
            const int64_t ih = h >> 16;
            const int32_t fh = int32_t(h & 0xFFFF);
            const ptrdiff_t dh = ih < lastH ? scs : 0;
            const uint8_t *p = line + ih * scs;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t a = p[k], b = p[dh + k];
                out[k] = uint8_t(((a << 16) + (b - a) * fh + 0x8000) >> 16);
            }
        }
    }
}

// One pixel of the bicubic: the four taps of every plane at `oh`, weighted.
template <int P>
inline void BicubicPixel1D(const uint8_t *line, const ptrdiff_t oh[4], const CubicWeights &wh, uint8_t *out,
                           int32_t n)
{
    for (int32_t k = 0; k < (P ? P : n); ++k) {
        const int32_t sum = wh.w[0] * line[oh[0] + k] + wh.w[1] * line[oh[1] + k] + wh.w[2] * line[oh[2] + k] +
                            wh.w[3] * line[oh[3] + k];
        out[k] = Clamp255((int64_t(sum) + (1 << 16)) >> 17);
    }
}

template <int P>
void BicubicPlanes1D(const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows, int32_t cols,
                     ptrdiff_t srs, ptrdiff_t scs, ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &ah)
{
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const int64_t h = ClampPosition(pr[c], ah);
            ptrdiff_t oh[4];
            CubicOffsets(h >> 16, ah, scs, oh);
            BicubicPixel1D<P>(line, oh, CubicFor(uint32_t(h & 0xFFFF)), out, planes);
        }
    }
}

// Bicubic over 3 or 4 packed planes (column stride = plane count) with
// AVX2: the four taps of every plane in one 16-byte load, spread to 32-bit
// lanes, weighted two taps at a time, the halves summed; the sums (below
// 2^26 in magnitude) and the rounding (sum + 2^16) >> 17 are those of the
// scalar code, so every plane gets its value exactly. A pixel whose taps
// are clamped, or whose load would reach past the row's last pixel, takes
// the scalar code.
template <int P>
__attribute__((target("avx2"))) void BicubicPlanes1DAVX2(const Fixed *positions, const uint8_t *src, uint8_t *dst,
                                                         int32_t rows, int32_t cols, ptrdiff_t srs, ptrdiff_t scs,
                                                         ptrdiff_t drs, ptrdiff_t dcs, int32_t planes, const Axis &ah)
{
    static_assert(P == 3 || P == 4);
    const __m128i spread = P == 3 ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                  : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i round = _mm_set1_epi32(1 << 16);
    // The load starts at tap -1 and covers 16 bytes: with three planes it
    // must end within the row's pixels, so tap +2 lies further from the end.
    const int64_t firstFast = int64_t(ah.min) + 1;
    const int64_t lastFast = P == 4 ? int64_t(ah.last) - 2 : int64_t(ah.last) - 4;
    for (int32_t r = 0; r < rows; ++r) {
        const Fixed *pr = positions + ptrdiff_t(r) * cols;
        const uint8_t *line = src + ptrdiff_t(r) * srs;
        uint8_t *out = dst + ptrdiff_t(r) * drs;
        for (int32_t c = 0; c < cols; ++c, out += dcs) {
            const int64_t h = ClampPosition(pr[c], ah);
            const int64_t ih = h >> 16;
            const CubicWeights wh = CubicFor(uint32_t(h & 0xFFFF));
            if (ih < firstFast || ih > lastFast) {
                ptrdiff_t oh[4];
                CubicOffsets(ih, ah, scs, oh);
                BicubicPixel1D<P>(line, oh, wh, out, planes);
                continue;
            }
            const __m128i bytes =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + (ih - 1) * P)), spread);
            const __m256i a = _mm256_cvtepu8_epi32(bytes);
            const __m256i b = _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
            const __m256i w01 = _mm256_set_m128i(_mm_set1_epi32(wh.w[1]), _mm_set1_epi32(wh.w[0]));
            const __m256i w23 = _mm256_set_m128i(_mm_set1_epi32(wh.w[3]), _mm_set1_epi32(wh.w[2]));
            const __m256i both = _mm256_add_epi32(_mm256_mullo_epi32(a, w01), _mm256_mullo_epi32(b, w23));
            const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
            const __m128i value = _mm_srai_epi32(_mm_add_epi32(sum, round), 17);
            const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(value, value), value)));
            out[0] = uint8_t(packed);
            out[1] = uint8_t(packed >> 8);
            out[2] = uint8_t(packed >> 16);
            if constexpr (P == 4) out[3] = uint8_t(packed >> 24);
        }
    }
}

// What `pick` gives for the plane count as a compile-time constant: 1, 3
// and 4 have code of their own, other counts the general code (0).
template <class Pick>
auto ByPlaneCount(int32_t planes, Pick pick)
{
    switch (planes) {
    case 1: return pick(std::integral_constant<int, 1>{});
    case 3: return pick(std::integral_constant<int, 3>{});
    case 4: return pick(std::integral_constant<int, 4>{});
    default: return pick(std::integral_constant<int, 0>{});
    }
}

using Planes1DKernel = void (*)(const Fixed *, const uint8_t *, uint8_t *, int32_t, int32_t, ptrdiff_t, ptrdiff_t,
                                ptrdiff_t, ptrdiff_t, int32_t, const Axis &);

template <int P>
Planes1DKernel Kernel1DFor(int16_t method)
{
    switch (method) {
    case kInterpolateNearest: return NearestPlanes1D<P>;
    case kInterpolateBicubic: return BicubicPlanes1D<P>;
    default: return BilinearPlanes1D<P>;
    }
}

// A resampling call over many pixels is spread over the host's threads, a
// band of rows each: every band is the same call over its own rows (the
// kernels read only the source and write only their rows), so the result
// is the one a single call gives.
constexpr int64_t kPixelsPerBand = 32768;

template <typename Run>
void ByBands(int32_t rows, int32_t cols, Run run)
{
    if (int64_t(rows) * cols < 2 * kPixelsPerBand || ridedu::parallel::Threads() < 2) {
        run(0, rows);
        return;
    }
    ridedu::parallel::ForRanges(size_t(rows), size_t(std::max<int64_t>(1, kPixelsPerBand / cols)),
                                [&](size_t first, size_t end) { run(int32_t(first), int32_t(end)); });
}

}  // namespace

extern "C" {

void Interpolate2D(FilterRecord *, const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minV, int32_t maxV, int32_t minH, int32_t maxH, int16_t method)
{
    if (!pairs || !src || !dst || rows <= 0 || cols <= 0 || maxV <= minV || maxH <= minH) return;
    const Axis av = MakeAxis(minV, maxV), ah = MakeAxis(minH, maxH);
    auto kernel = method == kInterpolateNearest   ? Nearest2D
                  : method == kInterpolateBicubic ? Bicubic2D
                                                  : Bilinear2D;
    ByBands(rows, cols, [&](int32_t first, int32_t end) {
        kernel(pairs + ptrdiff_t(first) * cols, src, dst + ptrdiff_t(first) * dstRowStride, end - first, cols,
               srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, av, ah);
    });
}

void InterpolatePlanes2D(FilterRecord *, const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows,
                         int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                         int32_t dstColumnStride, int32_t planes, int32_t minV, int32_t maxV, int32_t minH,
                         int32_t maxH, int16_t method)
{
    if (!pairs || !src || !dst || rows <= 0 || cols <= 0 || planes <= 0 || maxV <= minV || maxH <= minH) return;
    const Axis av = MakeAxis(minV, maxV), ah = MakeAxis(minH, maxH);
    PlanesKernel kernel = ByPlaneCount(planes, [method](auto p) { return KernelFor<decltype(p)::value>(method); });
    // Bilinear over three or four planes has a vector form for processors
    // with SSE4.1; its results are the scalar ones exactly.
    static const bool sse41 = ridedu::cpu::Active(ridedu::cpu::Feature::SSE4_1);
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    if (sse41 && method != kInterpolateNearest && method != kInterpolateBicubic && srcColumnStride >= planes &&
        int64_t(srcRowStride) >= int64_t(maxH) * srcColumnStride && (planes == 3 || planes == 4)) {
        kernel = planes == 3 ? BilinearPlanesSSE41<3> : BilinearPlanesSSE41<4>;
        // The AVX2 form works in 32 bits: the clamp bounds as Fixed, and
        // every byte offset into the source.
        if (avx2 && Fits32(minV, maxV, minH, maxH, srcRowStride, srcColumnStride)) kernel = planes == 3 ? BilinearPlanesGather<3> : BilinearPlanesGather<4>;
    }
    static const bool fma = ridedu::cpu::Active(ridedu::cpu::Feature::FMA);
    if (avx2 && fma && method == kInterpolateBicubic && srcColumnStride >= planes && (planes == 3 || planes == 4) &&
        int64_t(srcRowStride) >= int64_t(maxH) * srcColumnStride && Fits32(minV, maxV, minH, maxH, srcRowStride,
                                                                           srcColumnStride))
        kernel = planes == 3 ? BicubicPlanesAVX2<3> : BicubicPlanesAVX2<4>;
    ByBands(rows, cols, [&](int32_t first, int32_t end) {
        kernel(pairs + ptrdiff_t(first) * cols, src, dst + ptrdiff_t(first) * dstRowStride, end - first, cols,
               srcRowStride, srcColumnStride, dstRowStride, dstColumnStride, planes, av, ah);
    });
}

void Interpolate1D(FilterRecord *, const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minH, int32_t maxH, int16_t method)
{
    if (!positions || !src || !dst || rows <= 0 || cols <= 0 || maxH <= minH) return;
    const Axis ah = MakeAxis(minH, maxH);
    auto kernel = method == kInterpolateNearest   ? Nearest1D
                  : method == kInterpolateBicubic ? Bicubic1D
                                                  : Bilinear1D;
    ByBands(rows, cols, [&](int32_t first, int32_t end) {
        kernel(positions + ptrdiff_t(first) * cols, src + ptrdiff_t(first) * srcRowStride,
               dst + ptrdiff_t(first) * dstRowStride, end - first, cols, srcRowStride, srcColumnStride, dstRowStride,
               dstColumnStride, ah);
    });
}

void InterpolatePlanes1D(FilterRecord *, const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows,
                         int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                         int32_t dstColumnStride, int32_t planes, int32_t minH, int32_t maxH, int16_t method)
{
    if (!positions || !src || !dst || rows <= 0 || cols <= 0 || planes <= 0 || maxH <= minH) return;
    const Axis ah = MakeAxis(minH, maxH);
    Planes1DKernel kernel =
        ByPlaneCount(planes, [method](auto p) { return Kernel1DFor<decltype(p)::value>(method); });
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    if (avx2 && method == kInterpolateBicubic && (planes == 3 || planes == 4) && srcColumnStride == planes)
        kernel = planes == 3 ? BicubicPlanes1DAVX2<3> : BicubicPlanes1DAVX2<4>;
    ByBands(rows, cols, [&](int32_t first, int32_t end) {
        kernel(positions + ptrdiff_t(first) * cols, src + ptrdiff_t(first) * srcRowStride,
               dst + ptrdiff_t(first) * dstRowStride, end - first, cols, srcRowStride, srcColumnStride, dstRowStride,
               dstColumnStride, planes, ah);
    });
}

}  // extern "C"
