#include "harness/PlaneShuffle.h"

#include <immintrin.h>
#include "utils/CpuFeatures.h"

namespace lghost {

namespace {

// Byte-shuffle masks, 16 bytes each. For de-interleaving, deMask[k][v]
// moves the bytes of plane k found in input vector v (bytes 16v..16v+15 of
// 48) to their places in plane k's 16 bytes; for interleaving, inMask[v][k]
// moves plane k's bytes to their places in output vector v. 0x80 clears.
struct Masks {
    alignas(16) uint8_t deMask[3][3][16];
    alignas(16) uint8_t inMask[3][3][16];
    Masks()
    {
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 3; ++v)
                for (int j = 0; j < 16; ++j) {
                    int s = 3 * j + k;  // where plane k's byte j lies in the 48
                    deMask[k][v][j] = uint8_t(s / 16 == v ? s % 16 : 0x80);
                    int t = 16 * v + j;  // output byte t comes from plane t % 3, byte t / 3
                    inMask[v][k][j] = uint8_t(t % 3 == k ? t / 3 : 0x80);
                }
    }
};

const Masks &ShuffleMasks()
{
    static const Masks masks;
    return masks;
}

__attribute__((target("ssse3"))) inline __m128i Mask(const uint8_t *m)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

__attribute__((target("ssse3"))) size_t Interleave3SSSE3(const uint8_t *a, const uint8_t *b, const uint8_t *c,
                                                         uint8_t *out, size_t count)
{
    const Masks &m = ShuffleMasks();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i pc = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        for (int v = 0; v < 3; ++v) {
            __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pa, Mask(m.inMask[v][0])),
                                                  _mm_shuffle_epi8(pb, Mask(m.inMask[v][1]))),
                                     _mm_shuffle_epi8(pc, Mask(m.inMask[v][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i + 16 * v), o);
        }
    }
    return i;
}

__attribute__((target("ssse3"))) size_t Deinterleave3SSSE3(const uint8_t *in, uint8_t *a, uint8_t *b, uint8_t *c,
                                                           size_t count)
{
    const Masks &m = ShuffleMasks();
    uint8_t *planes[3] = {a, b, c};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i + 32));
        for (int k = 0; k < 3; ++k) {
            __m128i p = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, Mask(m.deMask[k][0])),
                                                  _mm_shuffle_epi8(v1, Mask(m.deMask[k][1]))),
                                     _mm_shuffle_epi8(v2, Mask(m.deMask[k][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(planes[k] + i), p);
        }
    }
    return i;
}

// The same shuffles on 32 pixels at a time: each 128-bit lane holds
// sixteen pixels' 48 bytes (or one plane's sixteen bytes), so the masks
// apply to both lanes unchanged.
__attribute__((target("avx2"))) inline __m256i Mask2(const uint8_t *m)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(m)));
}

__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t *lo, const uint8_t *hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi)), 1);
}

__attribute__((target("avx2"))) size_t Interleave3AVX2(const uint8_t *a, const uint8_t *b, const uint8_t *c,
                                                       uint8_t *out, size_t count)
{
    const Masks &m = ShuffleMasks();
    __m256i mask[3][3];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) mask[v][k] = Mask2(m.inMask[v][k]);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        const __m256i pc = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i));
        for (int v = 0; v < 3; ++v) {
            const __m256i o = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(pa, mask[v][0]), _mm256_shuffle_epi8(pb, mask[v][1])),
                _mm256_shuffle_epi8(pc, mask[v][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i + 16 * v), _mm256_castsi256_si128(o));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i + 48 + 16 * v), _mm256_extracti128_si256(o, 1));
        }
    }
    return i;
}

__attribute__((target("avx2"))) size_t Deinterleave3AVX2(const uint8_t *in, uint8_t *a, uint8_t *b, uint8_t *c,
                                                         size_t count)
{
    const Masks &m = ShuffleMasks();
    __m256i mask[3][3];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v) mask[k][v] = Mask2(m.deMask[k][v]);
    uint8_t *planes[3] = {a, b, c};
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const uint8_t *p = in + 3 * i;
        const __m256i v0 = LoadLanes(p, p + 48), v1 = LoadLanes(p + 16, p + 64), v2 = LoadLanes(p + 32, p + 80);
        for (int k = 0; k < 3; ++k) {
            const __m256i o = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(v0, mask[k][0]), _mm256_shuffle_epi8(v1, mask[k][1])),
                _mm256_shuffle_epi8(v2, mask[k][2]));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(planes[k] + i), o);
        }
    }
    return i;
}

