// The block loops on eight 32-bit lanes. This file is compiled for AVX2 and
// reached only through DCTAVX2Kernels after a run-time check; it defines
// nothing with external linkage but that function, so no code built for
// AVX2 can be picked for a processor without it.
#include "jpeg/DCTTransforms.h"

#if defined(__x86_64__) && defined(__AVX2__)

#include <immintrin.h>
#include "utils/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "jpeg/DCTKernels.h"

namespace {

struct Lanes {
    __m256i v;
};
inline Lanes operator+(Lanes a, Lanes b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm256_sub_epi32(a.v, b.v)}; }

// The transforms' constants and the rounding term in eight lanes, read as
// memory operands (built in registers they would take two shuffle-port
// instructions each, on the port the transposes keep busy).
#define LG_SPLAT(c) {c, c, c, c, c, c, c, c}
alignas(32) constexpr int32_t kSplat[5][8] = {LG_SPLAT(dctk::kC4), LG_SPLAT(dctk::kC6), LG_SPLAT(dctk::kCA),
                                              LG_SPLAT(dctk::kCB), LG_SPLAT(4096)};
#undef LG_SPLAT
inline __m256i Splat(int32_t c)
{
    const int i = c == dctk::kC4 ? 0 : c == dctk::kC6 ? 1 : c == dctk::kCA ? 2 : c == dctk::kCB ? 3 : c == 4096 ? 4 : -1;
    return i < 0 ? _mm256_set1_epi32(c) : _mm256_load_si256(reinterpret_cast<const __m256i *>(kSplat[i]));
}

struct LaneOps {
    using V = Lanes;
    static Lanes Mul(Lanes x, int32_t c)
    {
        __m256i p = _mm256_mullo_epi32(x.v, Splat(c));
        return {_mm256_srai_epi32(_mm256_add_epi32(p, Splat(4096)), 13)};
    }
};

// The forward transform's first pass: every operand of its multiplications
// lies within +-32640 (sums and differences of four level-shifted samples
// of at most 4096 in magnitude), so one madd of the lane's low 16 bits (the
// high ones are only its sign) by the constant gives the product exactly.
struct FirstPassOps {
    using V = Lanes;
    static Lanes Mul(Lanes x, int32_t c)
    {
        __m256i p = _mm256_madd_epi16(x.v, Splat(c));
        return {_mm256_srai_epi32(_mm256_add_epi32(p, Splat(4096)), 13)};
    }
};
static_assert(dctk::kC4 < 32768 && dctk::kC6 < 32768 && dctk::kCA < 32768 && dctk::kCB < 32768, "16-bit constants");

inline void Transpose(Lanes r[8])
{
    __m256i t0 = _mm256_unpacklo_epi32(r[0].v, r[1].v), t1 = _mm256_unpackhi_epi32(r[0].v, r[1].v);
    __m256i t2 = _mm256_unpacklo_epi32(r[2].v, r[3].v), t3 = _mm256_unpackhi_epi32(r[2].v, r[3].v);
    __m256i t4 = _mm256_unpacklo_epi32(r[4].v, r[5].v), t5 = _mm256_unpackhi_epi32(r[4].v, r[5].v);
    __m256i t6 = _mm256_unpacklo_epi32(r[6].v, r[7].v), t7 = _mm256_unpackhi_epi32(r[6].v, r[7].v);
    __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0].v = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1].v = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2].v = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3].v = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4].v = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5].v = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6].v = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7].v = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// f >= t or f < -t is max(f, -f - 1) >= t: the lanes where t > max(f, ~f)
// are the ones NOT significant.
inline uint32_t InsignificantLanes(__m256i f, const int32_t *t)
{
    __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t));
    __m256i m = _mm256_max_epi32(f, _mm256_xor_si256(f, _mm256_set1_epi32(-1)));
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(tv, m))));
}

