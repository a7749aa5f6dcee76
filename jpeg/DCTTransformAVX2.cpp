// The block loops on eight 32-bit lanes. This file is compiled for AVX2 and
// reached only through DCTAVX2Kernels after a run-time check; it defines
// nothing with external linkage but that function, so no code built for
// AVX2 can be picked for a processor without it.
#include "jpeg/DCTTransforms.h"

#if defined(__x86_64__) && defined(__AVX2__)

#include <immintrin.h>

#include "jpeg/DCTKernels.h"

namespace {

struct Lanes {
    __m256i v;
};
inline Lanes operator+(Lanes a, Lanes b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm256_sub_epi32(a.v, b.v)}; }

struct LaneOps {
    using V = Lanes;
    static Lanes Mul(Lanes x, int32_t c)
    {
        __m256i p = _mm256_mullo_epi32(x.v, _mm256_set1_epi32(c));
        return {_mm256_srai_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(4096)), 13)};
    }
};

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

inline uint32_t SignificantLanes(__m256i f, const int32_t *t)
{
    __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t));
    __m256i ge = _mm256_cmpgt_epi32(f, _mm256_sub_epi32(tv, _mm256_set1_epi32(1)));
    __m256i lt = _mm256_cmpgt_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), tv), f);
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(ge, lt))));
}

uint64_t ForwardAVX2(const uint8_t *src, ptrdiff_t stride, int32_t out[64], const int32_t threshold[64])
{
    Lanes x[8], t[8];
    const __m256i bias = _mm256_set1_epi32(128);
    for (int r = 0; r < 8; ++r) {
        __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + r * stride)));
        x[r].v = _mm256_slli_epi32(_mm256_sub_epi32(p, bias), dctk::kForwardInputShift);
    }
    dctk::Forward1D<LaneOps>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], t, 1);
    Transpose(t);
    dctk::Forward1D<LaneOps>(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], x, 1);
    uint64_t mask = 0;
    for (int h = 0; h < 8; ++h) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + h * 8), x[h].v);
        mask |= uint64_t(SignificantLanes(x[h].v, threshold + h * 8)) << (h * 8);
    }
    return mask;
}

void InverseAVX2(int32_t in[64], uint8_t *dst, ptrdiff_t stride)
{
    Lanes y[8], t[8];
    for (int h = 0; h < 8; ++h) y[h].v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + h * 8));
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
    uint64_t m = 0;
    for (int k = 0; k < 64; k += 8)
        m |= uint64_t(SignificantLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + k)), t + k)) << k;
    return m;
}

// Sixteen RGB pixels (48 bytes) into their R, G and B bytes.
inline void Deinterleave(const uint8_t *p, __m128i &r, __m128i &g, __m128i &b)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    const char z = -1;
    r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z)),
                                  _mm_shuffle_epi8(m, _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z))),
                     _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)));
    g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
                                  _mm_shuffle_epi8(m, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
                     _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
    b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
                                  _mm_shuffle_epi8(m, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
                     _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
}

// (x0 * c0 + x1 * c1 + x2 * c2 + bias) >> shift on eight 32-bit lanes.
inline __m256i Dot3(__m256i x0, __m256i x1, __m256i x2, const int32_t *c, int32_t bias, int shift)
{
    __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(x0, _mm256_set1_epi32(c[0])),
                                 _mm256_mullo_epi32(x1, _mm256_set1_epi32(c[1])));
    s = _mm256_add_epi32(s, _mm256_mullo_epi32(x2, _mm256_set1_epi32(c[2])));
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(bias)), shift);
}

// Sixteen 32-bit lanes (two registers, all within 0..255) into bytes.
inline __m128i PackBytes(__m256i lo, __m256i hi)
{
    __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

int RowYCCAVX2(const uint8_t *row, int width, uint8_t *y, uint8_t *cb, uint8_t *cr, bool pairs, bool complement)
{
    const __m128i flip = complement ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const int32_t yBias = 32768, cBias = (128 << 18) + (1 << 17), pBias = (128 << 19) + (1 << 18);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i r8, g8, b8;
        Deinterleave(row + 3 * x, r8, g8, b8);
        r8 = _mm_xor_si128(r8, flip);
        g8 = _mm_xor_si128(g8, flip);
        b8 = _mm_xor_si128(b8, flip);
        __m256i rl = _mm256_cvtepu8_epi32(r8), rh = _mm256_cvtepu8_epi32(_mm_srli_si128(r8, 8));
        __m256i gl = _mm256_cvtepu8_epi32(g8), gh = _mm256_cvtepu8_epi32(_mm_srli_si128(g8, 8));
        __m256i bl = _mm256_cvtepu8_epi32(b8), bh = _mm256_cvtepu8_epi32(_mm_srli_si128(b8, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x),
                         PackBytes(Dot3(rl, gl, bl, kYCoef, yBias, 16), Dot3(rh, gh, bh, kYCoef, yBias, 16)));
        if (!cb) continue;
        if (!pairs) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x),
                             PackBytes(Dot3(rl, gl, bl, kCbCoef, cBias, 18), Dot3(rh, gh, bh, kCbCoef, cBias, 18)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x),
                             PackBytes(Dot3(rl, gl, bl, kCrCoef, cBias, 18), Dot3(rh, gh, bh, kCrCoef, cBias, 18)));
        } else {
            // Sums of neighbouring pixels, eight pairs per register.
            const __m256i ones = _mm256_set1_epi16(1);
            __m256i rs = _mm256_madd_epi16(_mm256_cvtepu8_epi16(r8), ones);
            __m256i gs = _mm256_madd_epi16(_mm256_cvtepu8_epi16(g8), ones);
            __m256i bs = _mm256_madd_epi16(_mm256_cvtepu8_epi16(b8), ones);
            __m128i cbv = PackBytes(Dot3(rs, gs, bs, kCbCoef, pBias, 19), _mm256_setzero_si256());
            __m128i crv = PackBytes(Dot3(rs, gs, bs, kCrCoef, pBias, 19), _mm256_setzero_si256());
            _mm_storel_epi64(reinterpret_cast<__m128i *>(cb + x / 2), cbv);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(cr + x / 2), crv);
        }
    }
    return x;
}

}  // namespace

const DCTKernelSet *DCTAVX2Kernels()
{
    static const DCTKernelSet set{ForwardAVX2, InverseAVX2, SignificanceAVX2, RowYCCAVX2};
    return __builtin_cpu_supports("avx2") ? &set : nullptr;
}

#else

const DCTKernelSet *DCTAVX2Kernels() { return nullptr; }

#endif
