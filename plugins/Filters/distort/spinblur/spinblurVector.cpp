// The AVX2 form of one pixel's samples: eight samples at a time, with the
// positions computed as the scalar code computes them (the same float
// products, no fused multiply-add; the same truncation and clamps) and the
// weight tables' values computed arithmetically, ((32 - i) x v + 16) >> 5
// and v minus that, which is what BuildMaps stores. The result is the
// scalar loop's, bit for bit (tested).
#include <immintrin.h>
#include "utils/CpuFeatures.h"

#include "spinblurState.h"

namespace {

bool gVectorAllowed = true;

__attribute__((target("avx2"))) inline __m256i Position(__m256 product, __m256i centre, __m256i limit)
{
    const __m256i zero = _mm256_setzero_si256();
    // Out of range (or NaN) the conversion gives INT32_MIN.
    const __m256i t = _mm256_cvttps_epi32(product);
    __m256i v = _mm256_sub_epi32(centre, t);
    // centre - t wraps only when t < 0 and the true value passes INT32_MAX,
    // which is past the limit.
    const __m256i wrapped = _mm256_and_si256(_mm256_cmpgt_epi32(zero, t), _mm256_cmpgt_epi32(zero, v));
    v = _mm256_blendv_epi8(v, limit, wrapped);
    v = _mm256_min_epi32(_mm256_max_epi32(v, zero), limit);
    // A product of 2^31 or more, or NaN, is left of (above) the target.
    const __m256 leftOf = _mm256_cmp_ps(product, _mm256_set1_ps(2147483648.0f), _CMP_NLT_UQ);
    return _mm256_andnot_si256(_mm256_castps_si256(leftOf), v);
}

// ((32 - i) x v + 16) >> 5 + (b - ((32 - i) x b + 16) >> 5), in 16-bit lanes;
// w holds 32 - i.
__attribute__((target("avx2"))) inline __m256i Mix(__m256i w, __m256i a, __m256i b)
{
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(w, a), sixteen), 5);
    const __m256i lowB = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(w, b), sixteen), 5);
    return _mm256_add_epi16(low, _mm256_sub_epi16(b, lowB));
}

// 32 - the position's fraction (in 32nds), repeated in the four 16-bit
// lanes of each pixel's bytes as they are unpacked (pixels 0, 1 | 4, 5 in
// the low unpack, 2, 3 | 6, 7 in the high one).
__attribute__((target("avx2"))) inline void Weights(__m256i position, __m256i &low, __m256i &high)
{
    const __m256i w = _mm256_sub_epi32(_mm256_set1_epi32(32),
                                       _mm256_and_si256(_mm256_srai_epi32(position, 11), _mm256_set1_epi32(31)));
    const __m256i w2 = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    low = _mm256_unpacklo_epi32(w2, w2);
    high = _mm256_unpackhi_epi32(w2, w2);
}

}  // namespace

void SetSpinBlurVector(bool allowed) { gVectorAllowed = allowed; }

bool SpinBlurVectorAvailable()
{
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    return avx2 && gVectorAllowed;
}