uint64_t ForwardAVX2(const uint8_t *src, ptrdiff_t stride, int32_t out[64], const int32_t threshold[64])
{
    Lanes x[8], t[8];
    // The level shift (128 from every sample) cancels in every difference
    // the first pass forms: it only takes 8 * 128 from the DC row's sum.
    for (int r = 0; r < 8; ++r) {
        __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + r * stride)));
        x[r].v = _mm256_slli_epi32(p, dctk::kForwardInputShift);
    }
    dctk::Forward1D<FirstPassOps>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], t, 1);
    t[0].v = _mm256_sub_epi32(t[0].v, _mm256_set1_epi32(8 * 128 << dctk::kForwardInputShift));
    Transpose(t);
    dctk::Forward1D<LaneOps>(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], x, 1);
    uint64_t quiet = 0;
    for (int h = 0; h < 8; ++h) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + h * 8), x[h].v);
        quiet |= uint64_t(InsignificantLanes(x[h].v, threshold + h * 8)) << (h * 8);
    }
    return ~quiet;
}

// The inverse transform on 16-bit lanes, for the blocks whose every
// intermediate value fits in them (nearly all of a real picture's): the
// same sums and differences, and each Mul(x, c) = (x c + 2^12) >> 13 as one
// mulhrs(x, 4c) = (x 4c + 2^14) >> 15, the same bits. 4 kCB exceeds 16
// bits: x kCB = x 2^13 + x (kCB - 2^13), so that product is x plus the
// rounded remainder.
struct Lanes16 {
    __m128i v;
};
inline Lanes16 operator+(Lanes16 a, Lanes16 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline Lanes16 operator-(Lanes16 a, Lanes16 b) { return {_mm_sub_epi16(a.v, b.v)}; }

struct Lane16Ops {
    using V = Lanes16;
    static Lanes16 Mul(Lanes16 x, int32_t c)
    {
        if (c == dctk::kCB) return {_mm_add_epi16(x.v, _mm_mulhrs_epi16(x.v, _mm_set1_epi16(int16_t(4 * (c - 8192)))))};
        return {_mm_mulhrs_epi16(x.v, _mm_set1_epi16(int16_t(4 * c)))};
    }
};
static_assert(4 * dctk::kC4 < 32768 && 4 * dctk::kC6 < 32768 && 4 * dctk::kCA < 32768 && 4 * (dctk::kCB - 8192) < 32768 &&
                  dctk::kCB > 8192, "16-bit multipliers");

// When the 16-bit lanes suffice. Every value Inverse1D forms is a sum of
// its inputs y(i) with factors of magnitude at most G(i), give or take the
// roundings, at most S in all; the first pass's outputs feed the second,
// so every value of the whole transform of in[h * 8 + v] is within
//   sum over h, v of G(h) G(v) |in[h * 8 + v]|  +  S (1 + sum of G).
// G and S are found by running Inverse1D itself on bounds instead of
// numbers. The test: sum of weight[k] |in[k]| <= limit, with the weights
// 16 G(h) G(v) rounded up and the limit 16 (32767 - S (1 + sum G)).
struct Bound {
    double g[8];   // factor of each input
    double s;      // rounding
};
struct BoundTrack {
    double g[8] = {};
    double s = 0;
    void Note(const Bound &b)
    {
        for (int i = 0; i < 8; ++i) g[i] = std::max(g[i], b.g[i]);
        s = std::max(s, b.s);
    }
};
BoundTrack *gTrack = nullptr;
inline Bound Combine(const Bound &a, const Bound &b)
{
    Bound r;
    for (int i = 0; i < 8; ++i) r.g[i] = a.g[i] + b.g[i];
    r.s = a.s + b.s;
    gTrack->Note(r);
    return r;
}
inline Bound operator+(const Bound &a, const Bound &b) { return Combine(a, b); }
inline Bound operator-(const Bound &a, const Bound &b) { return Combine(a, b); }
struct BoundOps {
    using V = Bound;
    static Bound Mul(const Bound &x, int32_t c)
    {
        const double f = std::abs(c) / 8192.0;
        Bound r;
        for (int i = 0; i < 8; ++i) r.g[i] = x.g[i] * f;
        r.s = x.s * f + 1;   // the rounding, generously
        gTrack->Note(r);
        return r;
    }
};

alignas(32) int16_t gInverseWeight[64];
int32_t gInverseLimit = -1;   // no block takes the 16-bit lanes until set

// Runs once, from DCTAVX2Kernels, after the processor check.
void InitInverseBound()
{
    BoundTrack track;
    gTrack = &track;
    Bound y[8] = {}, o[8];
    for (int i = 0; i < 8; ++i) {
        y[i].g[i] = 1;
        track.Note(y[i]);
    }
    dctk::Inverse1D<BoundOps>(y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7], o, 1);
    gTrack = nullptr;
    double sumG = 0;
    for (double g : track.g) sumG += g;
    for (int h = 0; h < 8; ++h)
        for (int v = 0; v < 8; ++v) gInverseWeight[h * 8 + v] = int16_t(std::ceil(16 * track.g[h] * track.g[v]));
    gInverseLimit = int32_t(std::floor(16 * (32767 - track.s * (1 + sumG))));
}

