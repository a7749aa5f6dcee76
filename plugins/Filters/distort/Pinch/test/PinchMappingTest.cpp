// Pinch's arithmetic against its definition recomputed in floating point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DistortVector.h"
#include "PinchSettings.h"
#include "PinchState.h"
#include "ridedu/os/FixMath.h"

namespace {

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    PinchState state{};
    std::vector<uint8_t> src, dst, mask;

    Fixture(int w, int h, int16_t amount)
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
        EXPECT_TRUE(AllocateTables(state));
        DoSetup(state);
    }
    ~Fixture() { FreeTables(state); }
    const CoordPair &Pair(int y, int x) const { return state.common.pairs[y * RectWidth(record.dstRect) + x]; }
};

TEST(PinchMappingTest, AmountZeroLeavesTheImageUnchanged)
{
    Fixture f(41, 23, 0);
    for (int32_t i = 0; i <= f.state.tableSize + 1; ++i) ASSERT_EQ(f.state.scaleTable[i], 0);
    doFilterRect(f.state);
    EXPECT_EQ(f.dst, f.src);
}

// The source position recomputed in floating point from the definition:
// l = 1 - r / R, offset x (1 + l^2 (1 - l/2)^2 amount / 32), on offsets
// stretched to the larger side and shrunk back.
TEST(PinchMappingTest, AgreesWithAFloatingPointRecomputation)
{
    struct Case {
        int w, h;
        int16_t amount;
    } cases[] = {{64, 64, 50}, {64, 64, 100}, {64, 64, -100}, {90, 30, 75}, {30, 90, -40}, {7, 5, 100}};
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, c.amount);
        doFilterRect(f.state);
        const double cx = c.w >> 1, cy = c.h >> 1, R = 2.0 * std::max(c.w, c.h);
        const double sx = c.w < c.h ? double(c.h) / c.w : 1.0, sy = c.h < c.w ? double(c.w) / c.h : 1.0;
        double worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const double dx = (x - cx) * sx, dy = (y - cy) * sy;
                // The table is indexed by the radius in whole quarter pixels.
                const double index = distort::InlineHypot(int32_t(std::floor(dx * 4)), int32_t(std::floor(dy * 4)));
                const double l = std::max(0.0, 1.0 - index / R);
                const double s = l * l * (1 - l / 2) * (1 - l / 2) * c.amount / 32.0;
                const double ev = cy + dy * (1 + s) / sy, eh = cx + dx * (1 + s) / sx;
                worst = std::max({worst, std::fabs(f.Pair(y, x).v / 65536.0 - ev),
                                  std::fabs(f.Pair(y, x).h / 65536.0 - eh)});
            }
        EXPECT_LT(worst, 0.01) << c.w << "x" << c.h << " amount " << c.amount;
    }
}

TEST(PinchMappingTest, CentreAndEdgeOfTheCircle)
{
    Fixture f(101, 101, 100);
    // Next to the centre l is almost 1: the factor is 1 + 1/4 x 100/32.
    EXPECT_NEAR(f.state.scaleTable[0] / 65536.0, 0.25 * 100 / 32, 1e-4);
    doFilterRect(f.state);
    EXPECT_NEAR((f.Pair(50, 51).h / 65536.0 - 50), 1.78, 0.03);
    EXPECT_EQ(f.Pair(50, 51).v, 50 << 16);
    // The circle's radius is 50.5 pixels: the last pixel on the axis hardly
    // moves, and the corners beyond the circle stay in place.
    EXPECT_NEAR(f.Pair(50, 100).h / 65536.0, 100, 0.02);
    EXPECT_EQ(f.Pair(0, 0).h, 0);
    EXPECT_EQ(f.Pair(100, 100).v, 100 << 16);
}

TEST(PinchMappingTest, CornersOfLongTargetsStayInsideTheTable)
{
    // The corner of a non-square target reaches index N + 1; a side far past
    // the 16-bit radius range must not wrap either (the sanitizers watch).
    struct Case {
        int w, h;
    } cases[] = {{300, 100}, {100, 300}, {1, 1}, {2, 1}, {30000, 3}, {3, 30000}};
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, -100);
        doFilterRect(f.state);
        // Far corners are outside the circle: in place, but for what the
        // stretch to the larger side and back costs (a ratio of 1 : 10000
        // is stored to 1/65536).
        EXPECT_NEAR(f.Pair(c.h - 1, c.w - 1).v, (c.h - 1) << 16, 6554) << c.w << "x" << c.h;
        EXPECT_NEAR(f.Pair(c.h - 1, c.w - 1).h, (c.w - 1) << 16, 6554) << c.w << "x" << c.h;
    }
}

