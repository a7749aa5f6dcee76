/*
 * Checks the imageio pixel conversions against hand-worked values and round-trip properties, then
 * ConvertMode on whole documents. Indexed builds a fixture with a known palette, one extra
 * channel, channel names and a selection; each case converts a fresh copy and calls it again as
 * the reference for what must stay unchanged. The last test covers the refused conversions and the
 * mode FilterMode picks for each mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "harness/ImageIOCodecs.h"
#include "harness/ModeConvert.h"

using namespace lghost;

namespace {

// Pixel conversions against values computed by hand.
TEST(ModeConvertTest, PixelValuesByHand)
{
    // CMYK bytes here are inverted, 255 meaning no ink: white gives all 255 and black only a zero
    // K.
    uint8_t cmyk[4];
    const struct {
        uint8_t rgb[3];
        uint8_t cmyk[4];
    } inks[] = {
        {{255, 255, 255}, {255, 255, 255, 255}},  // white: no ink at all
        {{0, 0, 0}, {255, 255, 255, 0}},          // black: black ink only
        {{255, 0, 0}, {255, 0, 0, 255}},          // red
        {{100, 50, 0}, {255, 128, 0, 100}},       // 50·255/100 = 127.5 rounds up
    };
    for (const auto &c : inks) {
        imageio::RgbToCmyk(c.rgb, cmyk);
        EXPECT_EQ(std::vector<int>(cmyk, cmyk + 4), std::vector<int>(c.cmyk, c.cmyk + 4))
            << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
    uint8_t lab[3];
    const struct {
        uint8_t rgb[3];
        uint8_t lab[3];
    } labs[] = {
        {{255, 255, 255}, {255, 128, 128}},
        {{0, 0, 0}, {0, 128, 128}},
        {{128, 128, 128}, {137, 128, 128}},  // L* 53.59
        {{255, 0, 0}, {138, 209, 198}},      // L* 54.29, a* 80.8, b* 69.9 (D50)
    };
    for (const auto &c : labs) {
        imageio::RgbToLab(c.rgb, lab);
        // A tolerance of 1 allows for rounding in the conversion.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 1) << int(c.rgb[0]) << " channel " << i;
    }
    EXPECT_EQ(imageio::RgbToGrey(255, 255, 255), 255);
    EXPECT_EQ(imageio::RgbToGrey(0, 255, 0), 150);  // 587·255/1000 = 149.7
}

// Properties over a grid of colours: grey and CMYK come back exactly; Lab
// comes back where its inverse rendering puts it and is stable from then on.
TEST(ModeConvertTest, RoundTrips)
{
    // Strides 3, 5 and 7 give 86 × 52 × 37 colours across the cube.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) {
                const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                uint8_t cmyk[4], back[3], lab[3], lab2[3];
                imageio::RgbToCmyk(rgb, cmyk);
                imageio::CmykToRgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3], back);
                // CMYK has to return the exact RGB; ASSERT stops at the first colour that does
                // not.
                ASSERT_TRUE(std::equal(rgb, rgb + 3, back)) << r << "," << g << "," << b;
                imageio::RgbToLab(rgb, lab);
                imageio::LabToRgb(lab[0], lab[1], lab[2], back);
                // Lab is not compared with the input RGB: converting the rendered RGB again has to
                // land within 1 of the first Lab.
                imageio::RgbToLab(back, lab2);
                for (int i = 0; i < 3; ++i) ASSERT_LE(std::abs(lab2[i] - lab[i]), 1) << r << "," << g << "," << b;
            }
    for (int v = 0; v < 256; ++v) ASSERT_EQ(imageio::RgbToGrey(uint8_t(v), uint8_t(v), uint8_t(v)), v);
}

Document Indexed()
{
    // The 1 asks for a plane beyond the index plane, which planes[1] fills below.
    Document d = Document::Make(kModeIndexedColor, 4, 2, 1);
    // red = i, green = 255 − i and blue = i / 2, so each converted plane can be read straight off
    // the indices.
    for (int i = 0; i < 256; ++i) {
        d.red[i] = uint8_t(i);
        d.green[i] = uint8_t(255 - i);
        d.blue[i] = uint8_t(i / 2);
    }
    d.planes[0] = {0, 10, 20, 30, 40, 50, 60, 255};
    d.planes[1] = {1, 2, 3, 4, 5, 6, 7, 8};  // an extra channel
    d.channelNames = {"Index", "Spot"};
    d.selection.assign(8, 200);
    return d;
}

// Only the colour planes change; extra channels, their names and the
// selection stay; the new colour planes take their mode's names.
TEST(ModeConvertTest, DocumentsKeepEverythingButTheirColour)
{
    const struct {
        int16_t mode;
        size_t colourPlanes;
        const char *firstName;
    } cases[] = {
        {kModeRGBColor, 3, "Red"},
        {kModeGrayScale, 1, "Gray"},
        {kModeCMYKColor, 4, "Cyan"},
        {kModeLabColor, 3, "Lightness"},
    };
    for (const auto &c : cases) {
        Document d = Indexed();
        std::string error;
        ASSERT_TRUE(ConvertMode(d, c.mode, error)) << error;
        EXPECT_EQ(d.mode, c.mode);
        ASSERT_EQ(d.planes.size(), c.colourPlanes + 1);
        // The extra channel has to come through unchanged, now after the new colour planes.
        EXPECT_EQ(d.planes.back(), Indexed().planes[1]);
        EXPECT_EQ(d.channelName(0), c.firstName);
        EXPECT_EQ(d.channelName(int(c.colourPlanes)), "Spot");
        EXPECT_EQ(d.selection, Indexed().selection);
        EXPECT_EQ(d.validate(), "");
    }
    Document d = Indexed();
    std::string error;
    ASSERT_TRUE(ConvertMode(d, kModeRGBColor, error));
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{0, 10, 20, 30, 40, 50, 60, 255}));
    // Green is 255 minus the index and blue half of it, so index 255 gives 0 and 127.
    EXPECT_EQ(d.planes[1], (std::vector<uint8_t>{255, 245, 235, 225, 215, 205, 195, 0}));
    EXPECT_EQ(d.planes[2], (std::vector<uint8_t>{0, 5, 10, 15, 20, 25, 30, 127}));
}

TEST(ModeConvertTest, WhatIsNotConverted)
{
    std::string error;
    Document hsl = Document::Make(kModeHSLColor, 2, 2);
    EXPECT_FALSE(ConvertMode(hsl, kModeRGBColor, error));
    EXPECT_NE(error.find("HSL"), std::string::npos);
    Document rgb = Document::Make(kModeRGBColor, 2, 2);
    // Conversion into indexed colour is refused and leaves the document untouched in mode and
    // plane count.
    EXPECT_FALSE(ConvertMode(rgb, kModeIndexedColor, error));
    EXPECT_EQ(rgb.mode, kModeRGBColor);
    EXPECT_EQ(rgb.planes.size(), 3u);

    Document bitmap = Document::Make(kModeBitmap, 3, 1);
    bitmap.planes[0] = {0, 255, 0};
    // FilterMode gives the mode a document is converted to for filtering: bitmap becomes grey with
    // its 0 and 255 samples kept, indexed becomes RGB, and CMYK stays as it is.
    ASSERT_TRUE(ConvertMode(bitmap, FilterMode(kModeBitmap), error));
    EXPECT_EQ(bitmap.mode, kModeGrayScale);
    EXPECT_EQ(bitmap.planes[0], (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(FilterMode(kModeIndexedColor), kModeRGBColor);
    EXPECT_EQ(FilterMode(kModeCMYKColor), kModeCMYKColor);
}

}  // namespace
