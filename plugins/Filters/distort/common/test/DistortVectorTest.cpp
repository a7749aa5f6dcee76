// The eight-pixel building blocks against the scalar routines they stand for.
#include <gtest/gtest.h>

#include <random>

#include "DistortCommon.h"
#include "DistortVector.h"

namespace {

// Runs HypotAVX2 on eight lanes loaded from arrays so the test can compare each lane against the
// scalar InlineHypot.
__attribute__((target("avx2"))) void Hypot8(const int32_t *ax, const int32_t *ay, int32_t *out)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ax));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ay));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), distort::HypotAVX2(distort::WideHypotTable(), x, y));
}

// MulShift<16> is compared with FixMul (16 fraction bits) and MulShift<30> with FracMul (30
// fraction bits).
__attribute__((target("avx2"))) void Products8(const int32_t *a, const int32_t *b, int32_t *fix, int32_t *frac)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(fix), distort::MulShift<16>(x, y));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(frac), distort::MulShift<30>(x, y));
}

// Every larger magnitude below 2^15 with smaller ones spread over its range,
// including 0, equal pairs and neighbours, where an index could round.
TEST(DistortVectorTest, HypotEqualsInlineHypot)
{
    // Machines without AVX2 skip the test rather than fail.
    if (!distort::HasAVX2()) GTEST_SKIP() << "no AVX2";
    int32_t ax[8], ay[8], got[8];
    // Every hi below 600 is tried, then every 37th up to 32767; about 97 lo values are spread over
    // 0..hi for each.
    for (int32_t hi = 0; hi < 32768; hi += (hi < 600 ? 1 : 37)) {
        for (int32_t lo = 0; lo <= hi; lo += 1 + hi / 97) {
            // Lanes cover lo, the equal pair hi, the neighbour hi - 1, zero and fractions of hi,
            // where the table index lo*256/hi could round differently.
            const int32_t los[8] = {lo, hi, hi > 0 ? hi - 1 : 0, lo / 2, 0, lo, hi / 3, hi / 2};
            for (int i = 0; i < 8; ++i) {
                // Half the lanes with the larger magnitude first.
                ax[i] = i % 2 ? hi : los[i];
                ay[i] = i % 2 ? los[i] : hi;
            }
            Hypot8(ax, ay, got);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(got[i], distort::InlineHypot(ax[i], ay[i])) << ax[i] << "," << ay[i];
        }
    }
}

TEST(DistortVectorTest, MulShiftEqualsFixMulAndFracMulWhereTheyDoNotSaturate)
{
    if (!distort::HasAVX2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> offset(-(1 << 29), 1 << 29), unit(-(1 << 30), 1 << 30),
        factor(-(3 << 16), 3 << 16);
    int32_t a[8], b[8], c[8], fix[8], frac[8], fix2[8], frac2[8];
    for (int round = 0; round < 20000; ++round) {
        for (int i = 0; i < 8; ++i) {
            a[i] = offset(random);
            b[i] = unit(random);
            c[i] = factor(random);
        }
        // The first round forces the ends of the offset range, signs, 1 and 0x8000.
        if (round == 0) {  // halves, signs and the ends of the ranges
            const int32_t ends[8] = {-(1 << 29), 1 << 29, 0x8000, -0x8000, 1, -1, 0, 3};
            for (int i = 0; i < 8; ++i) a[i] = ends[i];
        }
        Products8(a, b, fix, frac);
        Products8(a, c, fix2, frac2);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(frac[i], distort::FracMulInline(a[i], b[i])) << a[i] << " x " << b[i];
            ASSERT_EQ(fix2[i], distort::FixMulInline(a[i], c[i])) << a[i] << " x " << c[i];
        }
    }
}

}  // namespace