TEST(PinchMappingTest, MaskBytesZeroAndFull)
{
    Fixture f(32, 32, 100);
    f.mask.assign(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) f.mask[size_t(y * 32 + x)] = 255;
    f.record.hasMask = 1;
    f.record.maskArea = f.record.targetRect;
    f.record.maskPixels = f.mask.data();
    f.record.maskRowStride = 32;
    doFilterRect(f.state);
    std::vector<CoordPair> weighted(f.state.common.pairs, f.state.common.pairs + 32 * 32);
    f.record.maskPixels = nullptr;  // no weighting
    doFilterRect(f.state);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const CoordPair &w = weighted[size_t(y * 32 + x)];
            if (x < 16) {
                ASSERT_EQ(w.v, y << 16);
                ASSERT_EQ(w.h, x << 16);
            } else {
                ASSERT_NEAR(w.v, f.Pair(y, x).v, 65536 / 8) << y << "," << x;
                ASSERT_NEAR(w.h, f.Pair(y, x).h, 65536 / 8) << y << "," << x;
            }
        }
}

// The eight-pixel rows against the scalar rows, bit for bit: square, wide
// and tall areas, odd widths (the scalar tail), rows through the centre and
// the edges, both signs and the ends of the amount's range.
TEST(PinchMappingTest, VectorRowsEqualScalarRows)
{
    struct Case {
        int w, h;
        int16_t amount;
    } cases[] = {{64, 64, 50},  {37, 23, -100}, {23, 37, 100},   {301, 100, 75},    {9, 300, -40},
                 {16, 16, 0},   {4096, 9, 100}, {16383, 3, 100}, {5, 16383, -100}, {1000, 999, -7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " amount " << c.amount);
        Fixture f(c.w, c.h, c.amount);
        if (distort::HasAVX2()) {
            EXPECT_TRUE(PinchVectorFits(f.state));
        }
        std::vector<CoordPair> scalar(size_t(c.w)), vector(size_t(c.w));
        for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
            for (int left : {0, 3}) {
                const int cols = c.w - left;
                PinchMapRow(f.state, y, left, cols, scalar.data(), false);
                PinchMapRow(f.state, y, left, cols, vector.data(), true);
                for (int x = 0; x < cols; ++x) {
                    ASSERT_EQ(vector[size_t(x)].v, scalar[size_t(x)].v) << "y " << y << " x " << left + x;
                    ASSERT_EQ(vector[size_t(x)].h, scalar[size_t(x)].h) << "y " << y << " x " << left + x;
                }
            }
        }
    }
}

TEST(PinchMappingTest, DiagramShowsTheForwardMotion)
{
    PinchState s{};
    s.amount = 100;
    CalcPrev(s);
    // A positive amount draws the image in: the diagram's factor is negative
    // near the centre and nothing at the 64-pixel edge.
    EXPECT_LT(s.previewTable[0], 0);
    EXPECT_EQ(s.previewTable[64], 0);
    EXPECT_EQ(s.previewTable[100], 0);
    Fixed factor[distort::kDiagramEntries];
    for (int i = 0; i < distort::kDiagramEntries; ++i) factor[i] = 65536 + s.previewTable[i];
    Point p = distort::OctantPoint(-8, 0, factor);
    EXPECT_GT(p.h, 64 - 8);  // pulled towards the centre
    EXPECT_EQ(p.v, 64);
    s.amount = 0;
    CalcPrev(s);
    for (int i = 0; i < distort::kDiagramEntries; ++i) factor[i] = 65536 + s.previewTable[i];
    p = distort::OctantPoint(-56, -20, factor);
    EXPECT_EQ(p.h, 8);
    EXPECT_EQ(p.v, 44);
}

TEST(PinchMappingTest, SettingsRecordDefaultsAndClamping)
{
    PinchSettings s;
    PinchSettingsDefaults(s);
    const uint8_t want[2] = {0, 50};
    EXPECT_EQ(std::memcmp(&s, want, 2), 0);
    s.amount = int16_t(500);
    EXPECT_EQ(PinchSettingsAmount(s), 100);
    s.amount = int16_t(-500);
    EXPECT_EQ(PinchSettingsAmount(s), -100);
}

}  // namespace
