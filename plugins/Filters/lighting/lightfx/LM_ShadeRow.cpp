// The final render's flat rows: every light over a row of pixels into
// 64-bit sums kept channel by channel, 8 pixels at a time with AVX2 where
// the processor has it. The vector loop does the scalar loop's float
// operations in the same order (no contraction: -ffp-contract=off), with
// the same saturating conversions, so both give the same bytes; the
// scalar loop is the definition (LM_Shade.cpp) and a test holds the two
// together.
#include <immintrin.h>
#include "utils/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "LM_Shade.h"

namespace {

inline int32_t Contribution(int32_t color, float w) { return LM_SaturateToInt32(float(color) * w); }

// The light vector at (x, y), its length and the spot factor (1 for other
// lights); false where a spot adds nothing.
inline bool Reaches(const LM_light &l, float x, float y, float &Lx, float &Ly, float &Lz, float &len, float &s)
{
    LM_LightVector(l, x, y, Lx, Ly, Lz);
    len = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz);
    s = 1.0f;
    return !(l.type == 2 && (s = LM_SpotFactor(l, Lx, Ly, Lz, len)) == 0);
}

// One light, pixels [from, n): the scalar form of the flat loop.
void LightScalar(const LM_light &l, const float *xs, float y, int32_t from, int32_t n, LM_RowSums &sums)
{
    for (int32_t i = from; i < n; ++i) {
        float Lx, Ly, Lz, len, s;
        if (!Reaches(l, xs[i], y, Lx, Ly, Lz, len, s)) continue;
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

// A row's bump normals (LM_BumpNormal), channel by channel.
struct RowNormals {
    float x[kLM_RowChunk], y[kLM_RowChunk], z[kLM_RowChunk];
};

void NormalsScalar(const int32_t *gx, const int32_t *gy, int32_t from, int32_t n, RowNormals &N)
{
    for (int32_t i = from; i < n; ++i) {
        const LM_vector3f v = LM_BumpNormal(gx[i], gy[i]);
        N.x[i] = v.x, N.y[i] = v.y, N.z[i] = v.z;
    }
}

// One light over bumped samples [from, n): the scalar form (LM_ShadeLightBumps).
void BumpLightScalar(const LM_light &l, const float *xs, float y, const RowNormals &N, int32_t from, int32_t n,
                     LM_RowSums &sums)
{
    for (int32_t i = from; i < n; ++i) {
        float Lx, Ly, Lz, len, s;
        if (!Reaches(l, xs[i], y, Lx, Ly, Lz, len, s)) continue;
        const float nx = N.x[i], ny = N.y[i], nz = N.z[i];
        const float NdotL = nx * Lx + ny * Ly + nz * Lz;
        const float Rx = 2 * nz * nx, Ry = 2 * nz * ny, Rz = 2 * nz * nz - 1;
        const float RdotL = Rx * Lx + Ry * Ly + Rz * Lz;
        if (!(NdotL > 0)) continue;
        const float inv = 1.0f / len;
        const float dw = NdotL * inv * s;
        for (int c = 0; c < 3; ++c) sums.D[c][i] += Contribution(l.color[c], dw);
        if (RdotL > 0) {
            const float sw = RdotL * RdotL * inv * s;
            for (int c = 0; c < 3; ++c) sums.S[c][i] += Contribution(l.color[c], sw);
        }
    }
}

void MixScalar(const LM_params &p, const LM_RowSums &sums, const uint8_t *src, int32_t srcStep, const int32_t *owner,
               int32_t from, int32_t n, uint8_t out[3][kLM_RowChunk])
{
    for (int32_t i = from; i < n; ++i) {
        uint8_t o[3];
        LM_MixPixel(p, LM_sum{sums.D[0][i], sums.D[1][i], sums.D[2][i]},
                    LM_sum{sums.S[0][i], sums.S[1][i], sums.S[2][i]},
                    src + ptrdiff_t(owner ? owner[i] : i) * srcStep, o);
        out[0][i] = o[0], out[1][i] = o[1], out[2][i] = o[2];
    }
}

// Whether the mix in doubles is exact for this record: every sum, product
// and partial result an integer below 2^52 in magnitude.
bool MixFitsDoubles(const LM_params &p)
{
    const double d = double(std::max<int>(p.lightCount, 1)) * 2147483648.0;
    double a = 0;
    for (int c = 0; c < 3; ++c) a = std::max(a, std::fabs(double(p.ambient[c])));
    const double g = std::fabs(double(p.gloss)), e = std::fabs(double(p.exposure));
    const double v = (d + a) * 255 + (d / 256 + 1) * g * 255;
    const double limit = 4503599627370496.0;  // 2^52
    return v < limit && (v / 256 + 1) * e < limit;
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

// A light's values in every lane, and its light vector, length and spot
// factor over 8 samples of a row: the scalar LM_LightVector and
// LM_SpotFactor lane by lane.
struct LightLanes {
    const LM_light &l;
    bool directional, spot;
    __m256 lz, px, ly, dx, dy, dz, cosLimit, minCos, scale, last, color[3];

    __attribute__((target("avx2"))) LightLanes(const LM_light &light, float y)
        : l(light), directional(light.type == 1), spot(light.type == 2)
    {
        lz = _mm256_set1_ps(directional ? l.direction[2] : l.position[2]);
        px = _mm256_set1_ps(l.position[0]);
        ly = _mm256_set1_ps(directional ? l.direction[1] : l.position[1] - y);
        dx = _mm256_set1_ps(l.direction[0]), dy = _mm256_set1_ps(l.direction[1]), dz = _mm256_set1_ps(l.direction[2]);
        cosLimit = _mm256_set1_ps(l.cosLimit), minCos = _mm256_set1_ps(l.spreadMinCos);
        scale = _mm256_set1_ps(l.spreadScale);
        last = _mm256_set1_ps(float(std::max(l.spreadCount, 1) - 1));
        for (int c = 0; c < 3; ++c) color[c] = _mm256_set1_ps(float(l.color[c]));
    }
    // Light vector x and length at xs[0..7]; the spot factor (1 for others).
    __attribute__((target("avx2"))) __m256 Vector(const float *xs, __m256 &lx, __m256 &len) const
    {
        const __m256 zero = _mm256_setzero_ps();
        lx = directional ? _mm256_set1_ps(l.direction[0]) : _mm256_sub_ps(px, _mm256_loadu_ps(xs));
        len = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(lx, lx), _mm256_mul_ps(ly, ly)), _mm256_mul_ps(lz, lz)));
        if (!spot) return _mm256_set1_ps(1.0f);
        const __m256 dot =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, lx), _mm256_mul_ps(dy, ly)), _mm256_mul_ps(dz, lz));
        const __m256 cosA = _mm256_div_ps(_mm256_xor_ps(dot, _mm256_set1_ps(-0.0f)), len);
        const __m256 inside =
            _mm256_and_ps(_mm256_cmp_ps(len, zero, _CMP_GT_OQ), _mm256_cmp_ps(cosA, cosLimit, _CMP_GT_OQ));
        const __m256 at = _mm256_mul_ps(_mm256_sub_ps(cosA, minCos), scale);
        // max(NaN, 0) is 0: every lane gets an index inside the table.
        const __m256i index = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(at, zero), last));
        return _mm256_and_ps(inside, _mm256_i32gather_ps(l.spread, index, 4));
    }
    // Colour times the diffuse and specular weights into the sums at i.
    __attribute__((target("avx2"))) void Add(LM_RowSums &sums, int32_t i, __m256 dw, __m256 sw) const
    {
        for (int c = 0; c < 3; ++c) {
            Add64(sums.D[c] + i, SaturateAVX2(_mm256_mul_ps(color[c], dw)));
            Add64(sums.S[c] + i, SaturateAVX2(_mm256_mul_ps(color[c], sw)));
        }
    }
};

