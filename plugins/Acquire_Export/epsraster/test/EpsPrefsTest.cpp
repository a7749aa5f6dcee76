// The settings arithmetic against values worked out by hand.
#include <gtest/gtest.h>

#include "EpsPrefs.h"

namespace {

// These cases fit rounding points × ppi / 72.27 up to a whole pixel, with at least one pixel. For
// example 612 × 75 / 72.27 ≈ 635.1 gives 636, and 0 points gives 1. The 2541 case checks that a
// product landing on a whole number stays there.
TEST(EpsPrefs, PixelSizes)
{
    struct Case {
        double points, ppi;
        int64_t pixels;
    } cases[] = {
        {612, 75, 636}, {792, 75, 822}, {100, 72, 100}, {50, 72, 50}, {72.27, 100, 100}, {2541 * 72.27 / 300, 300, 2541},
        {612, 300, 2541}, {792, 300, 3288}, {0, 72, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(epsr::PixelsFor(c.points, c.ppi), c.pixels) << c.points << " at " << c.ppi;
}

TEST(EpsPrefs, ResolutionCheck)
{
    double res = 6000, largest = 0;
    EXPECT_EQ(epsr::CheckResolution(100, 100, res, largest), epsr::ResolutionCheck::outOfRange);
    EXPECT_DOUBLE_EQ(res, 5920.3);
    EXPECT_NEAR(largest, 5920.3584, 1e-9);
    EXPECT_EQ(epsr::ResolutionMessage(largest), "Resolution must be between 1 and 5920.36");
    EXPECT_EQ(epsr::OneDecimal(res), "5920.3");
    res = 0.5;
    EXPECT_EQ(epsr::CheckResolution(100, 50, res, largest), epsr::ResolutionCheck::outOfRange);
    EXPECT_EQ(res, 1);
    res = 75;
    EXPECT_EQ(epsr::CheckResolution(612, 792, res, largest), epsr::ResolutionCheck::ok);
    EXPECT_EQ(epsr::CheckResolution(0, 792, res, largest), epsr::ResolutionCheck::zeroSize);
}

// Resolution becomes 16.16 fixed with its fraction dropped (75.9 gives 75 << 16). Values too large
// for it saturate at 0x7FFFFFFF instead of wrapping.
TEST(EpsPrefs, ResolutionAsFixedSaturates)
{
    EXPECT_EQ(epsr::ResolutionFixed(75.9), 75 << 16);
    EXPECT_EQ(epsr::ResolutionFixed(32767), 32767 << 16);
    // A box under 18.07 points allows more than 32767 ppi.
    double res = 40000, largest = 0;
    epsr::CheckResolution(18, 18, res, largest);
    EXPECT_GT(res, 32767);
    EXPECT_EQ(epsr::ResolutionFixed(res), 0x7FFFFFFF);
}

// Unit 3 gives points per percent of the source (612 / 100 = 6.12), and unit 1 gives 72.27 points
// per inch. SizeLine counts three bytes a pixel: 636 × 822 × 3 = 1568376 bytes ≈ 1.50 MB, and 100
// × 50 × 3 = 15000 ≈ 14.65 K.
TEST(EpsPrefs, UnitsAndFields)
{
    EXPECT_DOUBLE_EQ(epsr::SizeFactor(3, 612), 6.12);  // percent of the source
    EXPECT_DOUBLE_EQ(50 * epsr::SizeFactor(3, 612), 306);
    EXPECT_DOUBLE_EQ(epsr::SizeFactor(1, 612), 72.27);
    EXPECT_EQ(epsr::SizeLine(636, 822), "1.50 MB");
    EXPECT_EQ(epsr::SizeLine(100, 50), "14.65 K");
    struct Case {
        const char *text;
        bool ok;
        double v;
    } cases[] = {{"12", true, 12}, {"12.5", true, 12.5}, {".5", true, 0.5}, {"7.", true, 7}, {"", true, 0},
                 {"1.2.3", false, 0}, {"-1", false, 0}, {"1e3", false, 0}};
    for (const Case &c : cases) {
        // Preset to -1, so an accepted field must actually write the value. The table shows digits
        // with at most one point are accepted, an empty field reads as 0, and signs and exponents
        // are rejected.
        double v = -1;
        EXPECT_EQ(epsr::ParseField(c.text, v), c.ok) << c.text;
        if (c.ok) EXPECT_DOUBLE_EQ(v, c.v) << c.text;
    }
}

}  // namespace
