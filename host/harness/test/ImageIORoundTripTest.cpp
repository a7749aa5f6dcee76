// Documents written by ImageIO and read back by it: what each format keeps,
// what it converts and what it refuses.
#include "harness/ImageIOCodecs.h"
#include "ImageIOTestSupport.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

#include <unistd.h>

namespace lghost {
namespace {

using namespace iotest;

// 37 pixels make a 1-bit row of 5 bytes, since 37 = 4 × 8 + 5, so the last byte of each of the 23
// rows holds only 5 pixels.
constexpr int32_t kW = 37, kH = 23;  // odd width: partial bytes in 1-bit rows

// One row of the lossless table: the first five fields are passed straight to PatternDocument, and
// the written file is read back and checked against `keptPlanes`.
struct LosslessCase {
    const char *name;
    int16_t mode;
    bool transparency, layerMask;
    int extras;
    ImageFormat format;
    // Planes past this count are dropped by the format. For example, PngRgbDropsMaskAndExtras
    // builds RGB, alpha, a mask and 2 extras, but only the 4 planes up to alpha come back.
    size_t keptPlanes;  // planes read back identical, from the first
};

// googletest calls this to print a parameter in failure messages, so a failing case shows its name
// rather than the struct's raw bytes.
void PrintTo(const LosslessCase &c, std::ostream *os) { *os << c.name; }

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, KeepsPlanesModeAndTransparency)
{
    const LosslessCase &c = GetParam();
    // The document goes to memory in `c.format` and is parsed back from those bytes, so no file is
    // involved.
    Document in = PatternDocument(c.mode, kW, kH, c.transparency, c.layerMask, c.extras);
    Document out = MustRead(MustWrite(in, c.format));
    ASSERT_EQ(out.mode, in.mode);
    ASSERT_EQ(out.width, kW);
    ASSERT_EQ(out.height, kH);
    // Comparing the plane count catches a format that keeps more planes than the table says, as
    // well as one that keeps fewer.
    ASSERT_EQ(out.planes.size(), c.keptPlanes);
    EXPECT_EQ(out.hasTransparency, c.transparency);
    EXPECT_FALSE(out.hasLayerMask);  // a mask comes back as an extra channel
    // Only the first `keptPlanes` planes are compared, and each one pairs with the plane of the
    // same index, so every kept plane must keep its position.
    for (size_t p = 0; p < c.keptPlanes; ++p) EXPECT_EQ(Differences(in, out, p, p), 0u) << "plane " << p;
}

// Plane counts are colour planes, plus one each for alpha and mask, plus the extras. For example,
// PamGreyAlphaMaskExtras is 1 + 1 + 1 + 2 = 5 and PamRgbMaskExtras is 3 + 1 + 3 = 7. PNG and the
// older netpbm formats keep only colour and alpha.
const LosslessCase kLosslessCases[] = {
    {"PngBitmap", kModeBitmap, false, false, 0, ImageFormat::Png, 1},
    {"PngGrey", kModeGrayScale, false, false, 0, ImageFormat::Png, 1},
    {"PngGreyAlpha", kModeGrayScale, true, false, 0, ImageFormat::Png, 2},
    {"PngRgb", kModeRGBColor, false, false, 0, ImageFormat::Png, 3},
    {"PngRgbAlpha", kModeRGBColor, true, false, 0, ImageFormat::Png, 4},
    {"PngRgbDropsMaskAndExtras", kModeRGBColor, true, true, 2, ImageFormat::Png, 4},
    {"PngIndexed", kModeIndexedColor, false, false, 0, ImageFormat::Png, 1},
    {"PbmBitmap", kModeBitmap, false, false, 0, ImageFormat::Pbm, 1},
    {"PgmGrey", kModeGrayScale, false, false, 0, ImageFormat::Pgm, 1},
    {"PgmGreyDropsExtras", kModeGrayScale, false, false, 1, ImageFormat::Pgm, 1},
    {"PpmRgb", kModeRGBColor, false, false, 0, ImageFormat::Ppm, 3},
    {"PnmBitmapIsPbm", kModeBitmap, false, false, 0, ImageFormat::Pnm, 1},
    {"PnmGreyIsPgm", kModeGrayScale, false, false, 0, ImageFormat::Pnm, 1},
    {"PnmRgbIsPpm", kModeRGBColor, false, false, 0, ImageFormat::Pnm, 3},
    {"PamBitmap", kModeBitmap, false, false, 0, ImageFormat::Pam, 1},
    {"PamBitmapAlphaExtra", kModeBitmap, true, false, 1, ImageFormat::Pam, 3},
    {"PamGrey", kModeGrayScale, false, false, 0, ImageFormat::Pam, 1},
    {"PamGreyAlphaMaskExtras", kModeGrayScale, true, true, 2, ImageFormat::Pam, 5},
    {"PamIndexed", kModeIndexedColor, false, false, 0, ImageFormat::Pam, 1},
    {"PamRgb", kModeRGBColor, false, false, 0, ImageFormat::Pam, 3},
    {"PamRgbAlpha", kModeRGBColor, true, false, 0, ImageFormat::Pam, 4},
    {"PamRgbMaskExtras", kModeRGBColor, false, true, 3, ImageFormat::Pam, 7},
    {"PamCmyk", kModeCMYKColor, false, false, 0, ImageFormat::Pam, 4},
    {"PamCmykAlphaExtra", kModeCMYKColor, true, false, 1, ImageFormat::Pam, 6},
    {"PamLab", kModeLabColor, false, false, 0, ImageFormat::Pam, 3},
    {"PamLabAlpha", kModeLabColor, true, false, 0, ImageFormat::Pam, 4},
    {"PamHsl", kModeHSLColor, false, false, 0, ImageFormat::Pam, 3},
    {"PamHsb", kModeHSBColor, true, false, 0, ImageFormat::Pam, 4},
    {"PamDuotone", kModeDuotone, false, false, 0, ImageFormat::Pam, 1},
    {"PamMultichannel", kModeMultichannel, false, false, 3, ImageFormat::Pam, 4},
};

// The lambda names each generated test after its case. googletest needs those names to be unique
// and made only of letters, digits and underscores, so a new case's name must follow the same
// rule.
INSTANTIATE_TEST_SUITE_P(ImageIO, LosslessRoundTrip, ::testing::ValuesIn(kLosslessCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ImageIORoundTrip, PngKeepsPaletteAndResolution)
{
    Document in = PatternDocument(kModeIndexedColor, kW, kH);
    // Resolution is fixed point with 16 fractional bits, so 300 << 16 stands for exactly 300 ppi.
    // The two axes differ so that a swap between them would show.
    in.horizontalRes = 300 << 16;
    in.verticalRes = 150 << 16;
    Document out = MustRead(MustWrite(in, ImageFormat::Png));
    // Only the 7 entries of the pattern's palette are expected to come back, not a full 256-entry
    // table.
    ASSERT_EQ(out.paletteSize, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(out.red[i], in.red[i]);
        EXPECT_EQ(out.green[i], in.green[i]);
        EXPECT_EQ(out.blue[i], in.blue[i]);
    }
    EXPECT_EQ(out.horizontalRes, 300 << 16);
    EXPECT_EQ(out.verticalRes, 150 << 16);
}

TEST(ImageIORoundTrip, PngPaletteCoversIndicesBeyondPaletteSize)
{
    // An index past paletteSize must still have an entry, or the file is invalid.
    Document in = PatternDocument(kModeIndexedColor, kW, kH);
    // Sample 5 points at index 200, far beyond the 7-entry palette, and is given a colour of its
    // own.
    in.planes[0][5] = 200;
    in.red[200] = 12, in.green[200] = 34, in.blue[200] = 56;
    Document out = MustRead(MustWrite(in, ImageFormat::Png));
    EXPECT_EQ(Differences(in, out, 0, 0), 0u);
    // The palette read back grows to 201 entries: the highest index used, plus one.
    EXPECT_EQ(out.paletteSize, 201);
    EXPECT_EQ(out.green[200], 34);
}

TEST(ImageIORoundTrip, PamIndexedReadsWithGreyRamp)
{
    // PAM has no palette, so an indexed document comes back with a 256-entry grey ramp in which
    // entry i is (i, i, i).
    Document out = MustRead(MustWrite(PatternDocument(kModeIndexedColor, kW, kH), ImageFormat::Pam));
    ASSERT_EQ(out.paletteSize, 256);
    EXPECT_EQ(out.red[1], 1);
    EXPECT_EQ(out.blue[200], 200);
}

// Documents that a format holds only through conversion, and what they
// read back as.
TEST(ImageIORoundTrip, ConvertedToGreyOrRgb)
{
    using imageio::CmykToRgb;
    using imageio::LabToRgb;
    // `readMode` is the mode the converted file reads back as. It also decides which expected
    // channels are compared.
    struct Case {
        const char *name;
        Document in;
        ImageFormat format;
        int16_t readMode;
    };
    const Case cases[] = {
        {"CMYK as PNG", PatternDocument(kModeCMYKColor, kW, kH, true), ImageFormat::Png, kModeRGBColor},
        {"Lab as PPM", PatternDocument(kModeLabColor, kW, kH), ImageFormat::Ppm, kModeRGBColor},
        {"indexed as PPM", PatternDocument(kModeIndexedColor, kW, kH), ImageFormat::Ppm, kModeRGBColor},
        {"indexed as PNM", PatternDocument(kModeIndexedColor, kW, kH), ImageFormat::Pnm, kModeRGBColor},
        {"indexed with transparency as PNG", PatternDocument(kModeIndexedColor, kW, kH, true), ImageFormat::Png,
         kModeRGBColor},
        {"grey as PPM", PatternDocument(kModeGrayScale, kW, kH), ImageFormat::Ppm, kModeRGBColor},
        {"bitmap as PGM", PatternDocument(kModeBitmap, kW, kH), ImageFormat::Pgm, kModeGrayScale},
        {"bitmap with transparency as PNG", PatternDocument(kModeBitmap, kW, kH, true), ImageFormat::Png,
         kModeGrayScale},
        {"indexed as PGM", PatternDocument(kModeIndexedColor, kW, kH), ImageFormat::Pgm, kModeGrayScale},
        {"duotone as PNG", PatternDocument(kModeDuotone, kW, kH), ImageFormat::Png, kModeGrayScale},
        {"multichannel as PNM", PatternDocument(kModeMultichannel, kW, kH, false, false, 2), ImageFormat::Pnm,
         kModeGrayScale},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document out = MustRead(MustWrite(c.in, c.format));
        ASSERT_EQ(out.mode, c.readMode);
        const Document &in = c.in;
        // Each expected pixel is worked out from the input's planes and palette with the same
        // conversion functions the writer is expected to use.
        for (size_t i = 0; i < in.planeBytes(); ++i) {
            uint8_t expect[3];
            // P(p) is sample i of input plane p, so each case below reads the pixel in its own
            // plane layout.
            const auto P = [&](size_t p) { return in.planes[p][i]; };
            switch (in.mode) {
            case kModeCMYKColor: CmykToRgb(P(0), P(1), P(2), P(3), expect); break;
            case kModeLabColor: LabToRgb(P(0), P(1), P(2), expect); break;
            case kModeIndexedColor:
                if (c.readMode == kModeGrayScale)
                    expect[0] = P(0);  // the index itself
                else
                    expect[0] = in.red[P(0)], expect[1] = in.green[P(0)], expect[2] = in.blue[P(0)];
                break;
            // Grey, bitmap, duotone and multichannel all land here. Plane 0 is copied to all three
            // channels, so grey written as PPM has R = G = B, and a multichannel document keeps
            // only its first plane.
            default: expect[0] = expect[1] = expect[2] = P(0); break;
            }
            // Only ColorPlanesForMode(readMode) channels are checked: 1 for grey and 3 for RGB.
            // For grey, expect[1] and expect[2] are never read.
            for (int k = 0; k < ColorPlanesForMode(c.readMode); ++k)
                ASSERT_EQ(out.planes[size_t(k)][i], expect[k]) << "sample " << i << " channel " << k;
        }
        ASSERT_EQ(out.hasTransparency, in.hasTransparency);
        if (in.hasTransparency) {
            // Alpha follows the colour planes in each document, so its index can differ between
            // input and output. CMYK input has alpha at plane 4, while the RGB it reads back as
            // has it at 3.
            EXPECT_EQ(Differences(in, out, size_t(in.colorPlanes()), size_t(out.colorPlanes())), 0u);
        }
    }
}

TEST(ImageIORoundTrip, RefusesWhatAFormatCannotHold)
{
    // Each case pairs a mode with a format that refuses it, and a piece of the error text that
    // must appear.
    struct Case {
        int16_t mode;
        ImageFormat format;
        const char *message;
    };
    const Case cases[] = {
        {kModeRGBColor, ImageFormat::Pbm, "a PBM file cannot hold a RGB document"},
        {kModeGrayScale, ImageFormat::Pbm, "a PBM file cannot hold a greyscale document"},
        {kModeCMYKColor, ImageFormat::Pgm, "a PGM file cannot hold a CMYK document"},
        {kModeHSLColor, ImageFormat::Png, "HSL documents cannot be saved as PNG"},
        {kModeHSBColor, ImageFormat::Ppm, "save it as .pam"},
        {kModeHSLColor, ImageFormat::Pnm, "a PNM file cannot hold a HSL document"},
    };
    for (const Case &c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(WriteImageToMemory(PatternDocument(c.mode, 4, 4), c.format, out, error));
        // Messages are matched as substrings, so wording around the quoted part may change. For
        // HSB as PPM only the advice to use .pam is checked.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    Document broken = PatternDocument(kModeRGBColor, 4, 4);
    // Removing the last plane leaves an RGB document with 2 of its 3 colour planes, which the
    // writer must refuse.
    broken.planes.pop_back();
    Bytes out;
    std::string error;
    EXPECT_FALSE(WriteImageToMemory(broken, ImageFormat::Png, out, error));
    EXPECT_NE(error.find("fewer planes"), std::string::npos) << error;
}

TEST(ImageIORoundTrip, FilesByExtension)
{
    ScratchDir dir;
    Document rgb = PatternDocument(kModeRGBColor, kW, kH);
    const struct {
        const char *name;
        const char *magic;
    } files[] = {{"a.PNG", "\x89PNG"}, {"b.ppm", "P6"}, {"c.pnm", "P6"}, {"d.pam", "P7"}};
    for (const auto &f : files) {
        std::string error;
        ASSERT_TRUE(WriteImage(rgb, dir / f.name, error)) << error;
        Bytes bytes = ReadFileBytes(dir / f.name);
        ASSERT_GE(bytes.size(), 2u);
        // Only the first strlen(magic) bytes of the file are compared with the expected signature.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::strlen(f.magic))), f.magic)
            << f.name;
        Document back = MustReadFile(dir / f.name);
        // This compares only plane 2, the blue plane, of the file that was read back.
        EXPECT_EQ(Differences(rgb, back, 2, 2), 0u) << f.name;
    }
    // An explicit format wins over the name; reading ignores the name.
    std::string error;
    ASSERT_TRUE(WriteImage(rgb, dir / "really-a-pam.png", error, ImageFormat::Pam)) << error;
    // Three planes show the file was read as RGB PAM content, despite its .png name.
    EXPECT_EQ(MustReadFile(dir / "really-a-pam.png").planes.size(), 3u);

    // An extension the writer does not know makes the write fail. It does not fall back to some
    // default format.
    EXPECT_FALSE(WriteImage(rgb, dir / "picture.tiff", error));
    EXPECT_NE(error.find("cannot tell the file format from the name"), std::string::npos) << error;
    EXPECT_FALSE(WriteImage(rgb, dir / "no-such-folder/x.png", error));
    // Opening the file fails in a folder that does not exist, and the system's error text ends up
    // in the message.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(ImageIORoundTrip, FormatFromName)
{
    // Only the extension after the last dot of the final path part counts, in any case. A dot in a
    // folder name is ignored.
    EXPECT_EQ(FormatFromName("x.png"), ImageFormat::Png);
    EXPECT_EQ(FormatFromName("dir.v2/X.PbM"), ImageFormat::Pbm);
    EXPECT_EQ(FormatFromName("x.pgm"), ImageFormat::Pgm);
    EXPECT_EQ(FormatFromName("x.ppm"), ImageFormat::Ppm);
    EXPECT_EQ(FormatFromName("x.pnm"), ImageFormat::Pnm);
    EXPECT_EQ(FormatFromName("x.pam"), ImageFormat::Pam);
    // When no format can be told from the name, the result is ImageFormat::FromName, as it is for
    // an extension with no format of its own.
    EXPECT_EQ(FormatFromName("dir.png/file"), ImageFormat::FromName);
    EXPECT_EQ(FormatFromName("x.jpg"), ImageFormat::FromName);
}

}  // namespace
}  // namespace lghost

namespace lghost {
namespace {

using namespace iotest;

// Files large enough to be read, decoded and written by several threads
// (each part at least a few megabytes): the bytes written and the planes
// read are the same with one thread as with four, and match the document.
TEST(ImageIORoundTrip, LargeFilesAreTheSameOnAnyNumberOfThreads)
{
    // The three raster sizes are close: 1700 × 1700 × 3 = 8,670,000 bytes, 1200 × 1200 × 6 planes
    // = 8,640,000 and 2900 × 2900 = 8,410,000.
    const struct {
        const char *name;
        int16_t mode;
        bool transparency;
        int extras;
        int32_t width, height;
        const char *file;
    } cases[] = {
        {"RGB PPM", kModeRGBColor, false, 0, 1700, 1700, "big.ppm"},
        {"CMYK PAM with an alpha", kModeCMYKColor, true, 1, 1200, 1200, "big.pam"},
        {"grey PGM", kModeGrayScale, false, 0, 2900, 2900, "big.pgm"},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        const Document in = PatternDocument(c.mode, c.width, c.height, c.transparency, false, c.extras);
        Bytes written[2];
        Document read[2];
        for (int t = 0; t < 2; ++t) {
            // PLUGHOST_THREADS is set for this iteration's scope: one thread on the first pass and
            // four on the second.
            testsupport::ScopedEnv threads("PLUGHOST_THREADS", t == 0 ? "1" : "4");
            // Each pass writes its own file ("0big.ppm", "1big.ppm"), so the second run cannot
            // read back the first run's bytes.
            const std::string path = dir.file(std::to_string(t) + c.file);
            std::string error;
            ASSERT_TRUE(WriteImage(in, path, error)) << c.name << ": " << error;
            written[t] = ReadFileBytes(path);
            ASSERT_TRUE(ReadImage(path, read[t], error)) << c.name << ": " << error;
        }
        EXPECT_EQ(written[0], written[1]) << c.name;
        EXPECT_EQ(read[0].planes, read[1].planes) << c.name;
        // Beyond agreeing with each other, the planes must equal the input, so these formats lose
        // nothing.
        EXPECT_EQ(read[1].planes, in.planes) << c.name;
    }
}

// Samples of two bytes go through a table: the same on any number of threads.
TEST(ImageIORoundTrip, LargeSixteenBitRasterIsTheSameOnAnyNumberOfThreads)
{
    const int w = 2000, h = 1200;
    // A maxval of 1000 is above 255, so each sample takes two bytes, high byte first: 2000 × 1200
    // × 3 samples come to 14,400,000 bytes.
    Bytes file = ToBytes("P6\n2000 1200\n1000\n");
    for (int i = 0; i < w * h * 3; ++i) {
        // The product wraps modulo 2^32 in unsigned arithmetic, and % 1001 keeps every value in
        // 0..1000, within the maxval.
        const unsigned v = unsigned(i * 7919u) % 1001u;
        file.push_back(uint8_t(v >> 8));
        file.push_back(uint8_t(v));
    }
    Document read[2];
    for (int t = 0; t < 2; ++t) {
        testsupport::ScopedEnv threads("PLUGHOST_THREADS", t == 0 ? "1" : "4");
        read[t] = MustRead(file);
    }
    EXPECT_EQ(read[0].planes, read[1].planes);
    const size_t last = size_t(w) * h - 1;
    // last * 3 + 2 = 7,199,999 is the final loop index: the blue sample of the last pixel. The
    // cast to unsigned truncates to 32 bits as the loop's wrap did, so v matches the value
    // written.
    const unsigned v = unsigned((last * 3 + 2) * 7919u) % 1001u;
    // The expected 8-bit value comes from RescaleSample rather than from the raw 16-bit sample.
    EXPECT_EQ(read[1].planes[2][last], imageio::RescaleSample(v, 1000));
}

// Files of a megabyte or more that are raw netpbm are read a band at a
// time straight from the file; every other kind, and a header too long for
// the head read first, is read whole. Either way the document is the one
// the same bytes give from memory, and a bad file gives the same message.
TEST(ImageIORoundTrip, LargeFilesReadInBandsAsFromMemory)
{
    auto raster = [](size_t n, unsigned maxval) {
        Bytes b(n);
        // This multiplicative hash scatters values, and % (maxval + 1) keeps every sample at or
        // below maxval. The "sample above maxval" case passes 255 deliberately to get values over
        // its maxval of 100.
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 2654435761u >> 13) % (maxval + 1));
        return b;
    };
    // The comment is 70,002 bytes long, putting the width, height and maxval after it, deep into
    // the file.
    const std::string longComment = "#" + std::string(70000, 'c') + "\n";
    // `packs`: asked to, the reader keeps the samples packed.
    const struct {
        const char *name;
        Bytes file;
        bool packs;
    } cases[] = {
        {"PPM", Concat("P6\n700 600\n255\n", raster(700 * 600 * 3, 255)), true},
        {"PPM read in several pieces", Concat("P6\n2400 2000\n255\n", raster(2400 * 2000 * 3, 255)), true},
        {"PGM, a comment before the raster", Concat("P5 1300 # width\n900\n255\n", raster(1300 * 900, 255)), true},
        {"PAM RGB", Concat("P7\nWIDTH 700\nHEIGHT 600\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                           raster(700 * 600 * 3, 255)), true},
        {"PAM GRAYSCALE", Concat("P7\nWIDTH 1100\nHEIGHT 1000\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
                                 raster(1100 * 1000, 255)), true},
        {"PAM RGB_ALPHA", Concat("P7\nWIDTH 600\nHEIGHT 500\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                 raster(600 * 500 * 4, 255)), false},
        {"PAM LAB", Concat("P7\nWIDTH 700\nHEIGHT 600\nDEPTH 3\nMAXVAL 255\nTUPLTYPE LAB\nENDHDR\n",
                           raster(700 * 600 * 3, 255)), false},
        {"16-bit PGM", Concat("P5\n800 700\n65535\n", raster(800 * 700 * 2, 255)), false},
        {"PAM CMYK with alpha",
         Concat("P7\nWIDTH 500\nHEIGHT 500\nDEPTH 5\nMAXVAL 255\nTUPLTYPE CMYK_ALPHA\nENDHDR\n",
                raster(500 * 500 * 5, 255)), false},
        {"maxval 200 (checked whole)", Concat("P5\n1200 1000\n200\n", raster(1200 * 1000, 200)), false},
        {"a sample above maxval", Concat("P5\n1200 1000\n100\n", raster(1200 * 1000, 255)), false},
        {"header past the head", Concat("P6\n" + longComment + "600 600\n255\n", raster(600 * 600 * 3, 255)), false},
        {"raw PBM", Concat("P4\n4000 3000\n", raster(500 * 3000, 255)), false},
        {"truncated PPM", Concat("P6\n700 600\n255\n", raster(700 * 599 * 3, 255)), false},
        {"bad maxval", Concat("P6\n700 600\n70000\n", raster(700 * 600 * 3, 255)), false},
        {"small PPM", Concat("P6\n70 60\n255\n", raster(70 * 60 * 3, 255)), false},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        for (const char *threads : {"1", "4"}) {
            testsupport::ScopedEnv env("PLUGHOST_THREADS", threads);
            // Every case and thread count reuses the same path, "big", and WriteFileBytes replaces
            // the earlier contents each time.
            const std::string path = dir.file("big");
            WriteFileBytes(path, c.file);
            Document fromFile, fromMemory;
            std::string fileError, memoryError;
            const bool fileOk = ReadImage(path, fromFile, fileError);
            const bool memoryOk = ReadImageFromMemory(c.file.data(), c.file.size(), fromMemory, memoryError);
            // File and memory reading must agree on success before anything else is compared.
            ASSERT_EQ(fileOk, memoryOk) << c.name << ": " << fileError << " / " << memoryError;
            if (!fileOk) {
                // A file error is the memory error prefixed with the quoted path, as in "'<path>':
                // <message>".
                EXPECT_EQ(fileError, "'" + path + "': " + memoryError) << c.name;
                continue;
            }
            EXPECT_EQ(fromFile.mode, fromMemory.mode) << c.name;
            EXPECT_EQ(fromFile.width, fromMemory.width) << c.name;
            EXPECT_EQ(fromFile.hasTransparency, fromMemory.hasTransparency) << c.name;
            EXPECT_EQ(fromFile.planes, fromMemory.planes) << c.name;
            Document packed;
            std::string packedError;
            // The fourth argument asks for packed samples. Even when they are not packed, the
            // document must validate and unpack to the same planes.
            ASSERT_TRUE(ReadImage(path, packed, packedError, true)) << c.name << ": " << packedError;
            EXPECT_EQ(packed.isPacked(), c.packs) << c.name;
            // validate() returns an empty string for a consistent document.
            EXPECT_EQ(packed.validate(), "") << c.name;
            packed.unpack();
            EXPECT_EQ(packed.mode, fromMemory.mode) << c.name;
            EXPECT_EQ(packed.planes, fromMemory.planes) << c.name;
        }
    }
}

// A packed document writes the bytes its planes write, in every format
// (straight from the packed samples where the file holds them so), and
// fails with the same words where the format cannot hold it.
TEST(ImageIORoundTrip, PackedDocumentsWriteWhatTheirPlanesWrite)
{
    testsupport::TempDir dir;
    for (int16_t mode : {kModeGrayScale, kModeRGBColor}) {
        const Document planes = PatternDocument(mode, 1300, 900);
        Document packed = planes;
        const size_t n = size_t(planes.colorPlanes());
        // The packed buffer interleaves the planes by pixel, so sample i of plane p sits at i × n
        // + p. In RGB, green of pixel 10 is at byte 31.
        packed.packed = Plane(planes.planeBytes() * n);
        for (size_t p = 0; p < n; ++p) {
            for (size_t i = 0; i < planes.planeBytes(); ++i) packed.packed[i * n + p] = planes.planes[p][i];
            // The planes are emptied, so the writer can only find the samples in the packed
            // buffer.
            packed.planes[p] = Plane();
        }
        ASSERT_EQ(packed.validate(), "");
        // Formats that refuse a mode (PBM for grey or RGB) are kept in the list, so the packed
        // document must fail with the same words.
        for (ImageFormat f : {ImageFormat::Png, ImageFormat::Pbm, ImageFormat::Pgm, ImageFormat::Ppm, ImageFormat::Pnm,
                              ImageFormat::Pam}) {
            std::vector<uint8_t> want, got;
            std::string wantError, gotError;
            const bool ok = WriteImageToMemory(planes, f, want, wantError);
            ASSERT_EQ(WriteImageToMemory(packed, f, got, gotError), ok) << mode << " " << int(f) << ": " << gotError;
            EXPECT_EQ(gotError, wantError) << mode << " " << int(f);
            // Wrapping the comparison in EXPECT_TRUE means a failure does not print both buffers,
            // each over a megabyte.
            EXPECT_TRUE(got == want) << mode << " " << int(f);
            // The file path is checked only for writes that succeeded, and PNG is left out of it.
            if (!ok || f == ImageFormat::Png) continue;
            const std::string path = dir.file("packed.out");
            ASSERT_TRUE(WriteImage(packed, path, gotError, f)) << gotError;
            EXPECT_TRUE(ReadFileBytes(path) == want) << mode << " " << int(f);
        }
    }
}

// A write that fails part way stops both threads and says why.
TEST(ImageIORoundTrip, LargeWriteToAFullDeviceFails)
{
    // On Linux, every write to /dev/full fails with ENOSPC ("No space left on device"). The test
    // is skipped where that device cannot be written.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // This document is the same size as the large RGB case above, so the write takes the
    // multi-threaded path when four threads are allowed.
    const Document in = PatternDocument(kModeRGBColor, 1700, 1700);
    for (const char *threads : {"1", "4"}) {
        testsupport::ScopedEnv env("PLUGHOST_THREADS", threads);
        std::string error;
        EXPECT_FALSE(WriteImage(in, "/dev/full", error, ImageFormat::Ppm)) << threads;
        EXPECT_NE(error.find("No space"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace lghost