// One light over pixels [0, n - n % 8); returns where the scalar loop goes on.
__attribute__((target("avx2"))) int32_t LightAVX2(const LM_light &l, const float *xs, float y, int32_t n,
                                                  LM_RowSums &sums)
{
    const int32_t end = n - n % 8;
    const LightLanes L(l, y);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int32_t i = 0; i < end; i += 8) {
        __m256 lx, len;
        const __m256 s = L.Vector(xs + i, lx, len);
        const __m256 inv = _mm256_div_ps(one, len);
        const __m256 dw = _mm256_mul_ps(_mm256_mul_ps(L.lz, inv), s);
        const __m256 sw = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(L.lz, L.lz), inv), s);
        L.Add(sums, i, dw, sw);
    }
    return end;
}

__attribute__((target("avx2"))) int32_t NormalsAVX2(const int32_t *gx, const int32_t *gy, int32_t n, RowNormals &N)
{
    const int32_t end = n - n % 8;
    const __m256 z = _mm256_set1_ps(4096.0f), zz = _mm256_mul_ps(z, z);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    for (int32_t i = 0; i < end; i += 8) {
        // float(-int64(g)) is -float(g): rounding to nearest is symmetric.
        // A zero gradient gives -0, whose products and sums compare and
        // weigh as +0 does.
        const __m256 x = _mm256_xor_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256((const __m256i *)(gx + i))), signBit);
        const __m256 y = _mm256_cvtepi32_ps(_mm256_loadu_si256((const __m256i *)(gy + i)));
        const __m256 len = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), zz));
        _mm256_storeu_ps(N.x + i, _mm256_div_ps(x, len));
        _mm256_storeu_ps(N.y + i, _mm256_div_ps(y, len));
        _mm256_storeu_ps(N.z + i, _mm256_div_ps(z, len));
    }
    return end;
}