__attribute__((target("avx2"))) bool SumSamplesAVX2(const SpinBlurState &s, const VectorSource &in, float dxF,
                                                    float dyF, int32_t phase, int32_t step, int32_t n,
                                                    uint32_t sums[4])
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneStep = _mm256_mullo_epi32(lane, _mm256_set1_epi32(step));
    const __m256i mask1023 = _mm256_set1_epi32(1023);
    const __m256i centreH = _mm256_set1_epi32(s.centreH), centreV = _mm256_set1_epi32(s.centreV);
    const __m256i maxH = _mm256_set1_epi32(s.maxH), maxV = _mm256_set1_epi32(s.maxV);
    const __m256i rowStride = _mm256_set1_epi32(in.rowStride), planes = _mm256_set1_epi32(s.planes);
    const __m256i nextH = _mm256_set1_epi32(s.neighbourH), nextV = _mm256_set1_epi32(in.neighbourV);
    const __m256i lastSafe = _mm256_set1_epi32(in.lastSafe);
    const __m256 dx = _mm256_set1_ps(dxF), dy = _mm256_set1_ps(dyF);
    const bool spin = s.method == 0;
    const auto *base = reinterpret_cast<const int *>(in.src);
    __m256i accLow = zero, accHigh = zero;

    for (int32_t k = 0; k < n; k += 8) {
        const __m256i active = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), lane);
        const __m256i idx = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(phase + k * step), laneStep), mask1023);
        __m256i sx, sy;
        if (spin) {
            const __m256i pair = _mm256_slli_epi32(idx, 1);
            const __m256 sine = _mm256_i32gather_ps(s.spinTable, pair, 4);
            const __m256 cosine = _mm256_i32gather_ps(s.spinTable + 1, pair, 4);
            sx = Position(_mm256_sub_ps(_mm256_mul_ps(dx, cosine), _mm256_mul_ps(dy, sine)), centreH, maxH);
            sy = Position(_mm256_add_ps(_mm256_mul_ps(dx, sine), _mm256_mul_ps(dy, cosine)), centreV, maxV);
        } else {
            const __m256 z = _mm256_i32gather_ps(s.zoomTable, idx, 4);
            sx = Position(_mm256_mul_ps(dx, z), centreH, maxH);
            sy = Position(_mm256_mul_ps(dy, z), centreV, maxV);
        }
        const __m256i at00 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sy, 16), rowStride),
                                              _mm256_mullo_epi32(_mm256_srai_epi32(sx, 16), planes));
        const __m256i at01 = _mm256_add_epi32(at00, nextH), at10 = _mm256_add_epi32(at00, nextV);
        const __m256i at11 = _mm256_add_epi32(at10, nextH);
        // Four bytes are read at each corner: near the end of the source
        // the scalar code takes the pixel instead.
        if (_mm256_movemask_epi8(_mm256_and_si256(active, _mm256_cmpgt_epi32(at11, lastSafe)))) return false;
        const __m256i g00 = _mm256_mask_i32gather_epi32(zero, base, at00, active, 1);
        const __m256i g01 = _mm256_mask_i32gather_epi32(zero, base, at01, active, 1);
        const __m256i g10 = _mm256_mask_i32gather_epi32(zero, base, at10, active, 1);
        const __m256i g11 = _mm256_mask_i32gather_epi32(zero, base, at11, active, 1);

        __m256i wxLow, wxHigh, wyLow, wyHigh;
        Weights(sx, wxLow, wxHigh);
        Weights(sy, wyLow, wyHigh);
        const __m256i topLow = Mix(wxLow, _mm256_unpacklo_epi8(g00, zero), _mm256_unpacklo_epi8(g01, zero));
        const __m256i topHigh = Mix(wxHigh, _mm256_unpackhi_epi8(g00, zero), _mm256_unpackhi_epi8(g01, zero));
        const __m256i bottomLow = Mix(wxLow, _mm256_unpacklo_epi8(g10, zero), _mm256_unpacklo_epi8(g11, zero));
        const __m256i bottomHigh = Mix(wxHigh, _mm256_unpackhi_epi8(g10, zero), _mm256_unpackhi_epi8(g11, zero));
        accLow = _mm256_add_epi16(accLow, Mix(wyLow, topLow, bottomLow));
        accHigh = _mm256_add_epi16(accHigh, Mix(wyHigh, topHigh, bottomHigh));
    }
    // Every partial sum is at most the plane's total, n x 255 <= 65025.
    const __m256i both = _mm256_add_epi16(accLow, accHigh);
    const __m256i pairs = _mm256_add_epi16(both, _mm256_srli_si256(both, 8));
    const __m128i total = _mm_add_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    sums[0] = uint32_t(_mm_extract_epi16(total, 0));
    sums[1] = uint32_t(_mm_extract_epi16(total, 1));
    sums[2] = uint32_t(_mm_extract_epi16(total, 2));
    sums[3] = uint32_t(_mm_extract_epi16(total, 3));
    return true;
}
