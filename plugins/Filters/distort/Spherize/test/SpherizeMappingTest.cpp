// Spherize's arithmetic against its definition recomputed in floating point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DistortVector.h"
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "ridedu/os/FixMath.h"

namespace {

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    SpherizeState state{};
    std::vector<uint8_t> src, dst, mask;

    Fixture(int w, int h, int16_t amount, int16_t mode)
    {
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcRect = record.dstRect = record.targetRect;
        record.srcSampleRate = kFixed1;
        src.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 % 251);
        dst.assign(src.size(), 0);
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w;
        state.common.record = &record;
        state.common.method = kInterpolateNearest;
        state.common.inDialog = 1;  // no progress calls in these tests
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.amount = amount;
        state.mode = mode;
        EXPECT_TRUE(AllocateTables(state));
        DoSetup(state);
    }
    ~Fixture() { FreeTables(state); }
    void Mask(uint8_t left, uint8_t right)
    {
        const int w = RectWidth(record.targetRect), h = RectHeight(record.targetRect);
        mask.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask[size_t(y * w + x)] = x < w / 2 ? left : right;
        record.hasMask = 1;
        record.maskArea = record.targetRect;
        record.maskPixels = mask.data();
        record.maskRowStride = w;
    }
    // The source position of output (y, x).
    double V(int y, int x) const { return state.common.pairs[y * Width() + x].v / 65536.0; }
    double H(int y, int x) const { return state.common.pairs[y * Width() + x].h / 65536.0; }
    int Width() const { return RectWidth(record.dstRect); }
};

// The factor by which an offset is multiplied, from the definition: for
// a >= 0 the offset mixed with its arc sine, for a < 0 with its sine.
double Factor(double index, double R, int amount)
{
    if (amount >= 0) {
        const double l = std::min(1.0, index / R);
        if (l == 0) return 1 + amount * (2 / M_PI - 1) / 100;
        return (amount * std::asin(l) / (M_PI / 2) - l * (amount - 100)) / 100 / l;
    }
    const double h = std::min(65535 / 65536.0, index / R);
    if (h == 0) return 1;
    return ((amount + 100) * h - amount * std::sin(h * M_PI / 2)) / 100 / h;
}

TEST(SpherizeMappingTest, AmountZeroLeavesTheImageUnchangedInEveryMode)
{
    for (int16_t mode = 0; mode <= 2; ++mode) {
        Fixture f(41, 23, 0, mode);
        doFilterRect(f.state);
        EXPECT_EQ(f.dst, f.src) << "mode " << mode;
        Fixture g(23, 41, 0, mode);
        g.Mask(255, 128);
        doFilterRect(g.state);
        EXPECT_EQ(g.dst, g.src) << "masked, mode " << mode;
    }
}

TEST(SpherizeMappingTest, AgreesWithAFloatingPointRecomputation)
{
    struct Case {
        int w, h;
        int16_t amount, mode;
    } cases[] = {{64, 64, 100, 0}, {64, 64, -100, 0}, {64, 64, 37, 0},  {90, 30, 60, 0}, {30, 90, -60, 0},
                 {90, 30, 100, 1}, {30, 90, -70, 1}, {90, 30, -100, 2}, {30, 90, 80, 2}, {5, 7, 100, 0}};
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, c.amount, c.mode);
        doFilterRect(f.state);
        const double cx = c.w >> 1, cy = c.h >> 1, R = 2.0 * std::max(c.w, c.h) - 4;
        const double sx = c.w < c.h ? double(c.h) / c.w : 1.0, sy = c.h < c.w ? double(c.w) / c.h : 1.0;
        double worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const double dx = (x - cx) * sx, dy = (y - cy) * sy;
                // Radii are indexed in whole quarter pixels.
                const int32_t qx = int32_t(std::floor(dx * 4)), qy = int32_t(std::floor(dy * 4));
                double ev = y, eh = x;
                if (c.mode == kSpherizeNormal) {
                    const double t = Factor(distort::InlineHypot(qx, qy), R, c.amount);
                    ev = cy + dy * t / sy;
                    eh = cx + dx * t / sx;
                } else if (c.mode == kSpherizeHorizontal) {
                    eh = cx + dx * Factor(std::abs(qx), R, c.amount) / sx;
                } else {
                    ev = cy + dy * Factor(std::abs(qy), R, c.amount) / sy;
                }
                worst = std::max({worst, std::fabs(f.V(y, x) - ev), std::fabs(f.H(y, x) - eh)});
            }
        EXPECT_LT(worst, 0.01) << c.w << "x" << c.h << " amount " << c.amount << " mode " << c.mode;
    }
}