// One light over bumped samples [0, n - n % 8); returns where the scalar
// loop goes on.
__attribute__((target("avx2"))) int32_t BumpLightAVX2(const LM_light &l, const float *xs, float y,
                                                      const RowNormals &N, int32_t n, LM_RowSums &sums)
{
    const int32_t end = n - n % 8;
    const LightLanes L(l, y);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int32_t i = 0; i < end; i += 8) {
        __m256 lx, len;
        const __m256 s = L.Vector(xs + i, lx, len);
        const __m256 lit = L.spot ? _mm256_cmp_ps(s, zero, _CMP_NEQ_UQ) : all;  // a zero factor adds nothing
        const __m256 nx = _mm256_loadu_ps(N.x + i), ny = _mm256_loadu_ps(N.y + i), nz = _mm256_loadu_ps(N.z + i);
        const __m256 NdotL =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, lx), _mm256_mul_ps(ny, L.ly)), _mm256_mul_ps(nz, L.lz));
        const __m256 nz2 = _mm256_mul_ps(two, nz);
        const __m256 Rx = _mm256_mul_ps(nz2, nx), Ry = _mm256_mul_ps(nz2, ny),
                     Rz = _mm256_sub_ps(_mm256_mul_ps(nz2, nz), one);
        const __m256 RdotL =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Rx, lx), _mm256_mul_ps(Ry, L.ly)), _mm256_mul_ps(Rz, L.lz));
        const __m256 diffuse = _mm256_and_ps(lit, _mm256_cmp_ps(NdotL, zero, _CMP_GT_OQ));
        const __m256 specular = _mm256_and_ps(diffuse, _mm256_cmp_ps(RdotL, zero, _CMP_GT_OQ));
        if (_mm256_movemask_ps(diffuse) == 0) continue;
        const __m256 inv = _mm256_div_ps(one, len);
        // Lanes that add nothing get weight +0: colour times it is 0 (or -0),
        // which converts to 0.
        const __m256 dw = _mm256_and_ps(diffuse, _mm256_mul_ps(_mm256_mul_ps(NdotL, inv), s));
        const __m256 sw = _mm256_and_ps(specular, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(RdotL, RdotL), inv), s));
        L.Add(sums, i, dw, sw);
    }
    return end;
}

// Exact int64 to double for |v| < 2^51: the integer added to the bits of
// 1.5 * 2^52, which is then taken off again.
__attribute__((target("avx2"))) inline __m256d ToDouble(const int64_t *v)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_castpd_si256(magic))), magic);
}

