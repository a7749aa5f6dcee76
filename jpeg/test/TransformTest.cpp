// The block transforms: the vector kernels give the bits of the portable
// ones, the forward transform is the DCT to within its fixed-point
// precision, and the inverse stays within range on hostile coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "jpeg/DCTEncoder.h"
#include "jpeg/DCTKernels.h"
#include "jpeg/DCTTables.h"
#include "jpeg/DCTTransforms.h"

namespace {

const double kPi = 3.14159265358979323846;

// Blocks that exercise the arithmetic: random, flat extremes, checkerboards
// and single-frequency patterns.
std::vector<std::vector<uint8_t>> TestBlocks()
{
    std::vector<std::vector<uint8_t>> blocks;
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> b(64);
        for (auto &x : b) x = uint8_t(rng());
        blocks.push_back(b);
    }
    for (int v : {0, 255}) blocks.push_back(std::vector<uint8_t>(64, uint8_t(v)));
    for (int cell : {1, 2, 4}) {
        std::vector<uint8_t> b(64);
        for (int k = 0; k < 64; ++k) b[k] = ((k % 8) / cell + (k / 8) / cell) % 2 ? 255 : 0;
        blocks.push_back(b);
    }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            std::vector<uint8_t> b(64);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    b[r * 8 + c] = std::cos((2 * r + 1) * u * kPi / 16) * std::cos((2 * c + 1) * v * kPi / 16) >= 0 ? 255 : 0;
            blocks.push_back(b);
        }
    // Every pattern of the extremes down the columns and along the rows:
    // the largest sums and differences each pass multiplies.
    for (int pattern = 0; pattern < 256; ++pattern) {
        std::vector<uint8_t> down(64), along(64);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                down[size_t(r * 8 + c)] = pattern >> r & 1 ? 255 : 0;
                along[size_t(r * 8 + c)] = pattern >> c & 1 ? 255 : 0;
            }
        blocks.push_back(down);
        blocks.push_back(along);
    }
    return blocks;
}