inline void Transpose16(Lanes16 r[8])
{
    __m128i a0 = _mm_unpacklo_epi16(r[0].v, r[1].v), a1 = _mm_unpackhi_epi16(r[0].v, r[1].v);
    __m128i a2 = _mm_unpacklo_epi16(r[2].v, r[3].v), a3 = _mm_unpackhi_epi16(r[2].v, r[3].v);
    __m128i a4 = _mm_unpacklo_epi16(r[4].v, r[5].v), a5 = _mm_unpackhi_epi16(r[4].v, r[5].v);
    __m128i a6 = _mm_unpacklo_epi16(r[6].v, r[7].v), a7 = _mm_unpackhi_epi16(r[6].v, r[7].v);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0].v = _mm_unpacklo_epi64(b0, b4);
    r[1].v = _mm_unpackhi_epi64(b0, b4);
    r[2].v = _mm_unpacklo_epi64(b1, b5);
    r[3].v = _mm_unpackhi_epi64(b1, b5);
    r[4].v = _mm_unpacklo_epi64(b2, b6);
    r[5].v = _mm_unpackhi_epi64(b2, b6);
    r[6].v = _mm_unpacklo_epi64(b3, b7);
    r[7].v = _mm_unpackhi_epi64(b3, b7);
}

void InverseAVX2(int32_t in[64], uint8_t *dst, ptrdiff_t stride)
{
    // The block on 16-bit lanes, two rows a register (saturated: a value
    // past 16 bits fails the test below by itself).
    __m256i p[4];
    for (int i = 0; i < 4; ++i) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 16 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 16 * i + 8));
        p[i] = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    }
    Lanes y[8], t[8];
    // The 32-bit rows, kept for the blocks the 16-bit lanes cannot take.
    for (int h = 0; h < 8; ++h) y[h].v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + h * 8));
    // Zeroed by vector stores: hidden from the compiler as zeros, which it
    // would otherwise turn into a string store, slow to start.
    __m256i zero = _mm256_setzero_si256();
    __asm__("" : "+x"(zero));
    for (int h = 0; h < 8; ++h) _mm256_storeu_si256(reinterpret_cast<__m256i *>(in + h * 8), zero);
    __m256i sum = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(32767);
    for (int i = 0; i < 4; ++i) {
        __m256i m = _mm256_min_epu16(_mm256_abs_epi16(p[i]), top);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(m, _mm256_load_si256(reinterpret_cast<const __m256i *>(gInverseWeight + 16 * i))));
    }
    __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
    s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0xB1));
    if (_mm_cvtsi128_si32(s4) <= gInverseLimit) {
        Lanes16 x[8], u[8];
        for (int i = 0; i < 4; ++i) {
            x[2 * i].v = _mm256_castsi256_si128(p[i]);
            x[2 * i + 1].v = _mm256_extracti128_si256(p[i], 1);
        }
        dctk::Inverse1D<Lane16Ops>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], u, 1);
        Transpose16(u);
        dctk::Inverse1D<Lane16Ops>(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], x, 1);
        for (int r = 0; r < 8; r += 2) {
            __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(x[r].v, dctk::kInverseOutputShift),
                                             _mm_srai_epi16(x[r + 1].v, dctk::kInverseOutputShift));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + r * stride), bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + (r + 1) * stride), _mm_unpackhi_epi64(bytes, bytes));
        }
        return;
    }
    dctk::Inverse1D<LaneOps>(y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7], t, 1);
    Transpose(t);
    dctk::Inverse1D<LaneOps>(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], y, 1);
    for (int r = 0; r < 8; r += 2) {
        __m256i a = _mm256_srai_epi32(y[r].v, dctk::kInverseOutputShift);
        __m256i b = _mm256_srai_epi32(y[r + 1].v, dctk::kInverseOutputShift);
        // Saturating packs clamp to 0..255; the lane order after them is
        // a0-3 b0-3 | a4-7 b4-7, put right by the permute.
        __m256i w = _mm256_packs_epi32(a, b);
        w = _mm256_permute4x64_epi64(w, 0xD8);
        __m256i bytes = _mm256_packus_epi16(w, w);
        __m128i lo = _mm256_castsi256_si128(bytes);
        __m128i hi = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + r * stride), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + (r + 1) * stride), hi);
    }
}