// The mix of samples [0, n - n % 4) in doubles: LM_MixPixel's integer
// arithmetic, every value an integer below 2^53 (MixFitsDoubles), shifts
// as floors of exact quotients by powers of 2. Branch: the material's
// (0 below 1, 1 below 256, 2 from 256).
template <int Branch>
__attribute__((target("avx2"))) int32_t MixAVX2(const LM_params &p, const LM_RowSums &sums, const uint8_t *src,
                                                int32_t srcStep, const int32_t *owner, int32_t n,
                                                uint8_t out[3][kLM_RowChunk])
{
    const int32_t end = n - n % 4;
    const int64_t m = p.material;
    const __m256d g = _mm256_set1_pd(p.gloss), e = _mm256_set1_pd(p.exposure);
    const __m256d k255 = _mm256_set1_pd(255), zero = _mm256_setzero_pd();
    const __m256d by256 = _mm256_set1_pd(1.0 / 256), by32768 = _mm256_set1_pd(1.0 / 32768);
    const __m256d mm = _mm256_set1_pd(double(m)), rest = _mm256_set1_pd(double(255 * (256 - m)));
    __m256d ambient[3];
    for (int c = 0; c < 3; ++c) ambient[c] = _mm256_set1_pd(p.ambient[c]);
    for (int32_t i = 0; i < end; i += 4) {
        const uint8_t *px[4];
        for (int j = 0; j < 4; ++j) px[j] = src + ptrdiff_t(owner ? owner[i + j] : i + j) * srcStep;
        __m128i r[3];
        for (int c = 0; c < 3; ++c) {
            const __m256d s = _mm256_cvtepi32_pd(_mm_setr_epi32(px[0][c], px[1][c], px[2][c], px[3][c]));
            const __m256d d = _mm256_add_pd(ToDouble(sums.D[c] + i), ambient[c]);
            const __m256d sg = _mm256_mul_pd(_mm256_floor_pd(_mm256_mul_pd(ToDouble(sums.S[c] + i), by256)), g);
            __m256d v;
            if constexpr (Branch == 0)
                v = _mm256_add_pd(_mm256_mul_pd(d, s), _mm256_mul_pd(sg, k255));
            else if constexpr (Branch == 1) {
                const __m256d tint =
                    _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(s, mm), rest), by256));
                v = _mm256_add_pd(_mm256_mul_pd(d, s), _mm256_mul_pd(sg, tint));
            } else
                v = _mm256_mul_pd(_mm256_add_pd(d, sg), s);
            const __m256d scaled = _mm256_mul_pd(_mm256_floor_pd(_mm256_mul_pd(v, by256)), e);  // (v >> 8) * e
            __m256d t = _mm256_floor_pd(_mm256_mul_pd(scaled, by32768));                          // >> 15
            t = _mm256_min_pd(_mm256_max_pd(t, zero), k255);
            r[c] = _mm256_cvttpd_epi32(t);
        }
        // Bytes: red, green and blue lanes 0..3, 4..7, 8..11.
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(r[0], r[1]), _mm_packus_epi32(r[2], r[2]));
        const int32_t red = _mm_cvtsi128_si32(bytes), green = _mm_extract_epi32(bytes, 1),
                      blue = _mm_extract_epi32(bytes, 2);
        std::memcpy(out[0] + i, &red, 4);
        std::memcpy(out[1] + i, &green, 4);
        std::memcpy(out[2] + i, &blue, 4);
    }
    return end;
}
#endif

bool HaveAVX2()
{
#if defined(__x86_64__)
    static const bool have = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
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

void LM_SumLightsBumpRow(const LM_params &p, const float *xs, float y, const int32_t *gx, const int32_t *gy,
                         int32_t n, LM_RowSums &sums, bool vector)
{
    for (int c = 0; c < 3; ++c) {
        std::fill_n(sums.D[c], n, int64_t(0));
        std::fill_n(sums.S[c], n, int64_t(0));
    }
    static thread_local RowNormals N;
    const bool avx2 = vector && HaveAVX2();
    int32_t from = 0;
#if defined(__x86_64__)
    if (avx2) from = NormalsAVX2(gx, gy, n, N);
#endif
    NormalsScalar(gx, gy, from, n, N);
    for (int k = 0; k < p.lightCount; ++k) {
        const LM_light &l = p.lights[k];
        from = 0;
#if defined(__x86_64__)
        if (avx2) from = BumpLightAVX2(l, xs, y, N, n, sums);
#endif
        BumpLightScalar(l, xs, y, N, from, n, sums);
    }
}

void LM_MixRow(const LM_params &p, const LM_RowSums &sums, const uint8_t *src, int32_t srcStep, const int32_t *owner,
               int32_t n, uint8_t out[3][kLM_RowChunk], bool vector)
{
    int32_t from = 0;
#if defined(__x86_64__)
    if (vector && HaveAVX2() && MixFitsDoubles(p))
        from = p.material < 1     ? MixAVX2<0>(p, sums, src, srcStep, owner, n, out)
               : p.material < 256 ? MixAVX2<1>(p, sums, src, srcStep, owner, n, out)
                                  : MixAVX2<2>(p, sums, src, srcStep, owner, n, out);
#endif
    MixScalar(p, sums, src, srcStep, owner, from, n, out);
}