TEST(SpherizeMappingTest, HalfTheRadiusTakesItsColourFromAThird)
{
    // 66 pixels: M - 4 = 128 quarter pixels, a radius of 32 pixels.
    Fixture f(66, 66, 100, kSpherizeNormal);
    doFilterRect(f.state);
    EXPECT_NEAR(f.H(33, 33 + 16) - 33, 32.0 / 3, 0.01);
    EXPECT_NEAR(f.V(33 - 16, 33) - 33, -32.0 / 3, 0.01);
    // Beyond the sphere the factor is 1 (to the precision of the stored
    // pi / 2): the corners stay.
    EXPECT_NEAR(f.H(0, 0), 0, 0.001);
    EXPECT_NEAR(f.V(65, 65), 65, 0.001);
}

TEST(SpherizeMappingTest, HorizontalOnlyOnATallSelectionMovesColumnsAlike)
{
    Fixture f(20, 60, 100, kSpherizeHorizontal);
    doFilterRect(f.state);
    bool moved = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(f.H(y, x), f.H(0, x));
            moved |= f.H(y, x) != x;
        }
    EXPECT_TRUE(moved);
    // Every output row comes from the same input row.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 20; ++x) {
            int sx = int(std::floor(f.H(y, x) + 0.5));
            ASSERT_EQ(f.dst[size_t(y * 20 + x)], f.src[size_t(y * 20 + sx)]);
        }
}

TEST(SpherizeMappingTest, MaskBytesZeroAndFullInEveryMode)
{
    for (int16_t mode = 0; mode <= 2; ++mode) {
        Fixture plain(32, 32, -100, mode);
        doFilterRect(plain.state);
        Fixture f(32, 32, -100, mode);
        f.Mask(0, 255);
        doFilterRect(f.state);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (x < 16) {  // mask 0: in place
                    ASSERT_EQ(f.V(y, x), y) << mode;
                    ASSERT_EQ(f.H(y, x), x) << mode;
                } else {  // mask 255: almost the full distortion
                    ASSERT_NEAR(f.V(y, x), plain.V(y, x), 0.125) << mode << ": " << y << "," << x;
                    ASSERT_NEAR(f.H(y, x), plain.H(y, x), 0.125) << mode << ": " << y << "," << x;
                }
            }
    }
}

TEST(SpherizeMappingTest, TinyAndVeryLongTargetsStayFinite)
{
    // Sides of 1 and 2 pixels leave no room for the sphere's margin (M - 4
    // is 0 or less); very long sides reach radii far past 16 bits.
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {2, 1}, {2, 2}, {1, 3}, {30000, 3}, {3, 30000}};
    for (const Case &c : cases)
        for (int16_t amount : {int16_t(-100), int16_t(100)})
            for (int16_t mode = 0; mode <= 2; ++mode) {
                Fixture f(c.w, c.h, amount, mode);
                for (int32_t i = 0; i <= f.state.tableSize + 1; ++i) {
                    // The factors lie between 2/pi and pi/2, but for the
                    // coarse steps of the first quarter pixels of a long side.
                    ASSERT_GE(f.state.ratioTable[i], 65536 / 2) << c.w << "x" << c.h << " index " << i;
                    ASSERT_LE(f.state.ratioTable[i], 65536 * 2) << c.w << "x" << c.h << " index " << i;
                }
                doFilterRect(f.state);
                // The far corner is outside the sphere, or the centre itself
                // (a cylinder along the long side still reaches it). Beyond
                // the sphere a negative amount's factor is 1 + 1/65535, the
                // ratio being capped just below 1: a quarter of a pixel at the
                // ends of a 30000-pixel side. The short side loses what the
                // stretch by 10000 and back costs (the ratio is kept to 1/65536).
                if (mode != kSpherizeNormal) continue;
                const double tolerance = amount < 0 ? 0.25 : 0.1;
                EXPECT_NEAR(f.V(c.h - 1, c.w - 1), c.h - 1, tolerance) << c.w << "x" << c.h << " " << amount;
                EXPECT_NEAR(f.H(c.h - 1, c.w - 1), c.w - 1, tolerance) << c.w << "x" << c.h << " " << amount;
                EXPECT_NEAR(f.H(0, 0), 0, tolerance) << c.w << "x" << c.h << " " << amount;
            }
}

