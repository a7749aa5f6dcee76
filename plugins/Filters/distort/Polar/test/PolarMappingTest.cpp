// Polar's arithmetic against hypot and atan2 in floating point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PolarSettings.h"
#include "PolarState.h"
#include "ridedu/os/FixMath.h"

namespace {

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    PolarState state{};
    std::vector<uint8_t> src, dst;

    Fixture(int w, int h, int16_t mode)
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
        state.common.method = kInterpolateBilinear;
        state.common.inDialog = 1;  // no progress calls in these tests
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.mode = mode;
        EXPECT_TRUE(AllocateAngleTables(state, w));
        EXPECT_TRUE(distort::AllocatePairs(state.common));
        doSetup(state);
    }
    ~Fixture() { FreeTables(state); }
    double V(int y, int x) const { return state.common.pairs[y * RectWidth(record.dstRect) + x].v / 65536.0; }
    double H(int y, int x) const { return state.common.pairs[y * RectWidth(record.dstRect) + x].h / 65536.0; }
};

TEST(PolarMappingTest, RectangularToPolarFollowsHypotAndAtan2)
{
    // Tall targets of four times the width and more, and widths past 4095
    // pixels, are where the classic arithmetic wrapped.
    struct Case {
        int w, h;
    } cases[] = {{64, 64}, {65, 33}, {40, 90}, {20, 100}, {8, 300}, {5000, 3}, {1, 1}};
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, kRectangularToPolar);
        doFilterRect(f.state);
        double worstV = 0, worstH = 0;
        const double ratio = FixDiv(c.w, c.h) / 65536.0, inverse = FixDiv(c.h, c.w) / 65536.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Offsets from the centre in sixteenths of a pixel, the vertical
                // one at the width's scale (rounded to a whole sixteenth).
                const double g = (x - c.w / 2) * 16.0;
                const double fv = std::floor((y - c.h / 2) * 16.0 * ratio + 0.5);
                const double r = std::hypot(g, fv) / 16;
                const double ev = 2 * r * inverse;
                const double eh = c.w / 2.0 + std::atan2(g, fv) * c.w / (2 * M_PI);
                // The host's hypotenuse table is good to 0.3 %, and the radius
                // is truncated to a sixteenth before it is scaled to rows.
                worstV = std::max(worstV, std::fabs(f.V(y, x) - ev) - 0.003 * ev - 0.125 * c.h / c.w);
                worstH = std::max(worstH, std::fabs(f.H(y, x) - eh));
            }
        EXPECT_LE(worstV, 0) << c.w << "x" << c.h;
        // The stored 32 pi is 1.5e-5 short: the circle overshoots the width
        // by as much.
        EXPECT_LT(worstH, 0.01 + c.w * 1e-5) << c.w << "x" << c.h;
    }
}

TEST(PolarMappingTest, PolarToRectangularFollowsSineAndCosine)
{
    struct Case {
        int w, h;
    } cases[] = {{64, 64}, {65, 33}, {40, 90}, {1, 5}, {300, 7}};
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, kPolarToRectangular);
        doFilterRect(f.state);
        const double step = std::floor(411769.0 / c.w) / 65536;
        double worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const double angle = 205884 / 65536.0 + step * (x + 1);
                const double ev = c.h / 2.0 + std::cos(angle) * y / 2;
                const double eh = c.w / 2.0 + std::sin(angle) * y / 2 * c.w / c.h;
                worst = std::max({worst, std::fabs(f.V(y, x) - ev), std::fabs(f.H(y, x) - eh)});
            }
        EXPECT_LT(worst, 0.01) << c.w << "x" << c.h;
    }
}

TEST(PolarMappingTest, CentreComesFromTheTopRowAndOneColumnHasOneAngle)
{
    Fixture f(64, 64, kRectangularToPolar);
    doFilterRect(f.state);
    EXPECT_EQ(f.V(32, 32), 0);
    // Corners come from rows beyond the bottom, which the sampling bounds.
    EXPECT_GT(f.V(0, 0), 64);
    EXPECT_EQ(f.dst[0], f.src[size_t(63 * 64 + int(std::floor(f.H(0, 0) + 0.5)))]);

    Fixture one(1, 9, kPolarToRectangular);
    EXPECT_EQ(one.state.tableEntries, 1);
    EXPECT_EQ(one.state.sine[0], FracSin(205884 + 411769));
    EXPECT_EQ(one.state.cosine[0], FracCos(205884 + 411769));
}

TEST(PolarMappingTest, PolarThenRectangularGivesThePictureBack)
{
    // Rings, unrolled and bent back: inside the disc the pixels return to
    // within a level or two. (The two directions differ by one column's
    // angle, a turn of 1/W, which rings do not show.)
    const int n = 128;
    Fixture a(n, n, kPolarToRectangular);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            a.src[size_t(y * n + x)] = uint8_t(128 + 100 * std::cos(std::hypot(x - n / 2, y - n / 2) / 6));
    doFilterRect(a.state);
    Fixture b(n, n, kRectangularToPolar);
    b.src = a.dst;
    b.record.srcPixels = b.src.data();
    doFilterRect(b.state);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double r = std::hypot(x - n / 2, y - n / 2);
            if (r < 4 || r > n / 2 - 4) continue;
            sum += std::abs(int(b.dst[size_t(y * n + x)]) - int(a.src[size_t(y * n + x)]));
            ++count;
        }
    EXPECT_LT(sum / count, 2.0);
}

TEST(PolarMappingTest, SettingsRecordDefaultsAndUnknownModes)
{
    PolarSettings s;
    PolarSettingsDefaults(s);
    const uint8_t want[2] = {0, 0};
    EXPECT_EQ(std::memcmp(&s, want, 2), 0);
    s.mode = int16_t(1);
    EXPECT_EQ(PolarSettingsMode(s), kPolarToRectangular);
    s.mode = int16_t(9);
    EXPECT_EQ(PolarSettingsMode(s), kRectangularToPolar);
}

}  // namespace
