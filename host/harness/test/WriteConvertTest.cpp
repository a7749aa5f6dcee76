// Fitting documents to writers: each (mode, writer) pair is either
// converted as stated (exactly where nothing is lost, else to a palette
// of at most N entries) or refused naming the option that would make it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "harness/ColorReduce.h"
#include "harness/ImageIOCodecs.h"
#include "harness/WriteConvert.h"

namespace lghost {
namespace {

// The modes each writer accepts, as FitDocumentToWriter receives them: GIF takes no RGB, so an RGB
// document must become indexed for it, while SGI takes neither bitmaps nor palettes and PCX takes
// all four listed modes.
const std::vector<int16_t> kGif{kModeBitmap, kModeGrayScale, kModeIndexedColor};
const std::vector<int16_t> kSgi{kModeGrayScale, kModeRGBColor};
const std::vector<int16_t> kPcx{kModeBitmap, kModeGrayScale, kModeIndexedColor, kModeRGBColor};

// A w x h document whose every pixel is colour(x, y).
template <class F>
Document RgbDoc(int w, int h, F colour)
{
    // Planes 0 to 2 hold red, green and blue, row after row, so pixel (x, y) sits at y * w + x in
    // each plane.
    Document d = Document::Make(kModeRGBColor, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            for (int p = 0; p < 3; ++p) d.planes[size_t(p)][size_t(y) * size_t(w) + size_t(x)] = c[size_t(p)];
        }
    return d;
}

// Renders the whole row y to interleaved RGB and picks x's three bytes, so documents of different
// modes (indexed, grey, bitmap, RGB) can be compared by the colour they show.
std::array<uint8_t, 3> Pixel(const Document &d, int x, int y)
{
    std::vector<uint8_t> row(size_t(d.width) * 3);
    imageio::RenderRgbRow(d, y, row.data());
    return {row[size_t(x) * 3], row[size_t(x) * 3 + 1], row[size_t(x) * 3 + 2]};
}

// Every pixel's colour, interleaved.
std::vector<uint8_t> Rgb(const Document &d)
{
    // Rows follow one another, three bytes per pixel, width * 3 bytes per row.
    std::vector<uint8_t> out(d.planeBytes() * 3);
    for (int y = 0; y < d.height; ++y) imageio::RenderRgbRow(d, y, out.data() + size_t(y) * size_t(d.width) * 3);
    return out;
}

bool SameColours(const Document &a, const Document &b)
{
    // Documents of different sizes never match; otherwise every pixel is compared after rendering,
    // not the stored planes, so a mode change that keeps colours passes.
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
    return true;
}

// Eight colours in blocks, then a smooth field of thousands.
Document FewColours()
{
    return RgbDoc(37, 23, [](int x, int y) {
        // k picks one of eight colours in 5 x 4 blocks; bit 0 chooses red 200 or 10, bit 1 green
        // 180 or 40, bit 2 blue 90 or 250, e.g. x = 12, y = 9 gives k = (2 + 2) % 8 = 4, colour
        // (10, 40, 90).
        const int k = (x / 5 + y / 4) % 8;
        return std::array<uint8_t, 3>{uint8_t(k & 1 ? 200 : 10), uint8_t(k & 2 ? 180 : 40), uint8_t(k & 4 ? 90 : 250)};
    });
}
Document ManyColours()
{
    return RgbDoc(96, 64, [](int x, int y) {
        // Red runs 0 to 255 across the 96 columns, green 0 to 255 down the 64 rows, and blue
        // wraps, e.g. (95, 63) gives (255, 255, 600 & 255 = 88).
        return std::array<uint8_t, 3>{uint8_t(x * 255 / 95), uint8_t(y * 255 / 63), uint8_t((x * 3 + y * 5) & 255)};
    });
}

TEST(WriteConvertTest, LosslessConversionsAreExact)
{
    struct Case {
        const char *name;
        Document doc;
        std::vector<int16_t> writer;
        int16_t expected;
    };
    // A four-entry palette with pixels cycling through indices 0 to 3, so every entry is in use.
    Document indexed = Document::Make(kModeIndexedColor, 9, 7);
    indexed.paletteSize = 4;
    const uint8_t pal[4][3] = {{255, 0, 0}, {0, 128, 0}, {3, 4, 5}, {250, 250, 250}};
    for (int i = 0; i < 4; ++i) indexed.red[size_t(i)] = pal[i][0], indexed.green[size_t(i)] = pal[i][1], indexed.blue[size_t(i)] = pal[i][2];
    for (size_t i = 0; i < indexed.planeBytes(); ++i) indexed.planes[0][i] = uint8_t(i % 4);
    Document bitmap = Document::Make(kModeBitmap, 10, 3);
    // Every third pixel black, the rest white.
    for (size_t i = 0; i < bitmap.planeBytes(); ++i) bitmap.planes[0][i] = i % 3 ? 255 : 0;
    const Case cases[] = {
        {"indexed to a writer without palettes: RGB", indexed, kSgi, kModeRGBColor},
        {"bitmap to a writer without bitmaps: grey", bitmap, kSgi, kModeGrayScale},
        {"few colours to a palette writer: indexed, every colour kept", FewColours(), kGif, kModeIndexedColor},
        {"grey to GIF: as it is", Document::Make(kModeGrayScale, 4, 4, 0, 77), kGif, kModeGrayScale},
        {"RGB to PCX: as it is", ManyColours(), kPcx, kModeRGBColor},
        {"anything to the host's writers: as it is", indexed, {}, kModeIndexedColor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document d = c.doc;
        FitReport report;
        std::string error;
        // A default WriteConversion forces no mode, so only the writer's list decides what
        // happens.
        ASSERT_TRUE(FitDocumentToWriter(d, c.writer, "W", WriteConversion{}, report, error)) << error;
        EXPECT_EQ(d.mode, c.expected);
        EXPECT_TRUE(SameColours(d, c.doc));
        EXPECT_TRUE(report.told.empty()) << "nothing was lost, so nothing is said without -v";
        EXPECT_EQ(d.validate(), "");
    }
}

TEST(WriteConvertTest, ReductionKeepsAtMostNColoursWithASmallError)
{
    // Each palette size is tried with error diffusion and with plain nearest mapping.
    for (int colours : {256, 64, 16, 2}) {
        for (bool diffusion : {true, false}) {
            SCOPED_TRACE(std::to_string(colours) + (diffusion ? " diffused" : " nearest"));
            const Document src = ManyColours();
            Document d = src;
            WriteConversion conv;
            conv.reduce.colors = colours;
            conv.reduce.diffusion = diffusion;
            FitReport report;
            std::string error;
            ASSERT_TRUE(FitDocumentToWriter(d, kGif, "GIF", conv, report, error)) << error;
            ASSERT_EQ(d.mode, kModeIndexedColor);
            EXPECT_LE(d.paletteSize, colours);
            // The indices actually used must fit both the requested count and the palette that was
            // built.
            std::set<uint8_t> used(d.planes[0].begin(), d.planes[0].end());
            EXPECT_LE(int(used.size()), colours);
            EXPECT_LT(*used.rbegin(), d.paletteSize);
            ASSERT_EQ(report.told.size(), 1u);
            EXPECT_NE(report.told[0].find("colours reduced to " + std::to_string(d.paletteSize)), std::string::npos)
                << report.told[0];
            // Against the palette made: each pixel mapped on its own is
            // near the exhaustive nearest entry (the map works on bins of 8
            // levels); diffused, the colour of every 4 x 4 block is kept
            // at least as well as by mapping alone.
            double mapped = 0, nearest = 0;
            const std::vector<uint8_t> s3 = Rgb(src), d3 = Rgb(d);
            // Reads channel p of pixel (x, y) from an interleaved buffer of the source's width.
            auto at = [&](const std::vector<uint8_t> &v, int x, int y, int p) { return int(v[(size_t(y) * size_t(src.width) + size_t(x)) * 3 + size_t(p)]); };
            // Sums each channel over every whole 4 x 4 block and adds the difference of the two
            // block means; on 96 x 64 that is 24 x 16 blocks, none left over.
            auto blockError = [&](const std::vector<uint8_t> &img) {
                double e = 0;
                for (int by = 0; by + 4 <= src.height; by += 4)
                    for (int bx = 0; bx + 4 <= src.width; bx += 4)
                        for (int p = 0; p < 3; ++p) {
                            int a = 0, b = 0;
                            for (int y = by; y < by + 4; ++y)
                                for (int x = bx; x < bx + 4; ++x)
                                    a += at(s3, x, y, p), b += at(img, x, y, p);
                            e += std::abs(a - b) / 16.0;
                        }
                return e;
            };
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x) {
                    const int a[3] = {at(s3, x, y, 0), at(s3, x, y, 1), at(s3, x, y, 2)};
                    // best tracks the smallest squared distance over every palette entry, while
                    // bestSum keeps that entry's summed absolute difference so nearest is in the
                    // same units as mapped.
                    int best = 1 << 30, bestSum = 0;
                    for (int i = 0; i < d.paletteSize; ++i) {
                        const int dr = a[0] - d.red[size_t(i)], dg = a[1] - d.green[size_t(i)], db = a[2] - d.blue[size_t(i)];
                        if (dr * dr + dg * dg + db * db < best)
                            best = dr * dr + dg * dg + db * db, bestSum = std::abs(dr) + std::abs(dg) + std::abs(db);
                    }
                    nearest += bestSum;
                    for (int p = 0; p < 3; ++p) mapped += std::abs(a[p] - at(d3, x, y, p));
                }
            const double pixels = 3.0 * src.width * src.height;
            if (!diffusion) {
                // Without diffusion the mean per-channel error may exceed the exhaustive nearest
                // choice by less than 3 levels.
                EXPECT_LT(mapped / pixels, nearest / pixels + 3);
            } else {
                // The same reduction without diffusion gives the baseline; the diffused block
                // error may be at most 5% above it.
                Document alone = src;
                WriteConversion plain = conv;
                plain.reduce.diffusion = false;
                FitReport r2;
                ASSERT_TRUE(FitDocumentToWriter(alone, kGif, "GIF", plain, r2, error));
                EXPECT_LE(blockError(d3), blockError(Rgb(alone)) * 1.05);
            }
        }
    }
}

TEST(WriteConvertTest, TransparencyBecomesOneEntry)
{
    Document d = ManyColours();
    Plane alpha(d.planeBytes());
    // Alpha follows i % 7: 0 gives 0, 1 gives 127, 2 gives 128 and the other four give 255, so
    // both sides of the 128 threshold appear.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i % 7 == 0 ? 0 : i % 7 == 1 ? 127 : i % 7 == 2 ? 128 : 255);
    // The alpha plane goes after the three colour planes, as plane 3.
    d.planes.insert(d.planes.begin() + 3, alpha);
    d.hasTransparency = true;
    WriteConversion conv;
    conv.reduce.colors = 32;
    ReduceReport r;
    std::string error;
    // Called directly rather than through FitDocumentToWriter, so the transparent index can be
    // read from the reduction's own report.
    ASSERT_TRUE(ReduceToIndexed(d, conv.reduce, r, error)) << error;
    ASSERT_GE(r.transparentIndex, 0);
    EXPECT_EQ(d.transparentIndex, r.transparentIndex);
    EXPECT_LE(r.colors, 32);
    EXPECT_FALSE(d.hasTransparency);
    EXPECT_EQ(d.planes.size(), 1u);
    // A pixel uses the transparent index exactly when its alpha is below 128: 127 is transparent,
    // 128 opaque, and no opaque pixel may share that index.
    for (size_t i = 0; i < alpha.size(); ++i)
        ASSERT_EQ(d.planes[0][i] == r.transparentIndex, alpha[i] < 128) << "pixel " << i;
}

TEST(WriteConvertTest, WhatCannotBeFittedIsRefusedNamingTheOption)
{
    struct Case {
        const char *name;
        int16_t mode;
        std::vector<int16_t> writer;
        WriteConversion conv;
        const char *message;
    };
    WriteConversion tooFew;
    tooFew.mode = kModeIndexedColor;
    // One colour is below the accepted range of 2 to 256, so the reduction is refused.
    tooFew.reduce.colors = 1;
    WriteConversion toCmyk;
    toCmyk.mode = kModeCMYKColor;
    const Case cases[] = {
        {"CMYK to GIF", kModeCMYKColor, kGif, {}, "GIF writes bitmap, greyscale and indexed images, not CMYK ones; '--mode rgb' converts it first"},
        {"Lab to SGI", kModeLabColor, kSgi, {}, "not Lab ones; '--mode rgb' converts it first"},
        {"a palette of one colour", kModeRGBColor, kPcx, tooFew, "2 to 256 colours"},
        {"--mode cmyk for SGI", kModeRGBColor, kSgi, toCmyk, "not CMYK ones"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every plane is filled with 100; each refused case must leave it as it was.
        Document d = Document::Make(c.mode, 5, 4, 0, 100);
        const Document before = d;
        FitReport report;
        std::string error;
        // The writer is named "GIF" in every case, which is why the SGI cases check only the end
        // of the message.
        EXPECT_FALSE(FitDocumentToWriter(d, c.writer, "GIF", c.conv, report, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refusal changes neither the mode nor any plane.
        EXPECT_EQ(d.mode, before.mode);
        EXPECT_TRUE(d.planes == before.planes);
    }
}

}  // namespace
}  // namespace lghost