TEST(Transforms, VectorKernelsGiveThePortableBits)
{
    const DCTKernelSet *avx2 = DCTAVX2Kernels();
    if (!avx2) GTEST_SKIP() << "no AVX2 on this processor";
    const DCTKernelSet &plain = DCTPortableKernels();
    std::mt19937 rng(5);
    int32_t threshold[64];
    for (auto &t : threshold) t = int32_t(rng() % 3000);
    for (const auto &b : TestBlocks()) {
        int32_t f1[64], f2[64];
        uint64_t m1 = plain.forward(b.data(), 8, f1, threshold), m2 = avx2->forward(b.data(), 8, f2, threshold);
        ASSERT_EQ(std::vector<int32_t>(f1, f1 + 64), std::vector<int32_t>(f2, f2 + 64));
        ASSERT_EQ(m1, m2);
        EXPECT_EQ(m1, plain.significance(f1, threshold));
    }
    // Inverse, on random coefficients up to the decoder's limits.
    for (int i = 0; i < 2000; ++i) {
        int32_t c1[64], c2[64];
        int scale = 1 << (rng() % 14);
        for (int k = 0; k < 64; ++k) c1[k] = c2[k] = int32_t(rng() % (2 * scale + 1)) - scale;
        uint8_t o1[64], o2[64];
        plain.inverse(c1, o1, 8);
        avx2->inverse(c2, o2, 8);
        ASSERT_EQ(std::vector<uint8_t>(o1, o1 + 64), std::vector<uint8_t>(o2, o2 + 64));
    }
    // Blocks swept in size across the point where the vector inverse leaves
    // its 16-bit lanes for 32-bit ones: signs of outer products (where the
    // intermediate sums peak), magnitudes shaped like the dequantised
    // coefficients' limits, every step checked, and the input left zeroed.
    for (int pattern = 0; pattern < 48; ++pattern) {
        uint32_t a = rng() & 255, b = rng() & 255;
        for (int step = 1; step <= 300; ++step) {
            int32_t c1[64], c2[64];
            for (int v = 0; v < 8; ++v)
                for (int h = 0; h < 8; ++h) {
                    double m = step * 6.0 * std::pow(1.6, -(h + v) / 4.0) * (pattern % 3 == 0 && h + v > 3 ? 0 : 1);
                    int32_t x = int32_t(std::lround(m));
                    c1[h * 8 + v] = ((a >> h) ^ (b >> v)) & 1 ? -x : x;
                }
            c1[0] += dctk::kInverseDCOffset + (pattern % 2 ? 4000 : -2000);
            std::copy(c1, c1 + 64, c2);
            uint8_t o1[64], o2[64];
            plain.inverse(c1, o1, 8);
            avx2->inverse(c2, o2, 8);
            ASSERT_EQ(std::vector<uint8_t>(o1, o1 + 64), std::vector<uint8_t>(o2, o2 + 64)) << pattern << " " << step;
            ASSERT_EQ(std::vector<int32_t>(c1, c1 + 64), std::vector<int32_t>(64, 0));
            ASSERT_EQ(std::vector<int32_t>(c2, c2 + 64), std::vector<int32_t>(64, 0));
        }
    }
    // Colour conversion of rows of every length, in every mode.
    for (int width : {16, 17, 31, 32, 48, 64, 95, 333}) {
        std::vector<uint8_t> row(size_t(width) * 3 + 64);
        for (auto &x : row) x = uint8_t(rng());
        for (int mode = 0; mode < 6; ++mode) {
            bool pairs = mode & 1, complement = mode & 2, chroma = mode < 4;
            std::vector<uint8_t> y1(width), cb1(width), cr1(width), y2(width), cb2(width), cr2(width);
            int n = avx2->rowYCC(row.data(), width, y2.data(), chroma ? cb2.data() : nullptr, cr2.data(), pairs,
                                 complement);
            ASSERT_EQ(n, width / 32 * 32);
            // The encoder's per-value formulas.
            for (int x = 0; x < n; ++x) {
                int r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                if (complement) r = 255 - r, g = 255 - g, b = 255 - b;
                EXPECT_EQ(y2[x], (kYCoef[0] * r + kYCoef[1] * g + kYCoef[2] * b + 32768) >> 16);
                if (!chroma) continue;
                if (!pairs) {
                    EXPECT_EQ(cb2[x], (kCbCoef[0] * r + kCbCoef[1] * g + kCbCoef[2] * b + (128 << 18) + (1 << 17)) >> 18);
                    EXPECT_EQ(cr2[x], (kCrCoef[0] * r + kCrCoef[1] * g + kCrCoef[2] * b + (128 << 18) + (1 << 17)) >> 18);
                } else if (x % 2 == 0) {
                    int r2 = row[3 * x + 3], g2 = row[3 * x + 4], b2 = row[3 * x + 5];
                    if (complement) r2 = 255 - r2, g2 = 255 - g2, b2 = 255 - b2;
                    int sr = r + r2, sg = g + g2, sb = b + b2;
                    EXPECT_EQ(cb2[x / 2], (kCbCoef[0] * sr + kCbCoef[1] * sg + kCbCoef[2] * sb + (128 << 19) + (1 << 18)) >> 19);
                    EXPECT_EQ(cr2[x / 2], (kCrCoef[0] * sr + kCrCoef[1] * sg + kCrCoef[2] * sb + (128 << 19) + (1 << 18)) >> 19);
                }
            }
        }
    }
    // The decoder's conversion to RGB, against its per-value formulas.
    for (int width : {16, 31, 32, 33, 64, 333, 512}) {
        std::vector<uint8_t> y(size_t(width) + 32), cb(size_t(width) + 32), cr(size_t(width) + 32);
        for (auto *v : {&y, &cb, &cr})
            for (auto &x : *v) x = uint8_t(rng());
        // Every chroma value (the 16-bit terms are exact for each).
        if (width >= 64)
            for (int i = 0; i < width; ++i) cb[size_t(i)] = uint8_t(i * 7), cr[size_t(i)] = uint8_t(255 - i * 5);
        // The extremes of each input, where the clamps work.
        for (int i = 0; i < 8 && i < width; ++i) y[size_t(i)] = uint8_t(i & 1 ? 255 : 0), cb[size_t(i)] = uint8_t(i & 2 ? 255 : 0),
                                                cr[size_t(i)] = uint8_t(i & 4 ? 255 : 0);
        for (bool pairs : {false, true}) {
            std::vector<uint8_t> rgb(size_t(width) * 3 + 96, 7);
            int n = avx2->rowRGB(y.data(), cb.data(), cr.data(), width, rgb.data(), pairs);
            ASSERT_EQ(n, pairs ? width / 32 * 32 : width / 16 * 16) << width;
            EXPECT_EQ(plain.rowRGB(y.data(), cb.data(), cr.data(), width, rgb.data(), pairs), 0);
            for (int x = 0; x < n; ++x) {
                int xb = cb[size_t(pairs ? x / 2 : x)] - 128, xr = cr[size_t(pairs ? x / 2 : x)] - 128, l = y[size_t(x)];
                auto clamp = [](int v) { return std::min(255, std::max(0, v)); };
                ASSERT_EQ(rgb[size_t(3 * x)], clamp(l + ((kCrToR * xr + 32768) >> 16))) << x;
                ASSERT_EQ(rgb[size_t(3 * x + 1)], clamp(l + ((kCbToG * xb + kCrToG * xr + (1 << 19)) >> 20))) << x;
                ASSERT_EQ(rgb[size_t(3 * x + 2)], clamp(l + ((kCbToB * xb + 32768) >> 16))) << x;
            }
            // Nothing past the pixels converted is written.
            EXPECT_EQ(rgb[size_t(3 * n)], 7);
        }
    }
}