// The normal mode's eight-pixel rows against the scalar rows, bit for bit:
// square, wide and tall areas, odd widths (the scalar tail), rows through
// the centre and the edges, both branches and the ends of the amount.
TEST(SpherizeMappingTest, VectorRowsEqualScalarRows)
{
    struct Case {
        int w, h;
        int16_t amount;
    } cases[] = {{64, 64, 100},  {37, 23, -100}, {23, 37, 100},   {301, 100, 75},    {9, 300, -40},
                 {16, 16, 0},    {4096, 9, 100}, {16383, 3, -100}, {5, 16383, 100}, {1000, 999, -7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " amount " << c.amount);
        Fixture f(c.w, c.h, c.amount, kSpherizeNormal);
        if (distort::HasAVX2()) {
            EXPECT_TRUE(SpherizeVectorFits(f.state));
        }
        std::vector<CoordPair> scalar(size_t(c.w)), vector(size_t(c.w));
        for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
            for (int left : {0, 3}) {
                const int cols = c.w - left;
                SpherizeMapRow(f.state, y, left, cols, scalar.data(), false);
                SpherizeMapRow(f.state, y, left, cols, vector.data(), true);
                for (int x = 0; x < cols; ++x) {
                    ASSERT_EQ(vector[size_t(x)].v, scalar[size_t(x)].v) << "y " << y << " x " << left + x;
                    ASSERT_EQ(vector[size_t(x)].h, scalar[size_t(x)].h) << "y " << y << " x " << left + x;
                }
            }
        }
    }
}

// What doFilterRect leaves in the pairs, in every mode (the horizontal mode
// repeats its first row, the normal mode takes the vector rows), equals the
// scalar rows.
TEST(SpherizeMappingTest, TilePairsEqualScalarRowsInEveryMode)
{
    for (int16_t mode : {kSpherizeNormal, kSpherizeHorizontal, kSpherizeVertical})
        for (auto [w, h] : {std::pair{45, 31}, std::pair{31, 45}, std::pair{40, 40}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " mode " << mode);
            Fixture f(w, h, -70, mode);
            doFilterRect(f.state);
            std::vector<CoordPair> scalar(static_cast<size_t>(w));
            for (int y = 0; y < h; ++y) {
                SpherizeMapRow(f.state, y, 0, w, scalar.data(), false);
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(f.state.common.pairs[y * w + x].v, scalar[size_t(x)].v) << y << "," << x;
                    ASSERT_EQ(f.state.common.pairs[y * w + x].h, scalar[size_t(x)].h) << y << "," << x;
                }
            }
        }
}

TEST(SpherizeMappingTest, DiagramShowsTheForwardMotion)
{
    SpherizeState s{};
    struct Case {
        int16_t amount;
        int sign;  // of factor - 1 inside the circle
    } cases[] = {{100, 1}, {50, 1}, {0, 0}, {-50, -1}, {-100, -1}};
    for (const Case &c : cases) {
        s.amount = c.amount;
        CalcPrev(s);
        for (int i = 1; i < 63; ++i) {
            const Fixed d = s.previewTable[i] - 65536;
            if (c.sign == 0)
                ASSERT_NEAR(d, 0, 1) << i;
            else
                ASSERT_GT(d * c.sign, 0) << c.amount << " at " << i;
        }
    }
}

TEST(SpherizeMappingTest, SettingsRecordDefaultsAndClamping)
{
    SpherizeSettings s;
    SpherizeSettingsDefaults(s);
    const uint8_t want[8] = {0, 100, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&s, want, 8), 0);
    s.amount = int16_t(500);
    s.mode = int16_t(7);
    EXPECT_EQ(SpherizeSettingsAmount(s), 100);
    EXPECT_EQ(SpherizeSettingsMode(s), 0);
    s.amount = int16_t(-500);
    s.mode = int16_t(2);
    EXPECT_EQ(SpherizeSettingsAmount(s), -100);
    EXPECT_EQ(SpherizeSettingsMode(s), 2);
}

}  // namespace