uint64_t SignificanceAVX2(const int32_t f[64], const int32_t t[64])
{
    uint64_t quiet = 0;
    for (int k = 0; k < 64; k += 8)
        quiet |= uint64_t(InsignificantLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + k)), t + k)) << k;
    return ~quiet;
}

// Thirty-two RGB pixels (96 bytes) into their R, G and B bytes: pixels 0-15
// in the low halves, 16-31 in the high ones.
inline void Deinterleave32(const uint8_t *p, __m256i &r, __m256i &g, __m256i &b)
{
    auto load2 = [p](int at) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48 + at)), 1);
    };
    const __m256i a = load2(0), m = load2(16), c = load2(32);
    const char z = -1;
    auto mask = [](__m128i v) { return _mm256_broadcastsi128_si256(v); };
    auto pick = [&](__m128i ma, __m128i mm, __m128i mc) {
        return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, mask(ma)), _mm256_shuffle_epi8(m, mask(mm))),
                               _mm256_shuffle_epi8(c, mask(mc)));
    };
    r = pick(_mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13));
    g = pick(_mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14));
    b = pick(_mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z),
             _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15));
}

// The encoder's colour sums on 16-bit lanes. Each sum is written as
// p0 c0 + p1 c1 + p2 c2 + p3 c3 with every p a sample (or pair sum) times a
// small whole factor and every c within 16 bits, so that two madd
// instructions form it exactly:
//   Y  = r 19595 + 2g 19235 + b 7471 + 2 16384                      (>> 16)
//   Cb = 11r (-4021) + 3g (-28947) + 8b 16384 + 2056 16384           (>> 18)
//   Cr = 8r 16384 + 4g (-27439) + b (-21316) + 2056 16384           (>> 18)
// (2056 16384 = 128 2^18 + 2^17). Pair sums use the same factors with one
// more bit of shift and a constant of 4112.
static_assert(kYCoef[0] == 19595 && kYCoef[1] == 2 * 19235 && kYCoef[2] == 7471, "Y factors");
static_assert(kCbCoef[0] == 11 * -4021 && kCbCoef[1] == 3 * -28947 && kCbCoef[2] == 8 * 16384, "Cb factors");
static_assert(kCrCoef[0] == 8 * 16384 && kCrCoef[1] == 4 * -27439 && kCrCoef[2] == -21316, "Cr factors");
static_assert(2056 * 16384 == (128 << 18) + (1 << 17) && 4112 * 16384 == (128 << 19) + (1 << 18), "biases");

