// Eight-pixel building blocks for the distortion filters' per-pixel
// mappings (AVX2), each giving exactly the scalar integer arithmetic of
// DistortCommon.h within the bounds stated. A filter's vector row is chosen
// at run time (HasAVX2) and only where its bounds hold; the scalar row
// stays the reference the vector row is tested against.
#pragma once

#include <cstdint>

#include <immintrin.h>

#include "utils/Interpolate.h"

namespace distort {

// True when the processor runs AVX2 code (asked once).
bool HasAVX2();

// The hypotenuse table widened to 32 bits, for vector gathers (257 entries).
const int32_t *WideHypotTable();

// (a * b + round) >> shift for eight signed 32-bit lanes through 64-bit
// products; the results must fit in 32 bits (the callers' bounds make sure).
// The logical 64-bit shift leaves the same low 32 bits as an arithmetic one.
// With kShift 16 this is FixMulInline, with 30 FracMulInline, wherever they
// do not saturate.
template <int kShift>
__attribute__((target("avx2"))) inline __m256i MulShift(__m256i a, __m256i b)
{
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << (kShift - 1));
    __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, b), round), kShift);
    __m256i odd = _mm256_srli_epi64(
        _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), round), kShift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// InlineHypot of eight pairs of magnitudes (ax, ay >= 0, each below 2^15).
// The table index lo * 256 / hi is taken through single-precision division,
// which is exact here: lo * 256 < 2^23 and hi < 2^15 are exact as floats,
// a quotient that is not an integer lies at least 1 / hi > 2^-15 from one,
// and below 257 the division's rounding error is at most half a unit in
// the last place, 2^-16; so truncation finds the integer part.
// hi x entry stays below 2^31.
__attribute__((target("avx2"))) inline __m256i HypotAVX2(const int32_t *table, __m256i ax, __m256i ay)
{
    const __m256i lo = _mm256_min_epi32(ax, ay), hi = _mm256_max_epi32(ax, ay);
    const __m256i num = _mm256_slli_epi32(lo, 8), den = _mm256_max_epi32(hi, _mm256_set1_epi32(1));
    const __m256i k = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
    const __m256i t = _mm256_i32gather_epi32(table, k, 4);
    // hi = 0 gives lo = 0, index 0 and a radius of 0, as the scalar form.
    return _mm256_srli_epi32(_mm256_mullo_epi32(hi, t), 14);
}

// Stores eight (v, h) pairs in order: the unpacks work within 128-bit halves.
__attribute__((target("avx2"))) inline void StorePairsAVX2(CoordPair *pair, __m256i v, __m256i h)
{
    const __m256i a = _mm256_unpacklo_epi32(v, h), b = _mm256_unpackhi_epi32(v, h);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair + 4), _mm256_permute2x128_si256(a, b, 0x31));
}

// Offsets from the centre of eight pixels x .. x + 7 in Fixed: (x + i - centre) << 16.
__attribute__((target("avx2"))) inline __m256i ColumnOffsets(int32_t x, int32_t centre)
{
    return _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(x - centre), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                             16);
}

// Bounds for choosing a vector row. Offsets from the centre of an area of
// w x h pixels, stretched to the larger side, are at most this in Fixed
// (with room for the stretch's rounding).
inline int64_t LargestOffset(int32_t w, int32_t h)
{
    const int64_t side = w > h ? w : h;
    return (side / 2 + 2) << 16;
}
// Sides whose offsets stay below 2^15 in units of 2^-shift pixels
// (shift 2: quarter pixels, up to 16383; shift 3: eighths, up to 8191), as
// HypotAVX2 needs.
inline bool HypotFits(int32_t w, int32_t h, int shift)
{
    const int32_t limit = (int32_t(1) << (16 - shift)) - 1;
    return w >= 1 && h >= 1 && w <= limit && h <= limit;
}

// The largest magnitude among entries 0..last of a Fixed table (a bound
// the filters use to prove that a product cannot saturate).
int64_t LargestMagnitude(const int32_t *table, int32_t last);

}  // namespace distort
