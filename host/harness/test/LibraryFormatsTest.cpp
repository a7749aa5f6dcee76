// TIFF written and read back for every mode and compression, the
// transparent index through PNG, GIF bytes and PAM, orientation turns, the
// JPEG frame kinds and the kinds of files nothing reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "harness/DocumentFile.h"
#include "harness/ImageIO.h"
#include "harness/JpegTurbo.h"
#include "harness/LibraryFormats.h"
#include "harness/ModeConvert.h"
#include "harness/TiffFiles.h"
#include "testsupport/TempDir.h"

using namespace lghost;
using testsupport::TempDir;

namespace {

// Same seed, same document, so a test can rebuild its input to compare against; alpha adds one
// plane after the colour planes, bitmap samples are thresholded at 128 to 0 or 255, and indexed
// documents get a full 256-entry palette so every random index is defined.
Document Noise(int16_t mode, int32_t w, int32_t h, bool alpha, uint32_t seed)
{
    Document d = Document::Make(mode, w, h);
    if (alpha) {
        d.hasTransparency = true;
        d.planes.emplace_back(d.planeBytes());
    }
    uint32_t s = seed;
    for (auto &p : d.planes)
        for (auto &v : p) {
            s = s * 1103515245u + 12345u;
            // Each sample takes bits 16..23 of the state, the higher-order bits of this kind of
            // generator.
            v = uint8_t(s >> 16);
        }
    if (mode == kModeBitmap)
        for (auto &v : d.planes[0]) v = v >= 128 ? 255 : 0;
    if (mode == kModeIndexedColor) {
        d.paletteSize = 256;
        for (int i = 0; i < 256; ++i) {
            // The product wraps modulo 256: i = 40 gives 280, stored as 24.
            d.red[size_t(i)] = uint8_t(i * 7);
            d.green[size_t(i)] = uint8_t(255 - i);
            d.blue[size_t(i)] = uint8_t(i * 3 + 1);
        }
    }
    return d;
}

// The whole file as bytes, or empty when it cannot be opened.
std::vector<uint8_t> Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TiffFiles, EveryModeAndCompressionRoundTrips)
{
    TempDir dir;
    const struct {
        int16_t mode;
        bool alpha;
    } modes[] = {{kModeBitmap, false}, {kModeGrayScale, false}, {kModeGrayScale, true}, {kModeIndexedColor, false},
                 {kModeRGBColor, false}, {kModeRGBColor, true},  {kModeCMYKColor, false}, {kModeCMYKColor, true}};
    for (const char *word : {"none", "lzw", "deflate", "packbits"}) {
        int code = 0;
        // Each word is parsed to its numeric code first; ASSERT ends the test if a word is
        // rejected.
        ASSERT_TRUE(ParseTiffCompression(word, code));
        for (const auto &m : modes) {
            // Labels every failure in this iteration with the compression and the mode.
            SCOPED_TRACE(std::string(word) + " " + ModeName(m.mode) + (m.alpha ? " with alpha" : ""));
            // The same seed each time, so a given mode always writes the same samples whatever the
            // compression.
            Document d = Noise(m.mode, 61, 23, m.alpha, 5);
            // Resolutions are 16.16 fixed point, 300 << 16 being 300.0; different horizontal and
            // vertical values catch a swap.
            d.horizontalRes = 300 << 16;
            d.verticalRes = 150 << 16;
            // One path serves every case; each write replaces the previous file.
            const std::string path = dir.file("x.tif");
            std::string error;
            ASSERT_TRUE(WriteTiffFile(d, path, code, error)) << error;
            Document back;
            ASSERT_TRUE(ReadTiffFile(path, back, error, {})) << error;
            EXPECT_EQ(back.mode, d.mode);
            EXPECT_EQ(back.hasTransparency, d.hasTransparency);
            ASSERT_EQ(back.planes.size(), d.planes.size());
            for (size_t p = 0; p < d.planes.size(); ++p) EXPECT_TRUE(back.planes[p] == d.planes[p]) << "plane " << p;
            EXPECT_EQ(back.horizontalRes, d.horizontalRes);
            EXPECT_EQ(back.verticalRes, d.verticalRes);
            if (m.mode == kModeIndexedColor) {
                EXPECT_EQ(back.red, d.red);
                EXPECT_EQ(back.blue, d.blue);
            }
        }
    }
}

