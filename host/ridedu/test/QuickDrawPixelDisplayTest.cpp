// The pixel display routine: each image mode converted to RGB and placed
// at the given row and column of the current port, clipped.
#include <gtest/gtest.h>

#include "QuickDrawTestSupport.h"

using qdtest::World;

namespace {

using RGB = std::array<uint8_t, 3>;

RGB At(GrafPtr port, int16_t h, int16_t v)
{
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(ridedu::qd::ReadPortRGB(port, Rect{v, h, int16_t(v + 1), int16_t(h + 1)}, rgb));
    return {rgb[0], rgb[1], rgb[2]};
}

struct ModeCase {
    const char *name;
    int32_t mode;
    int32_t planes;
    std::vector<uint8_t> samples;  // 2 x 2 pixels, planes interleaved
    std::vector<RGB> expected;
    int tolerance;
};

// Lab reference values computed with the CIE formulas (D65 white, sRGB):
// L* 53.24, a* 80.09, b* 67.20 is pure red; the byte form is rounded.
const std::vector<ModeCase> kCases = {
    {"grey", 1, 1, {0, 77, 200, 255}, {{0, 0, 0}, {77, 77, 77}, {200, 200, 200}, {255, 255, 255}}, 0},
    {"RGB", 3, 3, {255, 0, 0, 0, 128, 0, 1, 2, 3, 250, 250, 250}, {{255, 0, 0}, {0, 128, 0}, {1, 2, 3}, {250, 250, 250}}, 0},
    {"CMYK, 255 = no ink",
     4,
     4,
     {255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 0, 128, 64, 255, 200},
     {{255, 255, 255}, {0, 255, 255}, {0, 0, 0}, {100, 50, 200}},
     0},
    {"Lab",
     9,
     3,
     {255, 128, 128, 0, 128, 128, 136, 208, 195, 128, 128, 128},
     {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {119, 119, 119}},
     3},
};

TEST(QuickDrawPixelDisplay, EachModeInterleaved)
{
    for (const ModeCase &c : kCases) {
        World w(32, 8, 8);
        LGPixelMap map{};
        map.bounds = {100, 200, 102, 202};
        map.imageMode = c.mode;
        map.colBytes = c.planes;
        map.rowBytes = 2 * c.planes;
        map.planeBytes = 1;
        std::vector<uint8_t> samples = c.samples;
        map.baseAddr = samples.data();
        const VRect area = map.bounds;
        ASSERT_EQ(RideduDisplayPixelMap(&map, &area, 3, 4, nullptr), noErr) << c.name;
        for (int i = 0; i < 4; ++i) {
            const RGB got = At(w.get(), int16_t(4 + i % 2), int16_t(3 + i / 2));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], c.expected[i][k], c.tolerance) << c.name << " pixel " << i << " component " << k;
        }
        EXPECT_EQ(At(w.get(), 3, 3), (RGB{255, 255, 255}));  // outside: untouched
        EXPECT_EQ(At(w.get(), 6, 5), (RGB{255, 255, 255}));
    }
}

TEST(QuickDrawPixelDisplay, IndexedPlanarAndClipped)
{
    World w(32, 8, 8);
    uint8_t table[768] = {};
    table[5] = 10;
    table[256 + 5] = 20;
    table[512 + 5] = 30;
    uint8_t pixels[3 * 3] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    LGPixelMap map{};
    map.bounds = {0, 0, 3, 3};
    map.imageMode = 2;
    map.rowBytes = 3;
    map.colBytes = 1;
    map.baseAddr = pixels;
    map.colorTable = table;
    const Rect clip{0, 0, 8, 6};
    ClipRect(&clip);
    // The area reaches past the map: only the map's part is drawn, placed
    // as if the whole area were.
    const VRect area{-1, -1, 3, 3};
    ASSERT_EQ(ridedu::qd::DisplayPixelMap(&map, &area, 2, 4, nullptr), noErr);
    EXPECT_EQ(At(w.get(), 4, 2), (RGB{255, 255, 255}));
    EXPECT_EQ(At(w.get(), 5, 3), (RGB{10, 20, 30}));
    EXPECT_EQ(At(w.get(), 6, 3), (RGB{255, 255, 255}));  // clipped at column 6

    // Planar RGB: planes one plane-stride apart.
    uint8_t planar[3] = {9, 8, 7};
    LGPixelMap rgb{};
    rgb.bounds = {0, 0, 1, 1};
    rgb.imageMode = 3;
    rgb.rowBytes = 1;
    rgb.colBytes = 1;
    rgb.planeBytes = 1;
    rgb.baseAddr = planar;
    const VRect one{0, 0, 1, 1};
    ASSERT_EQ(ridedu::qd::DisplayPixelMap(&rgb, &one, 0, 0, nullptr), noErr);
    EXPECT_EQ(At(w.get(), 0, 0), (RGB{9, 8, 7}));

    rgb.imageMode = 7;
    EXPECT_EQ(ridedu::qd::DisplayPixelMap(&rgb, &one, 0, 0, nullptr), paramErr);
    map.colorTable = nullptr;
    EXPECT_EQ(ridedu::qd::DisplayPixelMap(&map, &area, 0, 0, nullptr), paramErr);
    EXPECT_EQ(ridedu::qd::DisplayPixelMap(nullptr, &area, 0, 0, nullptr), paramErr);
}

}  // namespace
