#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TwirlSettings.h"
#include "TwirlState.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/os/OSUtils.h"
#include <cstring>

namespace {

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    TwirlState state{};
    std::vector<uint8_t> src, dst, mask;

    Fixture(int w, int h, int16_t angle)
    {
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcRect = record.dstRect = record.targetRect;
        record.srcSampleRate = kFixed1;
        src.resize(size_t(w * h));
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
        state.angle = angle;
        state.ratioWH = FixRatio(int16_t(w), int16_t(h));
        state.ratioHW = FixRatio(int16_t(h), int16_t(w));
        EXPECT_TRUE(AllocateTables(state));
        DoSetup(state);
    }
    ~Fixture() { FreeTables(state); }
    const CoordPair &Pair(int y, int x) const { return state.common.pairs[y * RectWidth(record.dstRect) + x]; }
};

TEST(TwirlMappingTest, AngleZeroLeavesEveryPixelInPlace)
{
    Fixture f(40, 30, 0);
    for (int32_t i = 0; i <= f.state.tableSize + 1; ++i) {
        ASSERT_EQ(f.state.sineTable[i], 0);
        ASSERT_EQ(f.state.cosineTable[i], kFract1);
    }
    doFilterRect(f.state);
    // The stretch of a non-square target and back costs a few 1/65536ths.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_NEAR(f.Pair(y, x).v, y << 16, 8);
            ASSERT_NEAR(f.Pair(y, x).h, x << 16, 8);
        }
    EXPECT_EQ(f.dst, f.src);
}

// The mapping recomputed in floating point from its definition.
void ExpectNearFloatingPoint(int w, int h, int16_t angle)
{
    Fixture f(w, h, angle);
    doFilterRect(f.state);
    const double cx = w >> 1, cy = h >> 1, M = 2.0 * std::max(w, h);
    const double sx = w < h ? double(h) / w : 1.0, sy = h < w ? double(w) / h : 1.0;
    double worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = (x - cx) / sx, dy = (y - cy) * (h < w ? double(w) / h : 1.0);
            if (w < h) dx = (x - cx) * double(h) / w;
            // The radius index as the tables are indexed: quarter pixels.
            double index = distort::InlineHypot(int32_t(std::floor(dx * 4)), int32_t(std::floor(dy * 4)));
            double t = std::max(0.0, (M - index) / M);
            double theta = t * t * (-angle / 57.0);
            double ny = dx * std::sin(theta) + dy * std::cos(theta);
            double nx = dx * std::cos(theta) - dy * std::sin(theta);
            ny /= sy;
            nx /= sx;
            double ev = cy + ny, eh = cx + nx;
            worst = std::max({worst, std::fabs(f.Pair(y, x).v / 65536.0 - ev), std::fabs(f.Pair(y, x).h / 65536.0 - eh)});
        }
    EXPECT_LT(worst, 0.01) << w << "x" << h << " angle " << angle;
}

TEST(TwirlMappingTest, AgreesWithAFloatingPointRecomputation)
{
    ExpectNearFloatingPoint(64, 64, 50);
    ExpectNearFloatingPoint(64, 64, -999);
    ExpectNearFloatingPoint(90, 30, 200);
    ExpectNearFloatingPoint(30, 90, -300);
}

TEST(TwirlMappingTest, PixelsOutsideTheCircleStay)
{
    // On a 300 x 100 target the circle's radius is 150 pixels horizontally;
    // vertical offsets are stretched by 3, so a corner lies outside it.
    Fixture f(300, 100, 700);
    doFilterRect(f.state);
    EXPECT_NEAR(f.Pair(0, 0).v, 0, 256);
    EXPECT_NEAR(f.Pair(0, 0).h, 0, 256);
    EXPECT_NEAR(f.Pair(99, 299).v, 99 << 16, 256);
    EXPECT_NEAR(f.Pair(99, 299).h, 299 << 16, 256);
    // A point on the horizontal axis halfway out moves vertically by the
    // rotation shrunk by 3: t = 1/2, theta = -700/57/4.
    const CoordPair &p = f.Pair(50, 225);
    double theta = -700.0 / 57.0 / 4.0;
    EXPECT_NEAR(p.v / 65536.0, 50 + 75 * std::sin(theta) / 3.0, 0.2);
    EXPECT_NEAR(p.h / 65536.0, 150 + 75 * std::cos(theta), 0.2);
}