inline __m256i Coef2(int32_t c0, int32_t c1) { return _mm256_set1_epi32(int32_t(uint16_t(c0) | uint32_t(uint16_t(c1)) << 16)); }

// (p0 c0 + p1 c1 + p2 c2 + p3 c3) >> shift on sixteen 16-bit lanes; the
// result (within 0..255) in the same lanes.
template <int shift>
inline __m256i Dot4(__m256i p0, __m256i p1, __m256i p2, __m256i p3, __m256i c01, __m256i c23)
{
    __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(p0, p1), c01),
                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(p2, p3), c23));
    __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(p0, p1), c01),
                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(p2, p3), c23));
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, shift), _mm256_srai_epi32(hi, shift));
}

int RowYCCAVX2(const uint8_t *row, int width, uint8_t *y, uint8_t *cb, uint8_t *cr, bool pairs, bool complement)
{
    const __m256i flip = complement ? _mm256_set1_epi8(-1) : _mm256_setzero_si256();
    const __m256i yRG = Coef2(19595, 19235), yB = Coef2(7471, 16384);
    const __m256i bRG = Coef2(-4021, -28947), rRG = Coef2(16384, -27439);
    const __m256i bB = Coef2(16384, 16384), rB = Coef2(-21316, 16384);
    const __m256i two = _mm256_set1_epi16(2), eleven = _mm256_set1_epi16(11), three = _mm256_set1_epi16(3);
    const __m256i zero = _mm256_setzero_si256();
    // Cb and Cr of sixteen-lane sample (or pair sum) vectors.
    auto chroma = [&](__m256i r, __m256i g, __m256i b, __m256i k, auto shift, __m256i &vb, __m256i &vr) {
        constexpr int s = decltype(shift)::value;
        vb = Dot4<s>(_mm256_mullo_epi16(r, eleven), _mm256_mullo_epi16(g, three), _mm256_slli_epi16(b, 3), k, bRG, bB);
        vr = Dot4<s>(_mm256_slli_epi16(r, 3), _mm256_slli_epi16(g, 2), b, k, rRG, rB);
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i r8, g8, b8;
        Deinterleave32(row + 3 * x, r8, g8, b8);
        r8 = _mm256_xor_si256(r8, flip);
        g8 = _mm256_xor_si256(g8, flip);
        b8 = _mm256_xor_si256(b8, flip);
        // 16-bit samples: A holds pixels 0-7 | 16-23, B pixels 8-15 | 24-31,
        // so that packing A's results with B's gives the pixel order.
        __m256i rA = _mm256_unpacklo_epi8(r8, zero), rB8 = _mm256_unpackhi_epi8(r8, zero);
        __m256i gA = _mm256_unpacklo_epi8(g8, zero), gB = _mm256_unpackhi_epi8(g8, zero);
        __m256i bA = _mm256_unpacklo_epi8(b8, zero), bB8 = _mm256_unpackhi_epi8(b8, zero);
        __m256i yA = Dot4<16>(rA, _mm256_add_epi16(gA, gA), bA, two, yRG, yB);
        __m256i yBv = Dot4<16>(rB8, _mm256_add_epi16(gB, gB), bB8, two, yRG, yB);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + x), _mm256_packus_epi16(yA, yBv));
        if (!cb) continue;
        if (!pairs) {
            const __m256i k = _mm256_set1_epi16(2056);
            __m256i cbA, crA, cbB, crB;
            chroma(rA, gA, bA, k, std::integral_constant<int, 18>(), cbA, crA);
            chroma(rB8, gB, bB8, k, std::integral_constant<int, 18>(), cbB, crB);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(cb + x), _mm256_packus_epi16(cbA, cbB));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(cr + x), _mm256_packus_epi16(crA, crB));
        } else {
            // Sums of neighbouring pixels: pairs 0-7 | 8-15.
            const __m256i ones = _mm256_set1_epi8(1);
            __m256i sr = _mm256_maddubs_epi16(r8, ones), sg = _mm256_maddubs_epi16(g8, ones);
            __m256i sb = _mm256_maddubs_epi16(b8, ones);
            __m256i vb, vr;
            chroma(sr, sg, sb, _mm256_set1_epi16(4112), std::integral_constant<int, 19>(), vb, vr);
            // Cb 0-7, Cr 0-7 | Cb 8-15, Cr 8-15, then Cb | Cr.
            __m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi16(vb, vr), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x / 2), _mm256_castsi256_si128(both));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x / 2), _mm256_extracti128_si256(both, 1));
        }
    }
    return x;
}