// out[h * 8 + v] = 2^8 s(v) s(h) F(v, h) for the DCT F of the level-shifted
// samples, to within the precision of the 2^13 multipliers.
TEST(Transforms, ForwardIsTheScaledDCT)
{
    const DCTKernelSet &k = DCTKernels();
    int32_t none[64] = {};
    double worst = 0;
    for (const auto &b : TestBlocks()) {
        int32_t f[64];
        k.forward(b.data(), 8, f, none);
        for (int v = 0; v < 8; ++v)
            for (int h = 0; h < 8; ++h) {
                double sum = 0;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c)
                        sum += (b[r * 8 + c] - 128.0) * std::cos((2 * r + 1) * v * kPi / 16) *
                               std::cos((2 * c + 1) * h * kPi / 16);
                double F = sum / 4 * (v ? 1 : M_SQRT1_2) * (h ? 1 : M_SQRT1_2);
                double got = f[h * 8 + v] / (256.0 * kAANScale[v] * kAANScale[h]);
                worst = std::max(worst, std::fabs(got - F));
            }
    }
    EXPECT_LT(worst, 0.6);  // in units of the coefficient; steps are 1 or more
}

// Dequantised coefficients F enter as F * 16 / (8 s(v) s(h)); the output is
// the inverse DCT plus 128, rounded and clamped.
TEST(Transforms, InverseIsTheDCTInverse)
{
    const DCTKernelSet &k = DCTKernels();
    std::mt19937 rng(8);
    int worst = 0;
    for (int i = 0; i < 3000; ++i) {
        double F[64] = {};
        int32_t in[64] = {};
        int nonzero = 1 + int(rng() % 12);
        for (int n = 0; n < nonzero; ++n) {
            int pos = rng() % 64;
            F[pos] = double(int(rng() % 241) - 120);
        }
        F[0] = double(int(rng() % 1600) - 800);
        for (int v = 0; v < 8; ++v)
            for (int h = 0; h < 8; ++h)
                in[h * 8 + v] = int32_t(std::lround(F[v * 8 + h] * 16 / (8 * kAANScale[v] * kAANScale[h])));
        in[0] += dctk::kInverseDCOffset;
        uint8_t out[64];
        k.inverse(in, out, 8);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                double s = 0;
                for (int v = 0; v < 8; ++v)
                    for (int h = 0; h < 8; ++h)
                        s += (v ? 1 : M_SQRT1_2) * (h ? 1 : M_SQRT1_2) * F[v * 8 + h] *
                             std::cos((2 * r + 1) * v * kPi / 16) * std::cos((2 * c + 1) * h * kPi / 16);
                int want = int(std::clamp(std::floor(s / 4 + 128 + 0.5), 0.0, 255.0));
                worst = std::max(worst, std::abs(want - out[r * 8 + c]));
            }
    }
    EXPECT_LE(worst, 1);
}