TEST(TwirlMappingTest, MaskBytesZeroAndFull)
{
    Fixture f(32, 32, 500);
    f.mask.assign(32 * 32, 0);
    for (int x = 16; x < 32; ++x)
        for (int y = 0; y < 32; ++y) f.mask[size_t(y * 32 + x)] = 255;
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
            if (x < 16) {  // mask 0: in place
                ASSERT_EQ(w.v, y << 16);
                ASSERT_EQ(w.h, x << 16);
            } else {  // mask 255: almost the full twirl
                ASSERT_NEAR(w.v, f.Pair(y, x).v, 65536 / 8) << y << "," << x;
                ASSERT_NEAR(w.h, f.Pair(y, x).h, 65536 / 8) << y << "," << x;
            }
        }
}

// The vector form of a row's pairs equals the scalar arithmetic exactly:
// square, wide and tall targets (both aspect corrections), odd sizes, the
// largest sides it takes, both signs of the angle, rows from edge to edge.
TEST(TwirlMappingTest, VectorRowsEqualScalarRows)
{
    struct Case {
        int w, h;
        int16_t angle;
    };
    const Case cases[] = {{64, 64, 50}, {37, 23, -999}, {23, 37, 999}, {301, 100, 300},
                          {9, 300, -40}, {16383, 3, 999}, {5, 16383, -999}, {16, 16, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " angle " << c.angle);
        Fixture f(c.w, c.h, c.angle);
        std::vector<CoordPair> scalar(size_t(c.w)), vector(size_t(c.w));
        for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
            for (int left : {0, 3}) {
                const int cols = c.w - left;
                TwirlMapRow(f.state, y, left, cols, scalar.data(), false);
                TwirlMapRow(f.state, y, left, cols, vector.data(), true);
                for (int x = 0; x < cols; ++x) {
                    ASSERT_EQ(vector[size_t(x)].v, scalar[size_t(x)].v) << "y " << y << " x " << left + x;
                    ASSERT_EQ(vector[size_t(x)].h, scalar[size_t(x)].h) << "y " << y << " x " << left + x;
                }
            }
        }
    }
}

TEST(TwirlMappingTest, SliderIsQuadratic)
{
    struct Case {
        int32_t d;
        int16_t angle;
    } cases[] = {{0, 0}, {20, 100}, {-63, -992}, {63, 992}, {64, 999}, {-74, -999}, {200, 999}, {1, 0}, {-2, -1}};
    for (const auto &c : cases) EXPECT_EQ(SliderAngle(c.d), c.angle) << c.d;
    EXPECT_EQ(SliderOffset(100), 20);
    EXPECT_EQ(SliderOffset(-992), -62);
    EXPECT_EQ(SliderOffset(999), 63);
}

TEST(TwirlMappingTest, DiagramArmsStartAtTheCentre)
{
    TwirlState s{};
    s.angle = 0;
    CalcPrev(s);
    CalcDiagramPoints(s);
    // Without a twirl the four arms are straight: right, up, left, down.
    for (int d = 1; d <= 64; ++d) {
        EXPECT_EQ(s.diagramPoints[0][0][d - 1], 64);
        EXPECT_EQ(s.diagramPoints[1][0][d - 1], 64 + d);
        EXPECT_EQ(s.diagramPoints[0][1][d - 1], 64 - d);
        EXPECT_EQ(s.diagramPoints[1][1][d - 1], 64);
    }
}

TEST(TwirlMappingTest, SettingsRecordDefaultsAndClamping)
{
    TwirlSettings s;
    TwirlSettingsDefaults(s);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    const uint8_t want[12] = {0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, want, 12), 0);
    s.angle = int16_t(5000);
    EXPECT_EQ(TwirlSettingsAngle(s), 999);
    s.angle = int16_t(-5000);
    EXPECT_EQ(TwirlSettingsAngle(s), -999);
}

}  // namespace