// R, G and B bytes into interleaved RGB within each 128-bit half: the
// sixteen pixels of a half give its 48 bytes as the same half of o0, o1
// and o2 (bytes 0-15, 16-31, 32-47).
inline void InterleaveHalves(__m256i r, __m256i g, __m256i b, __m256i &o0, __m256i &o1, __m256i &o2)
{
    const char z = -1;
    auto pick = [](__m256i v, __m128i m) { return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(m)); };
    o0 = _mm256_or_si256(_mm256_or_si256(pick(r, _mm_setr_epi8(0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, 5)),
                                         pick(g, _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z))),
                         pick(b, _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z)));
    o1 = _mm256_or_si256(_mm256_or_si256(pick(r, _mm_setr_epi8(z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10, z)),
                                         pick(g, _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10))),
                         pick(b, _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z)));
    o2 = _mm256_or_si256(_mm256_or_si256(pick(r, _mm_setr_epi8(z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z, z)),
                                         pick(g, _mm_setr_epi8(z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z))),
                         pick(b, _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15)));
}

// Thirty-two pixels (pixels 0-15 in the low halves of r, g and b, 16-31 in
// the high ones) into 96 bytes of interleaved RGB.
inline void Interleave32(__m256i r, __m256i g, __m256i b, uint8_t *p)
{
    __m256i o0, o1, o2;
    InterleaveHalves(r, g, b, o0, o1, o2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_permute2x128_si256(o2, o0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), _mm256_permute2x128_si256(o1, o2, 0x31));
}

// Sixteen pixels of R, G and B bytes into 48 bytes of interleaved RGB.
inline void Interleave(__m128i r, __m128i g, __m128i b, uint8_t *p)
{
    __m256i o0, o1, o2;
    InterleaveHalves(_mm256_castsi128_si256(r), _mm256_castsi128_si256(g), _mm256_castsi128_si256(b), o0, o1, o2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(o0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm256_castsi256_si128(o1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), _mm256_castsi256_si128(o2));
}

// The chroma terms of sixteen Cb and Cr samples as 16-bit lanes, in sample
// order. The red and blue terms on 16-bit lanes: for every x in -128..127,
// (kCrToR x + 2^15) >> 16 = x + mulhrs(x, 13173) and
// (kCbToB x + 2^15) >> 16 = x + mulhrs(x, 25297) (found by trying them all;
// the tests compare every value); the green one needs 32 bits.
inline void ChromaTerms(__m128i cb8, __m128i cr8, __m256i &dr, __m256i &dg, __m256i &db)
{
    static_assert(kCrToR == 65536 + 26345 && kCbToB == 65536 + 50594, "the 16-bit red and blue terms");
    const __m256i c128w = _mm256_set1_epi16(128);
    const __m256i xb = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cb8), c128w);
    const __m256i xr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cr8), c128w);
    dr = _mm256_add_epi16(xr, _mm256_mulhrs_epi16(xr, _mm256_set1_epi16(13173)));
    db = _mm256_add_epi16(xb, _mm256_mulhrs_epi16(xb, _mm256_set1_epi16(25297)));
    const __m256i c128 = _mm256_set1_epi32(128), gHalf = _mm256_set1_epi32(1 << 19);
    __m256i xb0 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(cb8), c128);
    __m256i xb1 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(cb8, 8)), c128);
    __m256i xr0 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(cr8), c128);
    __m256i xr1 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(cr8, 8)), c128);
    auto green = [&](__m256i b, __m256i r) {
        __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kCbToG)),
                                     _mm256_mullo_epi32(r, _mm256_set1_epi32(kCrToG)));
        return _mm256_srai_epi32(_mm256_add_epi32(s, gHalf), 20);
    };
    // packs leaves samples 0-3, 8-11 | 4-7, 12-15: put in order.
    dg = _mm256_permute4x64_epi64(_mm256_packs_epi32(green(xb0, xr0), green(xb1, xr1)), 0xD8);
}