// The largest inputs the decoder hands over, with the signs that push an
// intermediate value furthest. Every intermediate value is a sum over the
// coefficients with weights a(h) b(v), so its extreme is reached with the
// signs of an outer product of two sign vectors: all 256 x 256 of them are
// tried. The 32-bit arithmetic must not overflow (the sanitizers would stop
// the test).
TEST(Transforms, InverseSurvivesTheLargestCoefficients)
{
    const int32_t limit = 2047;  // |coefficient * step| after the decoder's clamp
    int32_t magnitude[64];
    for (int v = 0; v < 8; ++v)
        for (int h = 0; h < 8; ++h)
            magnitude[h * 8 + v] = int32_t(std::lround(limit * 16.0 / (8 * kAANScale[v] * kAANScale[h]))) + 1;
    for (const DCTKernelSet *k : {&DCTPortableKernels(), DCTAVX2Kernels()}) {
        if (!k) continue;
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                int32_t in[64];
                for (int v = 0; v < 8; ++v)
                    for (int h = 0; h < 8; ++h) {
                        bool negative = ((a >> h) ^ (b >> v)) & 1;
                        in[h * 8 + v] = negative ? -magnitude[h * 8 + v] : magnitude[h * 8 + v];
                    }
                in[0] += dctk::kInverseDCOffset;
                uint8_t out[64];
                k->inverse(in, out, 8);
            }
    }
    // The forward transform on the samples 0 and 255 in the same patterns.
    int32_t none[64] = {}, f[64];
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            uint8_t px[64];
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) px[r * 8 + c] = ((a >> r) ^ (b >> c)) & 1 ? 0 : 255;
            DCTPortableKernels().forward(px, 8, f, none);
        }
}

}  // namespace

// The quantiser's division by multiplication is exact for every dividend
// below 2^31: divisors from 2 to past the largest step the encoder makes
// (powers of two and their neighbours included), dividends at the
// boundaries of the quotients and at random.
TEST(Transforms, InvariantDivisionIsExact)
{
    std::mt19937 rng(11);
    std::vector<uint32_t> divisors;
    for (uint32_t d = 2; d < 300; ++d) divisors.push_back(d);
    for (int b = 9; b <= 30; ++b)
        for (int delta : {-1, 0, 1}) divisors.push_back(uint32_t((1u << b) + delta));
    for (int i = 0; i < 300; ++i) divisors.push_back(2 + rng() % (1u << 26));
    for (uint32_t d : divisors) {
        DCTDivider div = DCTDivider::For(d);
        auto check = [&](uint32_t x) { ASSERT_EQ(div(x), x / d) << x << " / " << d; };
        check(0);
        check(0x7FFFFFFFu);
        check(0x7FFFFFFFu / d * d);
        check(0x7FFFFFFFu / d * d - 1);
        for (int i = 0; i < 200; ++i) {
            uint32_t q = rng() % (0x7FFFFFFFu / d);
            check(q * d);
            check(q * d + d - 1);
            check(rng() & 0x7FFFFFFFu);
        }
    }
}
