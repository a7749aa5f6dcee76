/*
 * Tests of ZigZag's coordinate mapping, run without a host. Fixture builds a FilterRecord whose
 * one plane covers the whole target as a single tile, allocates the tables and runs DoSetup;
 * doFilterRect or ZigZagMapRow then fill state.common.pairs with source coordinates in 16.16. The
 * tests check identity at amount zero, agreement with a floating-point recomputation, the fixed
 * centre and the table ranges, preview scaling, mask weighting, vector rows against scalar rows,
 * and the slider and settings helpers. The constructor's order matters: ComputeTiles comes before
 * the tile size is forced to the whole target, and AllocateTables comes before DoSetup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DistortVector.h"
#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "ridedu/os/FixMath.h"

namespace {

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    ZigZagState state{};
    std::vector<uint8_t> src, dst, mask;
    int w, h;

    Fixture(int w_, int h_, int16_t amount, int16_t ridges, int16_t style, bool preview = false,
            Fixed rate = kFixed1)
        : w(w_), h(h_)
    {
        // Rect is top, left, bottom, right, so this is a w by h area at the origin.
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcRect = record.dstRect = record.targetRect;
        record.srcSampleRate = rate;
        src.resize(size_t(w) * size_t(h));
        // A varied pattern, so a pixel sampled from the wrong place usually shows up in dst.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 % 251);
        dst.assign(src.size(), 0);
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w;
        state.common.record = &record;
        state.common.method = kInterpolateNearest;
        state.common.inDialog = 1;  // no progress calls
        distort::ComputeTiles(state.common);
        // Forced after ComputeTiles, so one doFilterRect covers every pixel and pairs form a grid
        // w wide.
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        EXPECT_TRUE(AllocateTables(state));
        // DoSetup reads inDialog as the preview flag, so preview fixtures take the path that
        // scales by srcSampleRate.
        state.common.inDialog = preview ? 1 : 0;
        state.common.deadline = UINT32_MAX;
        state.amount = amount;
        state.ridges = ridges;
        state.style = style;
        DoSetup(state);
        // Set back so the later doFilterRect calls make no progress calls either.
        state.common.inDialog = 1;
    }
    ~Fixture() { Cleanup(state); }
    // The pairs are row-major with a stride of w.
    const CoordPair &Pair(int y, int x) const { return state.common.pairs[size_t(y) * size_t(w) + size_t(x)]; }
};

TEST(ZigZagMappingTest, AmountZeroLeavesEveryPixelInPlace)
{
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples})
        for (auto [w, h] : {std::pair{40, 30}, std::pair{30, 41}, std::pair{33, 33}}) {
            Fixture f(w, h, 0, 7, style);
            doFilterRect(f.state);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // 8 in 16.16 is 8/65536 of a pixel.
                    ASSERT_NEAR(f.Pair(y, x).v, y << 16, 8) << style;
                    ASSERT_NEAR(f.Pair(y, x).h, x << 16, 8) << style;
                }
            // With nearest sampling and every pair within 8/65536 of its own pixel, the output
            // must equal the input exactly.
            EXPECT_EQ(f.dst, f.src) << "style " << style << " " << w << "x" << h;
        }
}

// The mapping recomputed in floating point from its definition: radius
// index r in 1/8 pixel, u = 1 - r/M, profile 1 - cos(2 pi ridges u).
void ExpectNearFloatingPoint(int w, int h, int16_t amount, int16_t ridges, int16_t style)
{
    Fixture f(w, h, amount, ridges, style);
    doFilterRect(f.state);
    // The centre uses w>>1 as the filter does (33 gives 16); M is half the longer side in 1/8
    // pixel, so 64 wide gives 256.
    const double cx = w >> 1, cy = h >> 1, M = 4.0 * std::max(w, h);
    // The stretch to a square and back, with the Fixed ratios the filter
    // uses (on a 9000 x 2 target 2/9000 is not exact in 16.16).
    const double sx = w < h ? FixRatio(int16_t(h), int16_t(w)) / 65536.0 : 1.0;
    const double sy = h < w ? FixRatio(int16_t(w), int16_t(h)) / 65536.0 : 1.0;
    const double ux = w < h ? FixRatio(int16_t(w), int16_t(h)) / 65536.0 : 1.0;
    const double uy = h < w ? FixRatio(int16_t(h), int16_t(w)) / 65536.0 : 1.0;
    double worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) * sx, dy = (y - cy) * sy;
            // The radius index is taken from the floored 1/8-pixel components, as the filter takes
            // it.
            const double r = distort::InlineHypot(int32_t(std::floor(dx * 8)), int32_t(std::floor(dy * 8)));
            // Beyond the circle u is 0, so c is 1 - cos 0 = 0 and nothing moves there.
            const double u = std::max(0.0, (M - r) / M);
            // The filter's pi is the Fixed 205884; over 20 ridges the
            // difference from the true one shows.
            const double c = 1 - std::cos(2 * (205884 / 65536.0) * ridges * u);
            double nx, ny;
            if (style == kZigZagAroundCentre) {
                const double theta = u * c * amount / -57.0;
                ny = dx * std::sin(theta) + dy * std::cos(theta);
                nx = dx * std::cos(theta) - dy * std::sin(theta);
            } else if (style == kZigZagOutFromCentre) {
                // At the centre the factor is 1, which the test below also checks on factor[0].
                const double factor = r == 0 ? 1.0 : (r - c * amount * 2 * u) / r;
                nx = dx * factor;
                ny = dy * factor;
            } else {
                // Pond ripples shift both axes by the same d.
                const double d = c * amount * u;
                nx = dx + d;
                ny = dy + d;
            }
            // Out of the square space and back around the centre.
            const double ev = cy + ny * uy, eh = cx + nx * ux;
            worst = std::max({worst, std::fabs(f.Pair(y, x).v / 65536.0 - ev), std::fabs(f.Pair(y, x).h / 65536.0 - eh)});
        }
    // Style 0 takes its angle from a table of 4097 steps.
    const double tolerance = style == kZigZagAroundCentre ? 0.002 * std::max(w, h) + 0.01 : 0.01;
    EXPECT_LT(worst, tolerance) << w << "x" << h << " amount " << amount << " ridges " << ridges << " style " << style;
}

TEST(ZigZagMappingTest, RidgesAgreeWithAFloatingPointRecomputation)
{
    struct Case {
        int w, h;
        int16_t amount, ridges, style;
    } cases[] = {
        {64, 64, 10, 5, kZigZagPondRipples},   {90, 30, -100, 20, kZigZagPondRipples},
        {30, 90, 100, 1, kZigZagPondRipples},  {64, 64, 50, 5, kZigZagOutFromCentre},
        {90, 31, -70, 3, kZigZagOutFromCentre}, {64, 64, 100, 5, kZigZagAroundCentre},
        {31, 90, -100, 12, kZigZagAroundCentre},
        // Wide targets: radii in 1/8 pixel pass the 16-bit range.
        {9000, 2, 100, 4, kZigZagPondRipples},
    };
    for (const auto &c : cases) ExpectNearFloatingPoint(c.w, c.h, c.amount, c.ridges, c.style);
}

TEST(ZigZagMappingTest, CentreNeverMovesAndTablesStayInRange)
{
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples}) {
        // On 51 x 37 the centre is (25, 18), from 51>>1 and 37>>1; 65 is about a thousandth of a
        // pixel in 16.16.
        Fixture f(51, 37, 100, 20, style);
        doFilterRect(f.state);
        // Within a thousandth of a pixel (the Fixed pi is not quite pi).
        EXPECT_NEAR(f.Pair(18, 25).v, 18 << 16, 65) << style;
        EXPECT_NEAR(f.Pair(18, 25).h, 25 << 16, 65) << style;
        if (style == kZigZagAroundCentre) {
            // Entries 0..tableSize+1 are the N+2 allocated; each must stay within the 4097-entry
            // sine and cosine tables.
            for (int32_t i = 0; i <= f.state.tableSize + 1; ++i) ASSERT_LE(f.state.index[i], 4096);
        }
        if (style == kZigZagOutFromCentre) {
            // Exactly 1, so the centre is not scaled.
            EXPECT_EQ(f.state.factor[0], kFixed1);
        }
    }
}

TEST(ZigZagMappingTest, PreviewScalesShiftsButNotAngles)
{
    // A preview at step 2 of a 2x larger target: the shifts of styles 1 and
    // 2 are in preview pixels (halved), the rotation of style 0 is not.
    Fixture full(64, 64, 60, 5, kZigZagPondRipples);
    // Same 64 x 64 tables, with a sample rate of 2.0: each factor should come out at half of
    // full's, within 2/65536.
    Fixture half(64, 64, 60, 5, kZigZagPondRipples, true, 2 << 16);
    for (int32_t i = 0; i <= full.state.tableSize; ++i)
        ASSERT_NEAR(half.state.factor[i], full.state.factor[i] / 2, 2) << i;
    Fixture turnFull(64, 64, 60, 5, kZigZagAroundCentre);
    Fixture turnHalf(64, 64, 60, 5, kZigZagAroundCentre, true, 2 << 16);
    // The angle indexes must match exactly.
    for (int32_t i = 0; i <= turnFull.state.tableSize; ++i) ASSERT_EQ(turnHalf.state.index[i], turnFull.state.index[i]);
}

TEST(ZigZagMappingTest, MaskZeroLeavesPixelsInPlace)
{
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples}) {
        Fixture f(32, 32, 80, 3, style);
        // Mask 0 on the left half and 255 on the right.
        f.mask.assign(32 * 32, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x) f.mask[size_t(y * 32 + x)] = 255;
        f.record.hasMask = 1;
        f.record.maskArea = f.record.targetRect;
        f.record.maskPixels = f.mask.data();
        f.record.maskRowStride = 32;
        doFilterRect(f.state);
        // Copied, because the second pass writes over the same buffer.
        std::vector<CoordPair> weighted(f.state.common.pairs, f.state.common.pairs + 32 * 32);
        // This pass, with no mask pixels, is the full displacement the weighted one is compared
        // with.
        f.record.maskPixels = nullptr;
        doFilterRect(f.state);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const CoordPair &w = weighted[size_t(y * 32 + x)];
                if (x < 16) {
                    // Under a zero mask the pair must be its own pixel exactly.
                    ASSERT_EQ(w.v, y << 16) << style;
                    ASSERT_EQ(w.h, x << 16) << style;
                } else {
                    // 255/256 of the full displacement.
                    const CoordPair &p = f.Pair(y, x);
                    // A 255/256 weight is off by 1/256 of the displacement; the bound allows 1/64
                    // of it plus 1/32 pixel.
                    ASSERT_NEAR(w.v, p.v, std::abs(p.v - (y << 16)) / 64 + 2048) << style << " " << y << "," << x;
                    ASSERT_NEAR(w.h, p.h, std::abs(p.h - (x << 16)) / 64 + 2048) << style << " " << y << "," << x;
                }
            }
    }
}

// The eight-pixel rows against the scalar rows, bit for bit, in every
// style: square, wide and tall areas, odd widths (the scalar tail), rows
// through the centre and the edges, the ends of the amount and ridges, and
// a preview with its step.
TEST(ZigZagMappingTest, VectorRowsEqualScalarRows)
{
    struct Case {
        int w, h;
        int16_t amount, ridges;
        bool preview;
        Fixed rate;
    } cases[] = {{64, 64, 10, 5, false, kFixed1},    {37, 23, -100, 20, false, kFixed1},
                 {23, 37, 100, 1, false, kFixed1},   {301, 100, 75, 13, false, kFixed1},
                 {9, 300, -40, 7, false, kFixed1},   {16, 16, 0, 5, false, kFixed1},
                 {8191, 3, 100, 20, false, kFixed1}, {5, 8191, -100, 20, false, kFixed1},
                 {1000, 999, -7, 2, false, kFixed1}, {120, 90, 100, 9, true, 3 * kFixed1}};
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " amount " << c.amount << " ridges " << c.ridges
                                            << " style " << style);
            Fixture f(c.w, c.h, c.amount, c.ridges, style, c.preview, c.rate);
            // The bounds are only required where AVX2 is present.
            if (distort::HasAVX2()) {
                EXPECT_TRUE(ZigZagVectorFits(f.state));
            }
            std::vector<CoordPair> scalar(size_t(c.w)), vector(size_t(c.w));
            // Rows at both edges, a third and the middle; left 3 moves the columns the eight-pixel
            // blocks start on, and cols = w - left gives uneven counts that leave a scalar tail.
            for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
                for (int left : {0, 3}) {
                    const int cols = c.w - left;
                    ZigZagMapRow(f.state, y, left, cols, scalar.data(), false);
                    ZigZagMapRow(f.state, y, left, cols, vector.data(), true);
                    for (int x = 0; x < cols; ++x) {
                        ASSERT_EQ(vector[size_t(x)].v, scalar[size_t(x)].v) << "y " << y << " x " << left + x;
                        ASSERT_EQ(vector[size_t(x)].h, scalar[size_t(x)].h) << "y " << y << " x " << left + x;
                    }
                }
            }
        }
}

TEST(ZigZagMappingTest, SlidersAndSettings)
{
    struct Case {
        int32_t mouse;
        int16_t ridges;
    } cases[] = {{-20, 1}, {0, 1}, {10, 1}, {14, 2}, {74, 10}, {138, 20}, {400, 20}};
    for (const auto &c : cases) EXPECT_EQ(RidgesValue(c.mouse), c.ridges) << c.mouse;
    // The thumb runs from 10 for one ridge to 138 for twenty.
    EXPECT_EQ(RidgesThumb(1), 10);
    EXPECT_EQ(RidgesThumb(20), 138);
    // The amount slider is the shared linear one.
    EXPECT_EQ(distort::LinearSliderValue(64), 100);
    EXPECT_EQ(distort::LinearSliderValue(-100), -100);
    EXPECT_EQ(distort::LinearSliderValue(32), 50);
    EXPECT_EQ(distort::LinearSliderOffset(-100), -64);

    ZigZagSettings s;
    ZigZagSettingsDefaults(s);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    // Big-endian defaults: amount 10, ridges 5 and style 2, then the first bytes of unused, which
    // are zero.
    const uint8_t want[8] = {0, 10, 0, 5, 0, 2, 0, 0};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    s.amount = int16_t(500);
    s.ridges = int16_t(0);
    s.style = int16_t(9);
    // Out-of-range values are clamped: 500 gives 100, 0 gives 1, and style 9 takes the nearest
    // choice, 2.
    EXPECT_EQ(ZigZagSettingsAmount(s), 100);
    EXPECT_EQ(ZigZagSettingsRidges(s), 1);
    EXPECT_EQ(ZigZagSettingsStyle(s), 2);
}

}  // namespace