// Stops while the 96 bytes read for 32 pixels stay inside the buffer (they
// reach two bytes past the last pixel's); the SSSE3 form takes the rest.
__attribute__((target("avx2"))) size_t ExtractOfThreeAVX2(const uint8_t *in, uint8_t *out, size_t count)
{
    const Masks &m = ShuffleMasks();
    const __m256i m0 = Mask2(m.deMask[0][0]), m1 = Mask2(m.deMask[0][1]), m2 = Mask2(m.deMask[0][2]);
    size_t i = 0;
    for (; i + 32 < count; i += 32) {
        const uint8_t *p = in + 3 * i;
        const __m256i v0 = LoadLanes(p, p + 48), v1 = LoadLanes(p + 16, p + 64), v2 = LoadLanes(p + 32, p + 80);
        const __m256i o = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, m0), _mm256_shuffle_epi8(v1, m1)),
                                          _mm256_shuffle_epi8(v2, m2));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), o);
    }
    return i;
}

__attribute__((target("ssse3"))) size_t ExtractOfThreeSSSE3(const uint8_t *in, uint8_t *out, size_t count)
{
    const Masks &m = ShuffleMasks();
    size_t i = 0;
    // The 48 bytes read for sixteen pixels reach two bytes past the last
    // one's: stop a pixel early so that they stay inside the buffer.
    for (; i + 16 < count; i += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i + 32));
        const __m128i p = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, Mask(m.deMask[0][0])),
                                                    _mm_shuffle_epi8(v1, Mask(m.deMask[0][1]))),
                                       _mm_shuffle_epi8(v2, Mask(m.deMask[0][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), p);
    }
    // The last sixteen from the 48 bytes that end at the last one's byte:
    // there the plane's bytes sit third in each pixel's three.
    if (i < count && count > 16) {
        const uint8_t *at = in + 3 * (count - 16) - 2;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 32));
        const __m128i p = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, Mask(m.deMask[2][0])),
                                                    _mm_shuffle_epi8(v1, Mask(m.deMask[2][1]))),
                                       _mm_shuffle_epi8(v2, Mask(m.deMask[2][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + count - 16), p);
        i = count;
    }
    return i;
}

// The processor's features as the C library found them at start-up. Asking
// the processor again (what the compiler's own feature test does, once per
// library that uses it, when the library is loaded) costs a trap to the
// hypervisor per question on a virtual machine.
bool HaveSSSE3()
{
    static const bool have = ridedu::cpu::Active(ridedu::cpu::Feature::SSSE3);
    return have;
}

bool HaveAVX2()
{
    static const bool have = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    return have;
}

}  // namespace

void Interleave3(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *out, size_t count)
{
    size_t i = HaveAVX2() ? Interleave3AVX2(a, b, c, out, count) : 0;
    if (HaveSSSE3()) i += Interleave3SSSE3(a + i, b + i, c + i, out + 3 * i, count - i);
    for (; i < count; ++i) {
        out[3 * i] = a[i];
        out[3 * i + 1] = b[i];
        out[3 * i + 2] = c[i];
    }
}

void ExtractOfThree(const uint8_t *in, uint8_t *out, size_t count)
{
    size_t i = HaveAVX2() ? ExtractOfThreeAVX2(in, out, count) : 0;
    if (HaveSSSE3()) i += ExtractOfThreeSSSE3(in + 3 * i, out + i, count - i);
    for (; i < count; ++i) out[i] = in[3 * i];
}

void Deinterleave3(const uint8_t *in, uint8_t *a, uint8_t *b, uint8_t *c, size_t count)
{
    size_t i = HaveAVX2() ? Deinterleave3AVX2(in, a, b, c, count) : 0;
    if (HaveSSSE3()) i += Deinterleave3SSSE3(in + 3 * i, a + i, b + i, c + i, count - i);
    for (; i < count; ++i) {
        a[i] = in[3 * i];
        b[i] = in[3 * i + 1];
        c[i] = in[3 * i + 2];
    }
}

}  // namespace lghost