TEST(TiffFiles, PackedDocumentsWriteAndReadPacked)
{
    TempDir dir;
    Document d = Noise(kModeRGBColor, 40, 9, false, 2);
    Document packed = d;
    // Interleaves the planes so sample c of pixel i sits at i * 3 + c, then empties the planes so
    // the document holds only the packed buffer, which validate must accept.
    packed.packed = Plane(d.planeBytes() * 3);
    for (size_t i = 0; i < d.planeBytes(); ++i)
        for (size_t c = 0; c < 3; ++c) packed.packed[i * 3 + c] = d.planes[c][i];
    for (auto &p : packed.planes) p = Plane();
    ASSERT_EQ(packed.validate(), "");
    std::string error;
    ASSERT_TRUE(WriteTiffFile(packed, dir.file("p.tif"), kTiffDefaultCompression, error)) << error;
    TiffReadOptions keep;
    // With keepPacked the reader returns the interleaved buffer; the default options read further
    // down give separate planes, compared with the original.
    keep.keepPacked = true;
    Document back;
    ASSERT_TRUE(ReadTiffFile(dir.file("p.tif"), back, error, keep)) << error;
    EXPECT_TRUE(back.isPacked());
    EXPECT_TRUE(back.packed == packed.packed);
    Document planes;
    ASSERT_TRUE(ReadTiffFile(dir.file("p.tif"), planes, error, {})) << error;
    for (size_t c = 0; c < 3; ++c) EXPECT_TRUE(planes.planes[c] == d.planes[c]);
}

TEST(TiffFiles, RefusalsSayWhy)
{
    TempDir dir;
    std::string error;
    Document d = Noise(kModeIndexedColor, 8, 8, false, 1);
    EXPECT_FALSE(WriteTiffFile(d, dir.file("j.tif"), 7 /* JPEG */, error));
    // The refusal has to name the reason in its message, not only fail.
    EXPECT_NE(error.find("JPEG compression"), std::string::npos) << error;
    Document hsl = Document::Make(kModeHSLColor, 4, 4);
    EXPECT_FALSE(WriteTiffFile(hsl, dir.file("h.tif"), kTiffDefaultCompression, error));
    EXPECT_NE(error.find("cannot be saved as TIFF"), std::string::npos) << error;
    Document back;
    EXPECT_FALSE(ReadTiffFile(dir.file("missing.tif"), back, error, {}));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // "II*" and a zero byte begin a little-endian TIFF, followed by text that is no valid file;
    // the explicit length 16 keeps the bytes from the embedded NUL onward, where the const char*
    // constructor would stop.
    std::ofstream(dir.file("junk.tif"), std::ios::binary) << std::string("II*\0 not really", 16);
    EXPECT_FALSE(ReadTiffFile(dir.file("junk.tif"), back, error, {}));
    EXPECT_FALSE(error.empty());
    int code = 0;
    EXPECT_FALSE(ParseTiffCompression("zstd", code));
}

TEST(Transparency, PaletteIndexThroughPngAndPam)
{
    TempDir dir;
    Document d = Noise(kModeIndexedColor, 12, 7, false, 9);
    // A palette of 256 entries keeps index 37 inside it.
    d.paletteSize = 256;
    d.transparentIndex = 37;
    std::string error;
    ASSERT_TRUE(SaveDocument(d, dir.file("t.png"), error)) << error;
    Document back;
    ASSERT_TRUE(LoadDocument(dir.file("t.png"), back, error)) << error;
    EXPECT_EQ(back.mode, kModeIndexedColor);
    EXPECT_EQ(back.transparentIndex, 37);
    EXPECT_TRUE(back.planes[0] == d.planes[0]);
    // The same document through PAM has to keep the same transparent index.
    ASSERT_TRUE(SaveDocument(d, dir.file("t.pam"), error)) << error;
    Document pam;
    ASSERT_TRUE(LoadDocument(dir.file("t.pam"), pam, error)) << error;
    EXPECT_EQ(pam.transparentIndex, 37);
    // None stays none.
    d.transparentIndex = -1;
    ASSERT_TRUE(SaveDocument(d, dir.file("o.png"), error)) << error;
    ASSERT_TRUE(LoadDocument(dir.file("o.png"), back, error)) << error;
    EXPECT_EQ(back.transparentIndex, -1);
}