// Y (sixteen 16-bit lanes, two registers) plus the terms, clamped, as 32
// bytes in pixel order when `lo` and `hi` hold pixels 0-15 and 16-31.
inline __m256i AddClamp(__m256i ylo, __m256i yhi, __m256i dlo, __m256i dhi)
{
    __m256i p = _mm256_packus_epi16(_mm256_add_epi16(ylo, dlo), _mm256_add_epi16(yhi, dhi));
    return _mm256_permute4x64_epi64(p, 0xD8);
}

int RowRGBAVX2(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int width, uint8_t *rgb, bool pairs)
{
    int x = 0;
    if (pairs) {
        // Sixteen chroma samples serve 32 pixels.
        for (; x + 32 <= width; x += 32) {
            __m256i dr, dg, db;
            ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + x / 2)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + x / 2)), dr, dg, db);
            // Each term twice: samples 0-3, 8-11 | 4-7, 12-15 first, so that
            // the low unpack gives pixels 0-15 and the high one 16-31.
            dr = _mm256_permute4x64_epi64(dr, 0xD8);
            dg = _mm256_permute4x64_epi64(dg, 0xD8);
            db = _mm256_permute4x64_epi64(db, 0xD8);
            __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x));
            __m256i ylo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y8));
            __m256i yhi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y8, 1));
            __m256i r = AddClamp(ylo, yhi, _mm256_unpacklo_epi16(dr, dr), _mm256_unpackhi_epi16(dr, dr));
            __m256i g = AddClamp(ylo, yhi, _mm256_unpacklo_epi16(dg, dg), _mm256_unpackhi_epi16(dg, dg));
            __m256i b = AddClamp(ylo, yhi, _mm256_unpacklo_epi16(db, db), _mm256_unpackhi_epi16(db, db));
            Interleave32(r, g, b, rgb + 3 * x);
        }
        return x;
    }
    for (; x + 32 <= width; x += 32) {
        __m256i dr0, dg0, db0, dr1, dg1, db1;
        ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + x)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + x)), dr0, dg0, db0);
        ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + x + 16)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + x + 16)), dr1, dg1, db1);
        __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x));
        __m256i ylo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y8));
        __m256i yhi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y8, 1));
        Interleave32(AddClamp(ylo, yhi, dr0, dr1), AddClamp(ylo, yhi, dg0, dg1), AddClamp(ylo, yhi, db0, db1), rgb + 3 * x);
    }
    for (; x + 16 <= width; x += 16) {
        __m256i dr, dg, db;
        ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + x)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + x)), dr, dg, db);
        __m256i yv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x)));
        auto bytes = [&](__m256i d) {
            __m256i p = _mm256_packus_epi16(_mm256_add_epi16(yv, d), _mm256_setzero_si256());
            return _mm256_castsi256_si128(_mm256_permute4x64_epi64(p, 0xD8));
        };
        Interleave(bytes(dr), bytes(dg), bytes(db), rgb + 3 * x);
    }
    return x;
}

}  // namespace

const DCTKernelSet *DCTAVX2Kernels()
{
    if (!ridedu::cpu::Active(ridedu::cpu::Feature::AVX2)) return nullptr;
    static const DCTKernelSet set = (InitInverseBound(),
                                     DCTKernelSet{ForwardAVX2, InverseAVX2, SignificanceAVX2, RowYCCAVX2, RowRGBAVX2});
    return &set;
}

#else

const DCTKernelSet *DCTAVX2Kernels() { return nullptr; }

#endif
