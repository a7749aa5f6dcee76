#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "utils/Interpolate.h"

namespace {

HSVColor ToHSV(uint16_t r, uint16_t g, uint16_t b)
{
    RGBColor rgb{r, g, b};
    HSVColor hsv{1, 1, 1};
    RGB2HSV(&rgb, &hsv);
    return hsv;
}

RGBColor ToRGB(uint16_t h, uint16_t s, uint16_t v)
{
    HSVColor hsv{h, s, v};
    RGBColor rgb{1, 1, 1};
    HSV2RGB(&hsv, &rgb);
    return rgb;
}

// Hue runs a whole turn in 65536 steps, so the six primary and secondary
// colours sit at k * 65536 / 6, rounded.
TEST(ColorConvertTest, KnownColours)
{
    struct Case {
        RGBColor rgb;
        HSVColor hsv;
    };
    const Case cases[] = {
        {{65535, 0, 0}, {0, 65535, 65535}},          // red
        {{65535, 65535, 0}, {10923, 65535, 65535}},  // yellow, 60 degrees = 10922.67
        {{0, 65535, 0}, {21845, 65535, 65535}},      // green, 21845.33
        {{0, 65535, 65535}, {32768, 65535, 65535}},  // cyan
        {{0, 0, 65535}, {43691, 65535, 65535}},      // blue, 43690.67
        {{65535, 0, 65535}, {54613, 65535, 65535}},  // magenta, 54613.33
        {{32768, 16384, 16384}, {0, 32768, 32768}},  // s = 16384 * 65535 / 32768 = 32767.5, rounds up
        {{65535, 0, 1}, {0, 65535, 65535}},          // hue 65535.83 rounds to a full turn and wraps to 0
        {{65535, 0, 3}, {65535, 65535, 65535}},      // hue 65535.49999 stays just short of a turn
        {{0, 0, 0}, {0, 0, 0}},                      // black
        {{1234, 1234, 1234}, {0, 0, 1234}},          // grey
        {{65535, 65535, 65535}, {0, 0, 65535}},      // white
    };
    for (const Case &c : cases) {
        HSVColor hsv = ToHSV(c.rgb.red, c.rgb.green, c.rgb.blue);
        EXPECT_EQ(hsv.hue, c.hsv.hue) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
        EXPECT_EQ(hsv.saturation, c.hsv.saturation) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
        EXPECT_EQ(hsv.value, c.hsv.value) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
    }

    struct Back {
        HSVColor hsv;
        RGBColor rgb;
    };
    const Back backs[] = {
        {{0, 65535, 65535}, {65535, 0, 0}},
        {{32768, 65535, 65535}, {0, 65535, 65535}},
        {{16384, 65535, 65535}, {32768, 65535, 0}},  // 90 degrees: red halfway down, 32767.5 rounds up
        {{0, 0, 40000}, {40000, 40000, 40000}},
        {{12345, 0, 40000}, {40000, 40000, 40000}},  // no saturation: hue does not matter
        {{0, 32768, 65535}, {65535, 32767, 32767}},  // 65535 * (1 - 32768 / 65535)
        {{21845, 65535, 65535}, {2, 65535, 0}},      // green's rounded hue lies 1/3 step short of 120 degrees
    };
    for (const Back &b : backs) {
        RGBColor rgb = ToRGB(b.hsv.hue, b.hsv.saturation, b.hsv.value);
        EXPECT_EQ(rgb.red, b.rgb.red) << b.hsv.hue << "," << b.hsv.saturation << "," << b.hsv.value;
        EXPECT_EQ(rgb.green, b.rgb.green) << b.hsv.hue << "," << b.hsv.saturation << "," << b.hsv.value;
        EXPECT_EQ(rgb.blue, b.rgb.blue) << b.hsv.hue << "," << b.hsv.saturation << "," << b.hsv.value;
    }
}

// RGB -> HSV -> RGB. Value and saturation carry the largest and smallest
// components: the largest comes back exactly, the smallest within one step.
// The others depend on hue, whose 16 bits give only 65536 / 6 steps per sixth
// of the circle: half a hue step moves such a component by
// 3 * (max - min) / 65536, plus one step of rounding.
TEST(ColorConvertTest, RgbRoundTripOnAGrid)
{
    std::vector<uint16_t> levels;
    for (int i = 0; i < 65536; i += 2979) levels.push_back(uint16_t(i));
    for (uint16_t extra : {1, 2, 254, 255, 256, 32767, 32768, 65534, 65535}) levels.push_back(extra);
    int worst = 0;
    for (uint16_t r : levels)
        for (uint16_t g : levels)
            for (uint16_t b : levels) {
                HSVColor hsv = ToHSV(r, g, b);
                RGBColor back = ToRGB(hsv.hue, hsv.saturation, hsv.value);
                const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
                ASSERT_EQ(std::max({back.red, back.green, back.blue}), hi) << r << "," << g << "," << b;
                ASSERT_LE(std::abs(std::min({back.red, back.green, back.blue}) - lo), 1) << r << "," << g << "," << b;
                const int in[3] = {r, g, b}, out[3] = {back.red, back.green, back.blue};
                for (int k = 0; k < 3; ++k) {
                    int err = std::abs(in[k] - out[k]);
                    ASSERT_LE(err * 65536, 3 * (hi - lo) + 65536) << r << "," << g << "," << b << " component " << k;
                    worst = std::max(worst, err);
                }
            }
    EXPECT_LE(worst, 4);
}

// HSV -> RGB -> HSV: value and saturation within one step; hue within one
// step where the colour is saturated and bright enough to carry it.
TEST(ColorConvertTest, HsvRoundTripOnAGrid)
{
    for (int h = 0; h < 65536; h += 257)
        for (int s = 1; s < 65536; s += 4369)
            for (int v = 0; v < 65536; v += 4369) {
                RGBColor rgb = ToRGB(uint16_t(h), uint16_t(s), uint16_t(v));
                HSVColor back = ToHSV(rgb.red, rgb.green, rgb.blue);
                ASSERT_LE(std::abs(int(back.value) - v), 1) << h << "," << s << "," << v;
                if (v >= 4369) {
                    // Saturation is the ratio of two components each within half a step.
                    ASSERT_LE(std::abs(int(back.saturation) - s), 1 + 65535 / v) << h << "," << s << "," << v;
                }
                if (int64_t(s) * v >= int64_t(32768) * 65535) {
                    int d = std::abs(int(back.hue) - h);
                    ASSERT_LE(std::min(d, 65536 - d), 1) << h << "," << s << "," << v;
                }
            }
}

}  // namespace
