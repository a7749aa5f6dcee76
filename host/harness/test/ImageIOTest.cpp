// Reading hand-made netpbm files and the conversions of ImageIO, against
// values worked out by hand.
#include <cmath>

#include "harness/ImageIOCodecs.h"
#include "ImageIOTestSupport.h"

namespace lghost {
namespace {

using namespace iotest;

std::vector<uint8_t> Plane(const Document &d, size_t p)
{
    return p < d.planes.size() ? std::vector<uint8_t>(d.planes[p]) : std::vector<uint8_t>{};
}

uint8_t Rounded(double v) { return uint8_t(std::floor(v + 0.5)); }

Bytes Big16(std::initializer_list<unsigned> values)
{
    Bytes b;
    for (unsigned v : values) b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
    return b;
}

TEST(ImageIO, BlackIsOneInPbmButWhiteIsOneInPam)
{
    using V = std::vector<uint8_t>;
    Document plain = MustRead(ToBytes("P1\n3 1\n1 0 1\n"));
    EXPECT_EQ(plain.mode, kModeBitmap);
    EXPECT_EQ(Plane(plain, 0), (V{0, 255, 0}));

    // Plain PBM needs no space between bits; raw rows are padded to a byte.
    EXPECT_EQ(Plane(MustRead(ToBytes("P1\n3 2\n101\n010")), 0), (V{0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(Plane(MustRead(Concat("P4\n3 2\n", {0xA0, 0x5F})), 0), (V{0, 255, 0, 255, 0, 255}));

    Document pam = MustRead(Concat("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {1, 0, 1}));
    EXPECT_EQ(pam.mode, kModeBitmap);
    EXPECT_EQ(Plane(pam, 0), (V{255, 0, 255}));

    Document withAlpha = MustRead(
        Concat("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n", {1, 0, 0, 1}));
    EXPECT_EQ(withAlpha.mode, kModeBitmap);
    EXPECT_TRUE(withAlpha.hasTransparency);
    EXPECT_EQ(Plane(withAlpha, 0), (V{255, 0}));
    EXPECT_EQ(Plane(withAlpha, 1), (V{0, 255}));

    // Written the other way round too.
    Document doc = Document::Make(kModeBitmap, 3, 1, 0, 255);
    doc.planes[0][1] = 0;
    Bytes pbm = MustWrite(doc, ImageFormat::Pbm);
    EXPECT_EQ(pbm, Concat("P4\n3 1\n", {0x40}));
    EXPECT_EQ(PamRaster(MustWrite(doc, ImageFormat::Pam)), (Bytes{1, 0, 1}));
}

TEST(ImageIO, SamplesRescaleWithRounding)
{
    struct Case {
        const char *name;
        Bytes file;
        std::vector<unsigned> samples;
        double maxval;
    };
    const Case cases[] = {
        {"16-bit maxval 1000", Concat("P5\n6 1\n1000\n", Big16({0, 1, 2, 500, 999, 1000})),
         {0, 1, 2, 500, 999, 1000}, 1000},
        {"16-bit full range", Concat("P5\n6 1\n65535\n", Big16({0, 128, 129, 32767, 32768, 65535})),
         {0, 128, 129, 32767, 32768, 65535}, 65535},
        {"8-bit maxval 3", Concat("P5\n4 1\n3\n", {0, 1, 2, 3}), {0, 1, 2, 3}, 3},
        {"plain maxval 15", ToBytes("P2\n4 1\n15\n0 15 7 8\n"), {0, 15, 7, 8}, 15},
        {"plain maxval 300", ToBytes("P2 3 1 300 1 150 299"), {1, 150, 299}, 300},
        {"PAM maxval 200", Concat("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 200\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0, 101, 200}),
         {0, 101, 200}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document d = MustRead(c.file);
        ASSERT_EQ(d.mode, kModeGrayScale);
        ASSERT_EQ(d.planes.size(), 1u);
        ASSERT_EQ(d.planes[0].size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(d.planes[0][i], Rounded(c.samples[i] * 255.0 / c.maxval)) << "sample " << c.samples[i];
    }
    // RGB samples of 16 bits, each channel in its own plane.
    Document rgb = MustRead(Concat("P6\n1 1\n65535\n", Big16({65535, 32896, 257})));
    EXPECT_EQ(Plane(rgb, 0), std::vector<uint8_t>{255});
    EXPECT_EQ(Plane(rgb, 1), std::vector<uint8_t>{128});
    EXPECT_EQ(Plane(rgb, 2), std::vector<uint8_t>{1});
}

TEST(ImageIO, HeaderCommentsAndWhitespace)
{
    using V = std::vector<uint8_t>;
    // Comments and any whitespace between header numbers; one whitespace
    // character (or a comment through its newline) before the raster.
    EXPECT_EQ(Plane(MustRead(Concat("P5 # size follows\n#another\n 2\t1\r\n# maxval:\n255\n", {7, 9})), 0), (V{7, 9}));
    EXPECT_EQ(Plane(MustRead(Concat("P5\n2 1\n255#comment ends the header\n", {10, 32})), 0), (V{10, 32}));
    EXPECT_EQ(Plane(MustRead(Concat("P5\n2 1 255 ", {'\n', ' '})), 0), (V{'\n', ' '}));
    // netpbm lets comments sit in a plain raster as well.
    EXPECT_EQ(Plane(MustRead(ToBytes("P2\n2 1\n255\n# first\n3 # second\n 4")), 0), (V{3, 4}));
    // A second image after the first is left alone.
    EXPECT_EQ(Plane(MustRead(Concat("P5\n1 1\n255\n", {5, 'P', '5'})), 0), (V{5}));
    // PAM: blank lines, comments, indented lines, split tuple type.
    Document pam = MustRead(Concat("P7\n\n# made by hand\n  WIDTH 2\nHEIGHT\t1\nDEPTH 3\nMAXVAL 255\n"
                                   "TUPLTYPE RGB\nENDHDR\n",
                                   {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(pam.mode, kModeRGBColor);
    EXPECT_EQ(Plane(pam, 2), (V{3, 6}));
}

TEST(ImageIO, PamTupleTypesAndExtraChannels)
{
    using V = std::vector<uint8_t>;
    const std::string head = "P7\nWIDTH 2\nHEIGHT 1\nMAXVAL 255\n";

    // Without a tuple type the depth decides.
    Document guessed = MustRead(Concat(head + "DEPTH 4\nENDHDR\n", {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(guessed.mode, kModeRGBColor);
    EXPECT_TRUE(guessed.hasTransparency);

    // Extra samples after colour and alpha become extra channels.
    Document extras = MustRead(Concat(head + "DEPTH 6\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                      {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(extras.mode, kModeRGBColor);
    EXPECT_TRUE(extras.hasTransparency);
    EXPECT_EQ(extras.extraChannels(), 2);
    EXPECT_EQ(Plane(extras, 3), (V{4, 14}));
    EXPECT_EQ(Plane(extras, 5), (V{6, 16}));

    // A CMYK PAM holds ink amounts; the planes hold 255 for no ink. Alpha
    // and extra channels are not inverted.
    Document cmyk = MustRead(Concat(head + "DEPTH 5\nTUPLTYPE CMYK_ALPHA\nENDHDR\n",
                                    {255, 0, 10, 0, 200, 0, 255, 0, 245, 100}));
    EXPECT_EQ(cmyk.mode, kModeCMYKColor);
    EXPECT_TRUE(cmyk.hasTransparency);
    EXPECT_EQ(Plane(cmyk, 0), (V{0, 255}));
    EXPECT_EQ(Plane(cmyk, 2), (V{245, 255}));
    EXPECT_EQ(Plane(cmyk, 4), (V{200, 100}));
    EXPECT_EQ(PamRaster(MustWrite(cmyk, ImageFormat::Pam)), (Bytes{255, 0, 10, 0, 200, 0, 255, 0, 245, 100}));

    Document lab = MustRead(Concat(head + "DEPTH 3\nTUPLTYPE LAB\nENDHDR\n", {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lab.mode, kModeLabColor);
    EXPECT_EQ(Plane(lab, 1), (V{2, 5}));

    // Index values are kept as they are, whatever the maxval.
    Document indexed = MustRead(Concat("P7\nWIDTH 2\nHEIGHT 1\nMAXVAL 15\nDEPTH 1\nTUPLTYPE INDEXED\nENDHDR\n", {3, 15}));
    EXPECT_EQ(indexed.mode, kModeIndexedColor);
    EXPECT_EQ(Plane(indexed, 0), (V{3, 15}));

    // What this writer puts in a PAM header.
    Document doc = PatternDocument(kModeLabColor, 2, 1, true, true, 1);
    Bytes pam = MustWrite(doc, ImageFormat::Pam);
    std::string header(pam.begin(), pam.end() - ptrdiff_t(PamRaster(pam).size()));
    EXPECT_EQ(header, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 6\nMAXVAL 255\nTUPLTYPE LAB_ALPHA\nENDHDR\n");
}

TEST(ImageIO, CmykToRgbIsInkTimesBlack)
{
    uint8_t rgb[3];
    imageio::CmykToRgb(255, 128, 0, 200, rgb);  // 255 = no ink
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 100);  // 128 * 200 / 255 = 100.4
    EXPECT_EQ(rgb[2], 0);
    imageio::CmykToRgb(255, 255, 255, 255, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    imageio::CmykToRgb(255, 255, 255, 0, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
}

TEST(ImageIO, LabIsD50AdaptedToSrgb)
{
    uint8_t rgb[3];
    // D50 Lab of the sRGB primaries and yellow, quantised to the planes'
    // encoding, and the sRGB they give, worked out apart by inverting the
    // sRGB-to-XYZ and Bradford D65-to-D50 matrices (the quantisation moves
    // green off zero red).
    const struct {
        uint8_t l, a, b;
        int r, g, bl;
    } colours[] = {
        {138, 209, 198, 255, 0, 0},   // L* 54.29 a* 80.81 b* 69.89
        {224, 49, 209, 10, 255, 0},   // L* 87.82 a* -79.29 b* 80.99
        {75, 196, 16, 0, 1, 254},     // L* 29.57 a* 68.30 b* -112.03
        {249, 112, 221, 255, 255, 6}, // L* 97.61 a* -15.75 b* 93.39
        {127, 128, 128, 118, 118, 118},
    };
    for (const auto &c : colours) {
        imageio::LabToRgb(c.l, c.a, c.b, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1) << int(c.l);
        EXPECT_NEAR(rgb[1], c.g, 1) << int(c.l);
        EXPECT_NEAR(rgb[2], c.bl, 1) << int(c.l);
    }
    // Neutral stays neutral; L* 50.2 is sRGB 119.4.
    imageio::LabToRgb(128, 128, 128, rgb);
    EXPECT_EQ(rgb[0], 119);
    EXPECT_EQ(rgb[1], 119);
    EXPECT_EQ(rgb[2], 119);
    for (int l = 0; l < 256; l += 5) {
        imageio::LabToRgb(uint8_t(l), 128, 128, rgb);
        EXPECT_LE(std::abs(rgb[0] - rgb[2]), 1) << l;
        EXPECT_LE(std::abs(rgb[0] - rgb[1]), 1) << l;
    }
    imageio::LabToRgb(255, 128, 128, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    imageio::LabToRgb(0, 128, 128, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
}

TEST(ImageIO, ResolutionUnits)
{
    using imageio::FixedPpiToPixelsPerMetre;
    using imageio::PixelsPerMetreToFixedPpi;
    EXPECT_EQ(PixelsPerMetreToFixedPpi(11811), 300 << 16);  // 299.9994 ppi: a whole 300
    EXPECT_EQ(PixelsPerMetreToFixedPpi(2835), 72 << 16);
    EXPECT_EQ(PixelsPerMetreToFixedPpi(2834), 72 << 16);    // ImageMagick truncates 2834.6
    EXPECT_EQ(PixelsPerMetreToFixedPpi(2854), 4750809);    // 72.4916 ppi
    EXPECT_EQ(PixelsPerMetreToFixedPpi(0), 0);
    EXPECT_EQ(PixelsPerMetreToFixedPpi(0xFFFFFFFFu), 0);   // beyond what Fixed holds
    EXPECT_EQ(FixedPpiToPixelsPerMetre(300 << 16), 11811u);
    EXPECT_EQ(FixedPpiToPixelsPerMetre(72 << 16), 2835u);
    EXPECT_EQ(FixedPpiToPixelsPerMetre(0), 0u);
    EXPECT_EQ(FixedPpiToPixelsPerMetre(-5), 0u);
    for (int ppi = 1; ppi <= 32767; ppi += 7)
        EXPECT_EQ(PixelsPerMetreToFixedPpi(FixedPpiToPixelsPerMetre(ppi << 16)), ppi << 16) << ppi;
}

// Indexed and grey rows become RGB through packed four-byte stores; the
// row's last pixel is stored apart, so the byte after the row stays put.
TEST(ImageIO, IndexedAndGreyRowsRenderToRgbWithinTheRow)
{
    for (int16_t mode : {kModeIndexedColor, kModeGrayScale})
        for (int32_t w : {1, 2, 3, 17, 64}) {
            Document d = Document::Make(mode, w, 2);
            for (int i = 0; i < 256; ++i) {
                d.red[size_t(i)] = uint8_t(i * 7);
                d.green[size_t(i)] = uint8_t(255 - i);
                d.blue[size_t(i)] = uint8_t(i ^ 0x5A);
            }
            d.paletteSize = 256;
            for (int32_t x = 0; x < w; ++x) d.planes[0][size_t(w + x)] = uint8_t(x * 37 + 11);
            std::vector<uint8_t> row(size_t(w) * 3 + 1, 0xEE);
            imageio::RenderRgbRow(d, 1, row.data());
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = uint8_t(x * 37 + 11);
                const uint8_t want[3] = {mode == kModeGrayScale ? v : uint8_t(v * 7),
                                         mode == kModeGrayScale ? v : uint8_t(255 - v),
                                         mode == kModeGrayScale ? v : uint8_t(v ^ 0x5A)};
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(row[size_t(x) * 3 + size_t(k)], want[k]) << "mode " << mode << " width " << w << " x " << x;
            }
            EXPECT_EQ(row.back(), 0xEE) << "mode " << mode << " width " << w;
        }
}

TEST(ImageIO, ReadFailureLeavesDocumentAlone)
{
    Document doc = PatternDocument(kModeRGBColor, 3, 3);
    Document before = doc;
    std::string error;
    Bytes bad = ToBytes("P5\n3 3\n255\n\x01\x02");
    EXPECT_FALSE(ReadImageFromMemory(bad.data(), bad.size(), doc, error));
    EXPECT_EQ(doc.planes, before.planes);
    EXPECT_EQ(doc.mode, before.mode);
}

}  // namespace
}  // namespace lghost
