// The final render's flat rows: every light over a row of pixels into
// 64-bit sums kept channel by channel, 8 pixels at a time with AVX2 where
// the processor has it. The vector loop does the scalar loop's float
// operations in the same order (no contraction: -ffp-contract=off), with
// the same saturating conversions, so both give the same bytes; the
// scalar loop is the definition (LM_Shade.cpp) and a test holds the two
// together.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "LM_Shade.h"

namespace {

inline int32_t Contribution(int32_t color, float w) { return LM_SaturateToInt32(float(color) * w); }

// One light, pixels [from, n): the scalar form of the flat loop.
void LightScalar(const LM_light &l, const float *xs, float y, int32_t from, int32_t n, LM_RowSums &sums)
{
    for (int32_t i = from; i < n; ++i) {
        float Lx, Ly, Lz;
        LM_LightVector(l, xs[i], y, Lx, Ly, Lz);
        const float len = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz);
        float s = 1.0f;
        if (l.type == 2 && (s = LM_SpotFactor(l, Lx, Ly, Lz, len)) == 0) continue;
        if (!(Lz > 0)) continue;
        const float inv = 1.0f / len;
        const float dw = Lz * inv * s;
        const float sw = Lz * Lz * inv * s;
        for (int c = 0; c < 3; ++c) {
            sums.D[c][i] += Contribution(l.color[c], dw);
            sums.S[c][i] += Contribution(l.color[c], sw);
        }
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i SaturateAVX2(__m256 v)
{
    // cvtt gives 0x80000000 for NaN and for values out of range: NaN is 0,
    // and 2^31 or more is the largest value.
    const __m256i t = _mm256_cvttps_epi32(v);
    const __m256 big = _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    const __m256 nan = _mm256_cmp_ps(v, v, _CMP_UNORD_Q);
    __m256i r = _mm256_blendv_epi8(t, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(big));
    return _mm256_andnot_si256(_mm256_castps_si256(nan), r);
}

__attribute__((target("avx2"))) inline void Add64(int64_t *sum, __m256i v32)
{
    const __m256i lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v32));
    const __m256i hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v32, 1));
    auto *p = reinterpret_cast<__m256i *>(sum);
    _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), lo));
    _mm256_storeu_si256(p + 1, _mm256_add_epi64(_mm256_loadu_si256(p + 1), hi));
}

// One light over pixels [0, n - n % 8); returns where the scalar loop goes on.
__attribute__((target("avx2"))) int32_t LightAVX2(const LM_light &l, const float *xs, float y, int32_t n,
                                                  LM_RowSums &sums)
{
    const int32_t end = n - n % 8;
    const bool directional = l.type == 1, spot = l.type == 2;
    const __m256 lz = _mm256_set1_ps(directional ? l.direction[2] : l.position[2]);
    const __m256 px = _mm256_set1_ps(l.position[0]);
    const __m256 ly0 = _mm256_set1_ps(directional ? l.direction[1] : l.position[1] - y);
    const __m256 dx = _mm256_set1_ps(l.direction[0]), dy = _mm256_set1_ps(l.direction[1]),
                 dz = _mm256_set1_ps(l.direction[2]);
    const __m256 cosLimit = _mm256_set1_ps(l.cosLimit), minCos = _mm256_set1_ps(l.spreadMinCos),
                 scale = _mm256_set1_ps(l.spreadScale);
    const __m256 last = _mm256_set1_ps(float(std::max(l.spreadCount, 1) - 1));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 color[3];
    for (int c = 0; c < 3; ++c) color[c] = _mm256_set1_ps(float(l.color[c]));
    for (int32_t i = 0; i < end; i += 8) {
        const __m256 lx = directional ? _mm256_set1_ps(l.direction[0]) : _mm256_sub_ps(px, _mm256_loadu_ps(xs + i));
        const __m256 ly = ly0;
        const __m256 len = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(lx, lx), _mm256_mul_ps(ly, ly)), _mm256_mul_ps(lz, lz)));
        __m256 s = one;
        if (spot) {
            const __m256 dot =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, lx), _mm256_mul_ps(dy, ly)), _mm256_mul_ps(dz, lz));
            const __m256 cosA = _mm256_div_ps(_mm256_xor_ps(dot, signBit), len);
            const __m256 inside =
                _mm256_and_ps(_mm256_cmp_ps(len, zero, _CMP_GT_OQ), _mm256_cmp_ps(cosA, cosLimit, _CMP_GT_OQ));
            const __m256 at = _mm256_mul_ps(_mm256_sub_ps(cosA, minCos), scale);
            // max(NaN, 0) is 0: every lane gets an index inside the table.
            const __m256i index = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(at, zero), last));
            s = _mm256_and_ps(inside, _mm256_i32gather_ps(l.spread, index, 4));
        }
        const __m256 inv = _mm256_div_ps(one, len);
        const __m256 dw = _mm256_mul_ps(_mm256_mul_ps(lz, inv), s);
        const __m256 sw = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(lz, lz), inv), s);
        for (int c = 0; c < 3; ++c) {
            Add64(sums.D[c] + i, SaturateAVX2(_mm256_mul_ps(color[c], dw)));
            Add64(sums.S[c] + i, SaturateAVX2(_mm256_mul_ps(color[c], sw)));
        }
    }
    return end;
}
#endif

bool HaveAVX2()
{
#if defined(__x86_64__)
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

}  // namespace

void LM_SumLightsFlatRow(const LM_params &p, const float *xs, float y, int32_t n, LM_RowSums &sums, bool vector)
{
    for (int c = 0; c < 3; ++c) {
        std::fill_n(sums.D[c], n, int64_t(0));
        std::fill_n(sums.S[c], n, int64_t(0));
    }
    for (int k = 0; k < p.lightCount; ++k) {
        const LM_light &l = p.lights[k];
        // On a flat surface N·L is the light vector's height: a light at or
        // below the surface adds nothing anywhere.
        const float lz = l.type == 1 ? l.direction[2] : l.position[2];
        if (!(lz > 0)) continue;
        int32_t from = 0;
#if defined(__x86_64__)
        if (vector && HaveAVX2()) from = LightAVX2(l, xs, y, n, sums);
#else
        (void)vector;
#endif
        LightScalar(l, xs, y, from, n, sums);
    }
}
