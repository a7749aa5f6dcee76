// The flare primitives against hand values and against models written from
// the drawing rules: fillers, noise, circles, dithered circles and streaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FilterHypot.h"
#include "FlareTestSupport.h"
#include "ridedu/os/OSUtils.h"

using namespace flare;
using namespace flaretest;

namespace {

// ---------------------------------------------------------------- fillers

struct FillCase {
    const char *name;
    int32_t tableSize;
    int prefill;           // every entry of the three tables before the fill
    Profile profile;
    float radius;
    int16_t red, green, blue, mode, width;
    std::vector<std::pair<int, int>> expectRed;    // (index, value)
    std::vector<std::pair<int, int>> expectGreen;
};

TEST(FlareFillers, HandValues)
{
    const FillCase cases[] = {
        // n = 16: flat to entry 8, then 32 less each entry; nothing from 16.
        {"disc rim", 64, 9, kDisc, 4.0f, 256, 100, 0, kReplace, 0,
         {{0, 255}, {8, 255}, {9, 223}, {10, 191}, {15, 31}, {16, 0}, {63, 0}},
         {{0, 99}, {9, 87}, {15, 12}}},
        // Clamped to the table: n = 64, the rim at the table's end.
        {"disc clamped to the table", 64, 0, kDisc, 100.0f, 256, 0, 0, kReplace, 0, {{55, 255}, {56, 255}, {63, 31}}, {}},
        // Width 2 is raised to 4: 64 less each entry over the last four.
        {"soft disc, width raised to 4", 64, 0, kSoftDisc, 4.0f, 256, 0, 0, kReplace, 2,
         {{0, 255}, {12, 255}, {13, 191}, {14, 127}, {15, 63}, {16, 0}}, {}},
        {"soft disc, width 8", 64, 0, kSoftDisc, 4.0f, 256, 0, 0, kReplace, 8,
         {{8, 255}, {9, 223}, {15, 31}}, {}},
        // Peak w entries inside the rim, zero at the rim and 2w inside.
        {"ring peak and zeros", 64, 5, kRing, 4.0f, 256, 0, 0, kReplace, 4,
         {{12, 255}, {11, 191}, {13, 191}, {10, 127}, {15, 63}, {8, 0}, {4, 0}, {0, 0}, {16, 0}}, {}},
        // n = 64: (63/64)^2 * 280 = 271 saturates; (61/64)^2 * 280 = 254.4.
        {"eased core saturates at c = 280", 80, 0, kEased, 16.0f, 280, 0, 0, kReplace, 0,
         {{0, 255}, {1, 255}, {2, 254}, {3, 246}, {63, 0}, {64, 0}}, {}},
        // Tiny radius: n raised to 4, (3/4)^2 * 256 = 144.
        {"eased, n raised to 4", 16, 0, kEased, 0.25f, 256, 0, 0, kReplace, 0, {{0, 144}, {1, 64}, {2, 16}, {3, 0}}, {}},
        // Disc first; then m = 8: 256 * ((i+1)^2/8) / 8; a colour of 0 writes 1.
        {"hollow disc", 64, 0, kHollow, 4.0f, 256, 0, 0, kReplace, 0,
         {{0, 4}, {1, 16}, {3, 64}, {7, 255}, {8, 255}, {9, 223}, {16, 0}},
         {{0, 1}, {7, 1}, {8, 0}, {15, 0}, {16, 0}}},
        // Screen onto 100: 255 - 155 * (255 - s) / 255; past n untouched.
        {"screen mode", 64, 100, kDisc, 2.0f, 256, 0, 0, kScreen, 0,
         {{0, 255}, {1, 236}, {7, 119}, {8, 100}, {63, 100}}, {{0, 100}, {8, 100}}},
        {"replace zeroes past n", 64, 7, kDisc, 2.0f, 256, 0, 0, kReplace, 0, {{7, 31}, {8, 0}, {63, 0}}, {{0, 0}}},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        Globals t(c.tableSize);
        FlareGlobals &g = t.g;
        std::fill(g.red, g.red + c.tableSize, uint8_t(c.prefill));
        std::fill(g.green, g.green + c.tableSize, uint8_t(c.prefill));
        std::fill(g.blue, g.blue + c.tableSize, uint8_t(c.prefill));
        switch (c.profile) {
        case kDisc: Filltable(g, c.radius, c.red, c.green, c.blue, c.mode); break;
        case kSoftDisc: Fillsofttable(g, c.radius, c.red, c.green, c.blue, c.mode, c.width); break;
        case kRing: Fillringtable(g, c.radius, c.red, c.green, c.blue, c.mode, c.width); break;
        case kEased: Filleasedramptable(g, c.radius, c.red, c.green, c.blue, c.mode); break;
        case kHollow: Fillinverseramptable(g, c.radius, c.red, c.green, c.blue); break;
        }
        for (auto [i, v] : c.expectRed) EXPECT_EQ(int(g.red[i]), v) << "red " << i;
        for (auto [i, v] : c.expectGreen) EXPECT_EQ(int(g.green[i]), v) << "green " << i;
    }
}

// ------------------------------------------------------------------ noise

// x ^= x << 13; 1 - ((x (x x 15731 + 789221) + 1376312589) & 0x7fffffff) / 2^30,
// all modulo 2^32.
double FrandModel(int32_t seed)
{
    const uint64_t m = 0xFFFFFFFFull;
    uint64_t x = uint64_t(uint32_t(seed));
    x = (x ^ (x << 13)) & m;
    const uint64_t inner = ((x * x) & m) * 15731 % (m + 1);
    const uint64_t poly = (x * ((inner + 789221) & m) + 1376312589) & m;
    return 1.0 - double(poly & 0x7FFFFFFF) / 1073741824.0;
}

TEST(FlareNoise, FrandMatchesTheModelAndItsRange)
{
    EXPECT_FLOAT_EQ(frand(0), float(1.0 - 1376312589.0 / 1073741824.0));
    for (int32_t x : {1, 2, 53, 54, 100, 243, 65535, 65536, 123456789, INT32_MAX, -1, INT32_MIN}) {
        EXPECT_EQ(frand(x), float(FrandModel(x))) << x;
    }
    for (int32_t x = -500; x < 5000; ++x) {
        const float v = frand(x);
        ASSERT_EQ(v, float(FrandModel(x))) << x;
        ASSERT_GT(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(FlareNoise, ScreenTable)
{
    Globals t;
    for (int p : {0, 1, 100, 254, 255})
        for (int v : {0, 1, 128, 255}) EXPECT_EQ(t.g.screen[p * 256 + v], ScreenOf(p, v)) << p << "," << v;
    EXPECT_EQ(t.g.screen[37 * 256 + 0], 37);
    EXPECT_EQ(t.g.screen[37 * 256 + 255], 255);
}

// The circles' division-free hypotenuse against the shared one, on pairs
// that meet exact quotients and on large magnitudes.
TEST(FlareNoise, HypotReciprocalIsInlineHypot)
{
    auto check = [](uint32_t a, uint32_t b) {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        const double inv = hi ? 1.0 / double(hi) : 0.0;
        ASSERT_EQ(HypotReciprocal(lo, hi, inv, HypotTable), filters::InlineHypot(int32_t(a), int32_t(b))) << a << "," << b;
    };
    for (uint32_t hi = 0; hi < 600; ++hi)
        for (uint32_t lo = 0; lo <= hi; ++lo) check(lo, hi);
    uint32_t x = 12345;
    for (int n = 0; n < 200000; ++n) {
        x = x * 1103515245u + 12345u;
        const uint32_t hi = (x >> 8) % 4000000 + 1;
        x = x * 1103515245u + 12345u;
        check((x >> 4) % (hi + 1), hi);
        check(hi / 256 * 7, hi);          // near exact quotients
        check(uint32_t(uint64_t(hi) * 255 / 256), hi);
    }
}

// ------------------------------------------------------------ primitives

// Tables with a profile that tells every index apart.
void RampTables(FlareGlobals &g)
{
    for (int32_t i = 0; i < g.tableSize; ++i) {
        g.red[i] = uint8_t(255 - (i * 3) % 256);
        g.green[i] = uint8_t((i * 7) % 256);
        g.blue[i] = uint8_t(i % 13 * 19);
    }
}

struct CircleCase {
    float cx, cy, radius;
};
const CircleCase kCircles[] = {
    {8.0f, 6.0f, 3.0f},    // inside
    {0.3f, 0.7f, 5.5f},    // clipped top-left
    {15.2f, 11.9f, 4.0f},  // clipped bottom-right
    {-3.0f, 5.0f, 4.2f},   // centre outside, part of the disc inside
    {7.5f, 20.0f, 10.0f},  // centre below
    {8.0f, 6.0f, 40.0f},   // larger than the image: indices past the table
    {30.0f, 30.0f, 2.0f},  // nothing inside
};

// Every pixel of the image, visited as a position: inside the clipped
// square or not, and its quarter-pixel offsets from the clipped corner.
template <class F> void ModelCircle(const Image &img, float cx, float cy, float radius, F &&pixel)
{
    const float reach = radius + 2.0f;
    const float top = std::max(0.0f, cy - reach), left = std::max(0.0f, cx - reach);
    const float bottom = std::min(float(img.height), cy + reach), right = std::min(float(img.width), cx + reach);
    const int32_t rows = bottom > top ? int32_t(bottom - top) : 0, cols = right > left ? int32_t(right - left) : 0;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            const int32_t i = y - int32_t(top), j = x - int32_t(left);
            if (i < 0 || i >= rows || j < 0 || j >= cols) continue;
            const int32_t dy = int32_t(4.0f * (cy - top) - 4.0f * float(i));
            const int32_t dx = int32_t(4.0f * (cx - left) - 4.0f * float(j));
            pixel(x, y, dx, dy);
        }
}

TEST(FlarePrimitives, PlotCircleMatchesTheModel)
{
    for (int planes : {3, 4})
        for (const CircleCase &c : kCircles) {
            SCOPED_TRACE(testing::Message() << planes << " planes, circle " << c.cx << "," << c.cy << " r " << c.radius);
            Globals t(64);
            RampTables(t.g);
            Image got(16, 12, planes), want(16, 12, planes);
            FlareRender f = got.Render();
            PlotCircle(t.g, f, c.cx, c.cy, c.radius);
            ModelCircle(want, c.cx, c.cy, c.radius, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                const int64_t index = HypotModel(dx, dy);
                if (index >= 64) return;
                uint8_t *p = want.At(x, y);
                p[0] = ScreenOf(p[0], t.g.red[index]);
                p[1] = ScreenOf(p[1], t.g.green[index]);
                p[2] = ScreenOf(p[2], t.g.blue[index]);
            });
            EXPECT_EQ(got.bytes, want.bytes);
        }
}

TEST(FlarePrimitives, PlotDitherCircleMatchesTheModel)
{
    for (int planes : {3, 4})
        for (int32_t width : {16, 40}) {  // jitter masks 1 and 3
            for (const CircleCase &c : kCircles) {
                SCOPED_TRACE(testing::Message() << planes << " planes, width " << width << ", circle " << c.cx << ","
                                                << c.cy);
                Globals t(64);
                RampTables(t.g);
                Image got(width, 12, planes), want(width, 12, planes);
                FlareRender f = got.Render();
                SetRandSeed(4242);
                PlotDitherCircle(t.g, f, c.cx, c.cy, c.radius);
                SetRandSeed(4242);
                const uint32_t mask = width / 12 >= 3 ? 3 : width / 12 >= 1 ? 1 : 0;
                ModelCircle(want, c.cx, c.cy, c.radius, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                    const float d = float(HypotModel(dx, dy));
                    const float jittered = d + d * float(uint32_t(int32_t(Random())) & mask) / (c.radius + 2.0f);
                    if (jittered >= 64.0f) return;
                    const int32_t index = int32_t(jittered);
                    uint8_t *p = want.At(x, y);
                    p[0] = ScreenOf(p[0], t.g.red[index]);
                    p[1] = ScreenOf(p[1], t.g.green[index]);
                    p[2] = ScreenOf(p[2], t.g.blue[index]);
                });
                EXPECT_EQ(got.bytes, want.bytes);
            }
        }
}

// A streak as the rules describe it, pixel by pixel.
void ModelLine(Image &img, const FlareGlobals &g, FlareLine l)
{
    int32_t rx = int32_t(l.x0), ry = int32_t(l.y0);
    float len = float(HypotModel(int32_t(std::fabs(l.y1 - l.y0)), int32_t(std::fabs(l.x1 - l.x0))));
    if (len == 0.0f) len = 0.1f;
    if (g.lineMode == 2) {
        rx = int32_t((l.x0 + l.x1) / 2.0f);
        ry = int32_t((l.y0 + l.y1) / 2.0f);
        len = len / 2.0f;
    }
    const float adx = std::fabs(l.x1 - l.x0), ady = std::fabs(l.y1 - l.y0);
    if ((adx > ady && l.x1 < l.x0) || (adx < ady && l.y1 < l.y0)) {
        std::swap(l.x0, l.x1);
        std::swap(l.y0, l.y1);
    }
    const float dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    const bool alongX = dx > dy;
    const float from = alongX ? l.x0 : l.y0, to = alongX ? l.x1 : l.y1;
    const float step = alongX ? (dx == 0.0f ? 0.0f : dy / dx) : (dy == 0.0f ? 0.0f : dx / dy);
    float t = alongX ? l.y0 : l.x0;
    const float colour[3] = {std::min(l.red, 1.0f), std::min(l.green, 1.0f), std::min(l.blue, 1.0f)};
    for (int32_t i = int32_t(from + 1.0f); float(i) <= to; ++i) {
        t += step;
        const int32_t h = int32_t(alongX ? HypotModel(i - rx, int32_t(t) - ry) : HypotModel(int32_t(t) - rx, i - ry));
        const float fade = (len - float(h)) / len;
        const float low = t - 0.9f, high = t + 0.9f;
        for (int32_t m = int32_t(std::floor(low)); m <= int32_t(std::floor(high)); ++m) {
            float cover = 255.0f;
            if (m == int32_t(std::floor(low))) cover = (std::floor(low) + 1.0f - low) * 255.0f;
            else if (m == int32_t(std::floor(high))) cover = (high - std::floor(high)) * 255.0f;
            const int32_t x = alongX ? i : m, y = alongX ? m : i;
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            uint8_t *p = img.At(x, y);
            for (int k = 0; k < 3; ++k) {
                const float intensity = std::max(colour[k] * fade, 0.0f);
                p[k] = ScreenOf(p[k], std::clamp(int32_t(cover * intensity), 0, 255));
            }
        }
    }
}

TEST(FlarePrimitives, DolineMatchesTheModel)
{
    const FlareLine lines[] = {
        {1.0f, 5.5f, 14.0f, 6.5f, 1.0f, kLineWidth, 0.5f, 0.2f},     // shallow, rightwards
        {14.7f, 9.2f, 0.5f, 3.1f, 0.8f, kLineWidth, 0.8f, 0.8f},     // leftwards: swapped
        {7.0f, 11.5f, 9.3f, 0.2f, 0.3f, kLineWidth, 1.0f, 0.6f},     // steep, upwards
        {-6.0f, -4.0f, 20.0f, 15.0f, 1.0f, kLineWidth, 1.0f, 1.0f},  // through and past the image
        {3.0f, 0.2f, 3.0f, 10.0f, 0.9f, kLineWidth, 0.1f, 0.5f},     // vertical along the left
        {2.0f, 0.4f, 13.0f, 0.4f, 1.0f, kLineWidth, 1.0f, 1.0f},     // band above row 0
        {5.0f, 5.0f, 5.0f, 5.0f, 1.0f, kLineWidth, 1.0f, 1.0f},      // a point
        {2.0f, 2.0f, 12.0f, 12.0f, 2.5f, kLineWidth, 0.7f, 0.4f},    // diagonal, red above 1
    };
    for (int planes : {3, 4})
        for (int16_t mode : {1, 2})
            for (const FlareLine &l : lines) {
                SCOPED_TRACE(testing::Message() << planes << " planes, mode " << mode << ", line " << l.x0 << ","
                                                << l.y0 << " to " << l.x1 << "," << l.y1);
                Globals t;
                t.g.lineMode = mode;
                Image got(16, 12, planes), want(16, 12, planes);
                FlareRender f = got.Render();
                doline(t.g, f, l);
                ModelLine(want, t.g, l);
                EXPECT_EQ(got.bytes, want.bytes);
            }
}

TEST(FlarePrimitives, StreaksWithoutLightChangeNothing)
{
    for (float v : {0.0f, -0.25f, -1.0f}) {
        Globals t;
        t.g.lineMode = 2;
        Image img(16, 12, 3);
        const std::vector<uint8_t> before = img.bytes;
        FlareRender f = img.Render();
        doline(t.g, f, FlareLine{0.0f, 6.0f, 16.0f, 6.0f, 0.3f * v, kLineWidth, 0.6f * v, v});
        EXPECT_EQ(img.bytes, before) << v;
    }
}

// ---------------------------------------------------------------- mends

// A strip 1 wide and 20,001 high, the circle centred on its middle row
// with radius 10,000: offsets reach 40,004 quarter pixels, which a 16-bit
// form would wrap; each pixel must take the profile at its true distance.
TEST(FlareMends, CircleOffsetsBeyondSixteenBits)
{
    Globals t(40100);
    for (int32_t i = 0; i < t.g.tableSize; ++i) t.g.red[i] = t.g.green[i] = t.g.blue[i] = uint8_t(i % 251);
    Image img(1, 20001, 3);
    std::fill(img.bytes.begin(), img.bytes.end(), 0);
    FlareRender f = img.Render();
    PlotCircle(t.g, f, 0.0f, 10000.0f, 10000.0f);
    for (int32_t y = 0; y < 20001; ++y) {
        const int32_t distance = std::abs(40000 - 4 * y);  // quarter pixels from the centre
        ASSERT_EQ(int(img.At(0, y)[0]), distance % 251) << "row " << y;
    }
}

// Lengths past 32,767 pixels: the end still lies where the angle points.
TEST(FlareMends, LongStreakEnds)
{
    for (int32_t length : {40494, 32768, 100, 42000}) {
        for (int32_t i : {0, 5, 117, 189}) {
            float x, y;
            StreakEnd(100.0f, 200.0f, length, i * 8192, x, y);
            const double a = i * 8192 / 65536.0;
            EXPECT_NEAR(x, 100.0 - length * std::sin(a), 2.0) << length << " at " << i;
            EXPECT_NEAR(y, 200.0 + length * std::cos(a), 2.0) << length << " at " << i;
        }
    }
}

// A circle's reach past the table gives no light rather than a read past
// its end (ASan watches the tables' ends).
TEST(FlareMends, IndicesPastTheTableGiveNoLight)
{
    Globals t(16);
    std::fill(t.g.red, t.g.red + 16, uint8_t(200));
    std::fill(t.g.green, t.g.green + 16, uint8_t(200));
    std::fill(t.g.blue, t.g.blue + 16, uint8_t(200));
    // Centre (0, 5), r' = 4.525: the first row's offset is 18 quarter
    // pixels, past the 16 entries; rows 1 to 7 are within reach.
    for (bool dither : {false, true}) {
        Image img(1, 9, 3);
        std::fill(img.bytes.begin(), img.bytes.end(), 0);
        FlareRender f = img.Render();
        SetRandSeed(7);
        if (dither)
            PlotDitherCircle(t.g, f, 0.0f, 5.0f, 2.525f);
        else
            PlotCircle(t.g, f, 0.0f, 5.0f, 2.525f);
        for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(int(img.At(0, y)[1]), y >= 1 && y <= 7 ? 200 : 0) << y;
    }
}

}  // namespace