TEST(Transparency, IndexBecomesAPlaneWhenTheModeChanges)
{
    Document d = Noise(kModeIndexedColor, 9, 4, false, 3);
    // Uses the index found at pixel 5, so at least that pixel turns transparent after conversion.
    d.transparentIndex = d.planes[0][5];
    std::string error;
    // Converting to RGB turns the index into an alpha plane, 0 where a pixel held the index and
    // 255 elsewhere, and clears transparentIndex.
    ASSERT_TRUE(ConvertMode(d, kModeRGBColor, error)) << error;
    ASSERT_TRUE(d.hasTransparency);
    ASSERT_EQ(d.planes.size(), 4u);
    EXPECT_EQ(d.transparentIndex, -1);
    EXPECT_EQ(d.planes[3][5], 0);
    // The conversion replaced d's indices, so the same seed rebuilds them for comparison.
    Document fresh = Noise(kModeIndexedColor, 9, 4, false, 3);
    for (size_t i = 0; i < d.planeBytes(); ++i)
        EXPECT_EQ(d.planes[3][i], fresh.planes[0][i] == fresh.planes[0][5] ? 0 : 255) << i;
    EXPECT_EQ(d.validate(), "");
}

TEST(Transparency, GifExtensionFoundSetAndInserted)
{
    // A 2 x 1 GIF87a: header, screen, a 2-entry table, one image.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    // The bytes hold no graphic control extension yet, so there is no transparent index.
    EXPECT_EQ(GifTransparentIndex(gif), -1);
    // Setting an index on a GIF87a inserts the extension and rewrites the version to 89a, the
    // version that carries extensions.
    ASSERT_TRUE(SetGifTransparentIndex(gif, 1));
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(GifTransparentIndex(gif), 1);
    const size_t size = gif.size();
    ASSERT_TRUE(SetGifTransparentIndex(gif, 0));  // the extension now there is changed, not added
    EXPECT_EQ(gif.size(), size);
    EXPECT_EQ(GifTransparentIndex(gif), 0);
    // Twelve bytes end before the logical screen descriptor is complete: reading finds no index
    // and setting one fails.
    std::vector<uint8_t> cut(gif.begin(), gif.begin() + 12);
    EXPECT_EQ(GifTransparentIndex(cut), -1);
    EXPECT_FALSE(SetGifTransparentIndex(cut, 1));
}

TEST(Orientation, EveryTagAgainstTheTurnItNames)
{
    // A 3 x 2 image with distinct pixels: 0 1 2 / 3 4 5.
    Document d = Document::Make(kModeGrayScale, 3, 2);
    // Pixel i sits at x = i % 3, y = i / 3.
    for (int i = 0; i < 6; ++i) d.planes[0][size_t(i)] = uint8_t(i);
    // o is the EXIF orientation 1..8 and w the width afterwards; 5 to 8 swap the axes, so the
    // width becomes 2. For 6 the new first row is the old left column read bottom to top, 3 0,
    // then 4 1 and 5 2.
    const struct {
        int o;
        int w;
        std::vector<uint8_t> want;
    } cases[] = {{1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}},
                 {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}},
                 {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}}};
    for (const auto &c : cases) {
        Document t = d;
        ApplyOrientation(t, c.o);
        EXPECT_EQ(t.width, c.w) << c.o;
        EXPECT_TRUE(t.planes[0] == c.want) << "orientation " << c.o;
    }
}

