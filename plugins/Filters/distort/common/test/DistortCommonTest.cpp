/*
 * Checks the shared distortion helpers against reference behaviour: the 32-bit hypotenuse against
 * a 16-bit form and the true distance, the tile walk over several targets, the plane and mask
 * requests by colour mode, identity sampling for each interpolation method, the origin of sampled
 * input, and the inline fixed-point products against the host's FixMul and FracMul. Each test
 * builds a zeroed FilterRecord by hand and sets only the fields the routine under test reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DistortCommon.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include <random>

namespace {

// The classic form with 16-bit arguments, for comparison where it holds.
int32_t InlineHypot16(int16_t a, int16_t b)
{
    // Only magnitudes and their order matter, so the lookup works on the first octant: lo <= hi.
    int32_t x = a < 0 ? -a : a, y = b < 0 ? -b : b;
    int32_t lo = x < y ? x : y, hi = x < y ? y : x;
    if (hi == 0) return 0;
    // The index is lo/hi in 256ths (0 to 256); the table entry carries 14 fraction bits, hence the
    // shift.
    return (hi * HypotTable[lo * 256 / hi]) >> 14;
}

TEST(DistortCommonTest, HypotMatchesTheSixteenBitFormAndStaysCloseToTheTruth)
{
    for (int a = -300; a <= 300; a += 7)
        for (int b = -32767; b <= 32767; b += 997) {
            // b up to 32767 still fits int16_t, so both forms see the same arguments.
            ASSERT_EQ(distort::InlineHypot(a, b), InlineHypot16(int16_t(a), int16_t(b))) << a << "," << b;
            double truth = std::hypot(double(a), double(b));
            // Tolerance is 1% of the true length plus one pixel, e.g. about 329 for (300, 32767).
            ASSERT_LE(std::fabs(distort::InlineHypot(a, b) - truth), truth / 100 + 1) << a << "," << b;
        }
    // Where the 16-bit form would wrap (quarter pixels of a 20000-pixel side)
    // the 32-bit form keeps going.
    EXPECT_NEAR(distort::InlineHypot(80000, 80000), 80000 * std::sqrt(2.0), 80000 * 0.01);
    EXPECT_EQ(distort::InlineHypot(0, 0), 0);
    EXPECT_EQ(distort::InlineHypot(-5, 0), 5);
}

// Walks the tiles of a target and returns them; fails the test on a loop.
std::vector<Rect> Walk(Rect target, int32_t tw, int32_t th)
{
    FilterRecord r{};
    r.targetRect = target;
    r.srcRect = target;
    // FirstTile sets dstRect to the first tile; NextTile advances it until it comes back empty.
    distort::FirstTile(&r, tw, th);
    std::vector<Rect> tiles;
    while (!RectIsEmpty(r.dstRect)) {
        Rect d = r.dstRect;
        if (d.right > target.right) d.right = target.right;
        tiles.push_back(r.dstRect);
        distort::NextTile(&r, tw, th);
        // A walk that never empties dstRect would otherwise hang the test.
        if (tiles.size() > 100000) {
            ADD_FAILURE() << "the walk does not end";
            break;
        }
    }
    // At the end of the walk srcRect must be emptied too, as the filters expect.
    EXPECT_TRUE(RectIsEmpty(r.srcRect));
    return tiles;
}

// Rects are {top, left, bottom, right}; e.g. 600 rows by 700 columns in 256-pixel tiles gives
// ceil(600/256) x ceil(700/256) = 3 x 3.
TEST(DistortCommonTest, TileWalkCoversTheTargetOnceAndEnds)
{
    struct Case {
        Rect target;
        int32_t tw, th;
        size_t tiles;
    } cases[] = {
        {{0, 0, 600, 700}, 256, 256, 3 * 3},
        {{10, 20, 110, 120}, 100, 100, 1},
        {{0, 0, 1, 300}, 256, 1, 2},
        {{32000, 32000, 32767, 32767}, 256, 256, 9},  // near the 16-bit limit
        {{0, 32511, 10, 32767}, 256, 10, 1},
        {{0, 0, 300, 260}, 128, 128, 3 * 3},   // Displace's tiles
        {{0, 0, 2, 32767}, 128, 2, 256},       // the widest target
    };
    // For the widest case 32767 columns / 128 rounds up to 256 tiles in a single band of 2 rows.
    for (const auto &c : cases) {
        auto tiles = Walk(c.target, c.tw, c.th);
        ASSERT_EQ(tiles.size(), c.tiles);
        int64_t area = 0;
        for (const Rect &t : tiles) {
            EXPECT_GE(t.top, c.target.top);
            EXPECT_LE(t.bottom, c.target.bottom);
            EXPECT_GE(t.left, c.target.left);
            EXPECT_LE(t.right, c.target.right);
            area += int64_t(RectWidth(t)) * RectHeight(t);
        }
        // Every tile lies inside the target and their areas add up to its area, so any overlap
        // would have to leave a gap.
        EXPECT_EQ(area, int64_t(RectWidth(c.target)) * RectHeight(c.target));
    }
}

// srcLast examples: RGB ends at plane 2, CMYK at 3; with layer planes a transparency plane adds
// one (3) and a layer mask one more (4), while a mask without transparency stays at 2.
TEST(DistortCommonTest, PlanesFollowModeAndLayers)
{
    struct Case {
        int16_t mode;
        int16_t layer, alpha, mask;
        int16_t srcLast;
    } cases[] = {{kModeRGBColor, 0, 0, 0, 2}, {kModeLabColor, 0, 0, 0, 2}, {kModeCMYKColor, 0, 0, 0, 3},
                 {kModeGrayScale, 0, 0, 0, 0}, {kModeRGBColor, 3, 1, 0, 3}, {kModeRGBColor, 3, 1, 1, 4},
                 {kModeRGBColor, 3, 0, 1, 2}};
    for (const auto &c : cases) {
        FilterRecord r{};
        r.colorMode = c.mode;
        r.srcLayerPlanes = r.dstLayerPlanes = c.layer;
        r.srcAlphaPlanes = r.dstAlphaPlanes = c.alpha;
        r.srcMaskPlanes = r.dstMaskPlanes = c.mask;
        r.hasMask = 1;
        r.autoMasking = 1;
        r.srcRect = Rect{1, 2, 3, 4};
        distort::ChooseRequests(&r);
        EXPECT_EQ(r.srcLastPlane, c.srcLast);
        EXPECT_EQ(r.dstLastPlane, c.srcLast);
        EXPECT_EQ(r.autoMasking, 0);
        // ChooseRequests takes the masking over: autoMasking off and the mask area equal to the
        // source rectangle.
        EXPECT_TRUE(r.maskArea == r.srcRect);
        EXPECT_EQ(r.srcPadding, kPaddingErrorOutside);

        // A filter that leaves the masking to the host: the same requests,
        // autoMasking as the host set it.
        FilterRecord kept = r;
        kept.autoMasking = 1;
        kept.maskArea = Rect{};
        // The split calls make the same requests but leave autoMasking as the host set it.
        distort::ChooseMaskArea(&kept);
        distort::ChoosePlanes(&kept);
        EXPECT_EQ(kept.autoMasking, 1);
        EXPECT_TRUE(kept.maskArea == r.srcRect);
        EXPECT_EQ(kept.srcLastPlane, c.srcLast);
    }
}

TEST(DistortCommonTest, IdentityPairsReproduceEveryPlane)
{
    const int w = 5, h = 4, planes = 3;
    std::vector<uint8_t> src(size_t(w * h * planes)), dst(src.size(), 0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    std::vector<CoordPair> pairs;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pairs.push_back(CoordPair{y << 16, x << 16});
    FilterRecord r{};
    r.srcRect = r.dstRect = Rect{0, 0, h, w};
    r.srcLastPlane = r.dstLastPlane = planes - 1;
    r.srcPixels = src.data();
    r.dstPixels = dst.data();
    r.srcRowStride = r.dstRowStride = w * planes;
    distort::CommonState s{};
    s.record = &r;
    s.pairs = pairs.data();
    for (int16_t method : {kInterpolateNearest, kInterpolateBilinear, kInterpolateBicubic}) {
        // Clearing dst before each method keeps one method's output from passing for the next.
        std::fill(dst.begin(), dst.end(), 0);
        s.method = method;
        distort::SampleTile(s);
        // At integer positions every method must return the source byte unchanged in every plane.
        EXPECT_EQ(dst, src) << method;
    }
}

TEST(DistortCommonTest, OriginOfSampledInput)
{
    FilterRecord r{};
    r.targetRect = Rect{30, 45, 100, 100};
    int32_t row, col;
    r.srcSampleRate = kFixed1;
    distort::Origin(&r, row, col);
    EXPECT_EQ(row, 30);
    EXPECT_EQ(col, 45);
    r.srcSampleRate = 4 << 16;
    distort::Origin(&r, row, col);
    // The corner is divided by the sample rate and truncated: 30 / 4 = 7.5 gives 7, 45 / 4 = 11.25
    // gives 11.
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 11);
    r.srcSampleRate = 0x8000;  // below 1: the step rounds to 0, the origin is the target's
    distort::Origin(&r, row, col);
    EXPECT_EQ(row, 30);
}

}  // namespace

namespace {

TEST(DistortCommonTest, InlineArithmeticIsTheHostsToTheBit)
{
    std::mt19937 rng(7);
    // The edges include the extremes of int32_t, where the host's products saturate, and half
    // units around 0x8000.
    const int32_t edges[] = {0, 1, -1, 0x8000, -0x8000, 0x7FFFFFFF, INT32_MIN, 0x40000000, -0x40000000, 3, -3};
    for (int32_t a : edges)
        for (int32_t b : edges) {
            ASSERT_EQ(distort::FixMulInline(a, b), FixMul(a, b)) << a << " " << b;
            ASSERT_EQ(distort::FracMulInline(a, b), FracMul(a, b)) << a << " " << b;
        }
    for (int i = 0; i < 200000; ++i) {
        // Shifting b right by 0 to 23 bits spreads its magnitude, so small factors appear as often
        // as large ones.
        int32_t a = int32_t(rng()), b = int32_t(rng()) >> (rng() % 24);
        ASSERT_EQ(distort::FixMulInline(a, b), FixMul(a, b)) << a << " " << b;
        ASSERT_EQ(distort::FracMulInline(a, b), FracMul(a, b)) << a << " " << b;
    }
}

}  // namespace