TEST(JpegFrames, KindsAndOrientationFromMarkers)
{
    // SOI, APP1 Exif (big-endian, one entry: orientation 6), SOF2.
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                              0,    1,    0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0,
                              0xFF, 0xC2, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0};
    // After "Exif" and two zero bytes comes a big-endian TIFF header with its directory at offset
    // 8, holding one entry: tag 0x0112, type 3 (SHORT), count 1, value 6.
    EXPECT_EQ(JpegExifOrientation(j.data(), j.size()), 6);
    JpegFrame f = JpegFrameOf(j.data(), j.size());
    EXPECT_EQ(f.marker, 0xC2);
    EXPECT_EQ(f.kind, "progressive");
    EXPECT_TRUE(f.outsideSubset());
    // size − 12 indexes the SOF marker byte; changing it to 0xC0 makes the frame baseline, which
    // falls inside the subset.
    j[j.size() - 12] = 0xC0;
    EXPECT_FALSE(JpegFrameOf(j.data(), j.size()).outsideSubset());
    // Garbage instead of a segment length ends the walk without reading past.
    std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E'};
    EXPECT_EQ(JpegExifOrientation(bad.data(), bad.size()), 1);
    EXPECT_EQ(JpegFrameOf(bad.data(), bad.size()).marker, 0);
    std::string error;
    Document doc;
    // Decoding the same bytes fails with a message instead of crashing or succeeding.
    EXPECT_FALSE(ReadJpegWithTurbo(bad.data(), bad.size(), doc, error));
    EXPECT_FALSE(error.empty());
}

// The JFIF density as pixels per inch; one past what a Fixed holds (found
// by the jpeg_ext fuzz target: 65535 per cm overflowed) is left out.
TEST(JpegFrames, JfifDensity)
{
    // units 1 is per inch, 2 per centimetre and 0 no unit (giving 0); 100 per cm times 2.54 is 254
    // pixels per inch, rounded into 16.16, and 65535 per inch is past the 32767 a signed 16.16
    // integer part holds, so it gives 0, while 32766 fits.
    const struct {
        int units, density;
        Fixed want;
    } cases[] = {{1, 300, 300 << 16}, {2, 100, Fixed(254.0 * 65536 + 0.5)}, {0, 300, 0},
                 {2, 65535, 0},       {1, 65535, 0},                         {1, 32766, 32766 << 16}};
    for (const auto &c : cases) {
        // An APP0 of length 16 with the density written big-endian twice, X then Y, then EOI.
        std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, uint8_t(c.units),
                                  uint8_t(c.density >> 8), uint8_t(c.density), uint8_t(c.density >> 8),
                                  uint8_t(c.density), 0, 0, 0xFF, 0xD9};
        EXPECT_EQ(JpegJfifResolution(j.data(), j.size()), c.want) << c.units << " " << c.density;
    }
}

TEST(FileKinds, FirstBytesName)
{
    TempDir dir;
    using namespace std::string_literals;
    // Kinds are told by leading bytes; the s suffix keeps embedded NULs such as those of the icon
    // header, and an empty file has its own name.
    const struct {
        std::string bytes;
        const char *kind;
    } cases[] = {{"RIFF\x10\0\0\0WEBPVP8 "s, "a WebP image"},
                 {"\0\0\1\0\1\0"s, "an icon (ICO) file"},
                 {"BM\x36\0\0\0"s, "a BMP image"},
                 {"%PDF-1.4"s, "a PDF document"},
                 {"MM\0*"s, "a TIFF image"},
                 {"hello there"s, "a file of an unknown kind"},
                 {""s, "an empty file"}};
    for (const auto &c : cases) {
        // The temporary stream closes, flushing its bytes, before FileKindOf opens the same file,
        // which each case rewrites.
        std::ofstream(dir.file("f"), std::ios::binary) << c.bytes;
        EXPECT_EQ(FileKindOf(dir.file("f")), c.kind) << c.bytes;
    }
}
