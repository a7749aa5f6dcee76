// ImageIO against independent tools: files written by ImageMagick and
// netpbm read back to the pixels they were made from, and the files ImageIO
// writes give those tools the pixels of the document.
#include <sstream>

#include "harness/ImageIOCodecs.h"
#include "ImageIOTestSupport.h"

namespace lghost {
namespace {

using namespace iotest;

// Odd sizes: a 37-pixel bitmap row does not fill whole bytes. The hand-written headers below state
// 37 23 directly, so they rely on these values.
constexpr int32_t kW = 37, kH = 23;

// Wraps a path in single quotes for the shell commands.
std::string Q(const std::string &path) { return "'" + path + "'"; }

// PNG header fields: bit depth, colour type and interlace method.
int PngBitDepth(const Bytes &png) { return png.size() > 28 ? png[24] : -1; }
// After 8 signature bytes and the IHDR length and type, width and height take bytes 16 to 23. So
// bit depth is byte 24, colour type byte 25 and interlace byte 28; shorter files give -1.
int PngColourType(const Bytes &png) { return png.size() > 28 ? png[25] : -1; }
int PngInterlace(const Bytes &png) { return png.size() > 28 ? png[28] : -1; }
// Looks for the four type letters anywhere in the file, not only at chunk boundaries.
bool HasChunk(const Bytes &png, const char *type)
{
    return std::search(png.begin(), png.end(), type, type + 4) != png.end();
}

// Source images, written here byte by byte from the document's planes.
Bytes HandPpm(const Document &d) { return Concat("P6\n37 23\n255\n", Interleave(d, 0, 3)); }
Bytes HandPgm(const Document &d) { return Concat("P5\n37 23\n255\n", Interleave(d, 0, 1)); }
Bytes HandPbm(const Document &d)
{
    std::string text = "P1\n37 23\n";
    // A zero sample is written as 1 and any other value as 0; the plain form keeps each bit as its
    // own token.
    for (size_t i = 0; i < d.planeBytes(); ++i) text += d.planes[0][i] ? "0 " : "1 ";  // 1 is black
    return ToBytes(text);
}
// DEPTH is the number of planes interleaved, so the tuple type passed must fit that count.
Bytes HandPam(const Document &d, const std::string &tupleType, size_t planes)
{
    return Concat("P7\nWIDTH 37\nHEIGHT 23\nDEPTH " + std::to_string(planes) + "\nMAXVAL 255\nTUPLTYPE " + tupleType +
                      "\nENDHDR\n",
                  Interleave(d, 0, planes));
}

// The document's colour as interleaved RGB, through its palette.
Bytes PaletteRgb(const Document &d)
{
    Bytes out;
    // Each index looks up its three palette entries, giving the colours regardless of how the
    // palette is ordered.
    for (uint8_t i : d.planes[0]) out.insert(out.end(), {d.red[i], d.green[i], d.blue[i]});
    return out;
}

// Each test gets a fresh fixture: a scratch folder and four pattern documents of kW x kH. These
// are colour and grey with alpha, a bitmap and an indexed image.
class PeerTest : public ::testing::Test {
protected:
    ScratchDir dir;
    Document rgb = PatternDocument(kModeRGBColor, kW, kH, true);  // with transparency
    Document grey = PatternDocument(kModeGrayScale, kW, kH, true);
    Document bitmap = PatternDocument(kModeBitmap, kW, kH);
    Document indexed = PatternDocument(kModeIndexedColor, kW, kH);

    std::string put(const std::string &name, const Bytes &bytes)
    {
        WriteFileBytes(dir / name, bytes);
        return dir / name;
    }
    // Writes through ImageIO and returns the path; if writing fails, the test is marked failed
    // with the message.
    std::string write(const Document &d, const std::string &name)
    {
        std::string error;
        EXPECT_TRUE(WriteImage(d, dir / name, error)) << error;
        return dir / name;
    }
    // Runs a command that writes `name` in the scratch folder.
    std::string make(const std::string &name, const std::string &command)
    {
        EXPECT_TRUE(RunCommand(command)) << command;
        return dir / name;
    }
};

TEST_F(PeerTest, PngFromImageMagick)
{
    LG_REQUIRE_TOOL("convert");
    std::string ppm = put("src.ppm", HandPpm(rgb));

    // png24 asks for 8-bit RGB without alpha, and the source PPM has none, so no transparency is
    // expected.
    std::string png = make("rgb.png", "convert " + Q(ppm) + " png24:" + Q(dir / "rgb.png"));
    Document d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeRGBColor);
    EXPECT_FALSE(d.hasTransparency);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(Differences(rgb, d, p, p), 0u) << p;

    png = make("interlaced.png", "convert " + Q(ppm) + " -interlace PNG png24:" + Q(dir / "interlaced.png"));
    // Interlace byte 1 is Adam7, so the reader's interlaced path is exercised.
    ASSERT_EQ(PngInterlace(ReadFileBytes(png)), 1);
    d = MustReadFile(png);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(Differences(rgb, d, p, p), 0u) << p;

    // Resolution: 300 x 150 pixels per inch.
    png = make("dense.png", "convert " + Q(ppm) + " -units PixelsPerInch -density 300x150 png24:" + Q(dir / "dense.png"));
    d = MustReadFile(png);
    // Resolution is 16.16 fixed point. PNG keeps density as whole pixels per metre, so the
    // vertical value may not come back exactly and is allowed 0.02 pixels per inch of error.
    EXPECT_EQ(d.horizontalRes, 300 << 16);
    EXPECT_NEAR(d.verticalRes / 65536.0, 150.0, 0.02);

    // RGBA, 16 bits a sample: rounded to 8 bits as ImageMagick rounds.
    std::string pam = put("rgba.pam", HandPam(rgb, "RGB_ALPHA", 4));
    png = make("rgba16.png", "convert " + Q(pam) + " -depth 16 png64:" + Q(dir / "rgba16.png"));
    Bytes file = ReadFileBytes(png);
    // Bit depth 16 with colour type 6, RGB with alpha, confirms the 16-bit path is taken.
    ASSERT_EQ(PngBitDepth(file), 16);
    ASSERT_EQ(PngColourType(file), 6);
    d = MustReadFile(png);
    ASSERT_TRUE(d.hasTransparency);
    // ImageMagick's own 8-bit reduction is the reference for the rounding.
    EXPECT_EQ(Interleave(d, 0, 4), Capture("convert " + Q(png) + " -depth 8 rgba:-"));
    EXPECT_EQ(Interleave(d, 0, 4), Interleave(rgb, 0, 4));  // 8 -> 16 -> 8 is lossless

    // Palette image: every pixel's colour through the palette.
    std::string few = put("few.ppm", Concat("P6\n37 23\n255\n", PaletteRgb(indexed)));
    // few.ppm holds the palette colours as plain RGB, and png8 makes ImageMagick build its own
    // palette. Indices may therefore differ, so the colours are compared through each palette.
    png = make("palette.png", "convert " + Q(few) + " png8:" + Q(dir / "palette.png"));
    ASSERT_EQ(PngColourType(ReadFileBytes(png)), 3);
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeIndexedColor);
    EXPECT_GE(d.paletteSize, 7);
    EXPECT_EQ(PaletteRgb(d), PaletteRgb(indexed));
}

TEST_F(PeerTest, PngFromNetpbm)
{
    LG_REQUIRE_TOOL("pnmtopng");
    LG_REQUIRE_TOOL("pamtopng");

    // 1-bit grey is a bitmap.
    std::string pbm = put("src.pbm", HandPbm(bitmap));
    std::string png = make("bits.png", "pnmtopng " + Q(pbm) + " > " + Q(dir / "bits.png"));
    // pnmtopng stores a PBM as 1-bit grey, which the reader maps to a bitmap.
    ASSERT_EQ(PngBitDepth(ReadFileBytes(png)), 1);
    Document d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeBitmap);
    EXPECT_EQ(Differences(bitmap, d, 0, 0), 0u);

    // 1-bit grey with a transparent black: a bitmap cannot hold it, so greyscale.
    png = make("bits-trns.png", "pnmtopng -transparent black " + Q(pbm) + " > " + Q(dir / "bits-trns.png"));
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeGrayScale);
    ASSERT_TRUE(d.hasTransparency);
    for (size_t i = 0; i < d.planeBytes(); ++i) {
        ASSERT_EQ(d.planes[0][i], bitmap.planes[0][i]);
        // Black, the zero sample, is the transparent colour, so its alpha is 0 and every other
        // pixel's alpha is 255.
        ASSERT_EQ(d.planes[1][i], bitmap.planes[0][i] ? 255 : 0);
    }

    // 2-bit grey: 0..3 stretched to 0..255.
    Bytes twoBit = ToBytes("P5\n4 2\n3\n");
    // Maxval 3 gives 2-bit samples; each step is worth 255 / 3 = 85.
    for (uint8_t v : {0, 1, 2, 3, 3, 2, 1, 0}) twoBit.push_back(v);
    png = make("two.png", "pnmtopng " + Q(put("two.pgm", twoBit)) + " > " + Q(dir / "two.png"));
    ASSERT_EQ(PngBitDepth(ReadFileBytes(png)), 2);
    EXPECT_EQ(MustReadFile(png).planes[0], (std::vector<uint8_t>{0, 85, 170, 255, 255, 170, 85, 0}));

    // 16-bit grey, values chosen around the rounding points.
    std::vector<unsigned> values = {0, 128, 129, 385, 386, 32767, 32768, 65406, 65407, 65535};
    Bytes sixteen = ToBytes("P5\n10 1\n65535\n");
    for (unsigned v : values) sixteen.insert(sixteen.end(), {uint8_t(v >> 8), uint8_t(v)});
    png = make("sixteen.png", "pnmtopng " + Q(put("sixteen.pgm", sixteen)) + " > " + Q(dir / "sixteen.png"));
    ASSERT_EQ(PngBitDepth(ReadFileBytes(png)), 16);
    d = MustReadFile(png);
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{0, 0, 1, 1, 2, 127, 128, 254, 255, 255}));
    // netpbm's own reduction to maxval 255 rounds the same way.
    if (HasTool("pngtopam") && HasTool("pamdepth")) {
        Bytes reduced = Capture("pngtopam " + Q(png) + " | pamdepth 255");
        ASSERT_GE(reduced.size(), 10u);
        // The raster is the last 10 bytes: ten samples at maxval 255, one byte each.
        EXPECT_EQ(d.planes[0], Bytes(reduced.end() - 10, reduced.end()));
    }

    // Grey with a transparent grey level.
    std::string pgm = put("grey.pgm", HandPgm(grey));
    // rgb:25/25/25 names grey level 0x25; pixels at that level get alpha 0 and all others 255.
    png = make("grey-trns.png", "pnmtopng -transparent =rgb:25/25/25 " + Q(pgm) + " > " + Q(dir / "grey-trns.png"));
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeGrayScale);
    ASSERT_TRUE(d.hasTransparency);
    size_t transparent = 0;
    for (size_t i = 0; i < d.planeBytes(); ++i) {
        ASSERT_EQ(d.planes[0][i], grey.planes[0][i]);
        ASSERT_EQ(d.planes[1][i], grey.planes[0][i] == 0x25 ? 0 : 255);
        transparent += d.planes[1][i] == 0;
    }
    // Makes sure the pattern contains that level, so the transparent case is actually tested.
    EXPECT_GT(transparent, 0u);

    // Palette with a transparent entry: stays indexed, colours intact.
    std::string few = put("few.ppm", Concat("P6\n37 23\n255\n", PaletteRgb(indexed)));
    png = make("palette-trns.png", "pnmtopng -transparent =rgb:ff/00/00 " + Q(few) + " > " + Q(dir / "palette-trns.png"));
    Bytes file = ReadFileBytes(png);
    ASSERT_EQ(PngColourType(file), 3);
    ASSERT_TRUE(HasChunk(file, "tRNS"));
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // The file has a transparent palette entry, yet the reader keeps the indexed mode without
    // transparency and leaves the colours as they were.
    EXPECT_FALSE(d.hasTransparency);
    EXPECT_EQ(PaletteRgb(d), PaletteRgb(indexed));

    // Interlaced palette image.
    png = make("palette-adam7.png", "pnmtopng -interlace " + Q(few) + " > " + Q(dir / "palette-adam7.png"));
    ASSERT_EQ(PngInterlace(ReadFileBytes(png)), 1);
    EXPECT_EQ(PaletteRgb(MustReadFile(png)), PaletteRgb(indexed));

    // Grey + alpha and RGB + alpha from PAM.
    png = make("ga.png", "pamtopng " + Q(put("ga.pam", HandPam(grey, "GRAYSCALE_ALPHA", 2))) + " > " + Q(dir / "ga.png"));
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeGrayScale);
    ASSERT_TRUE(d.hasTransparency);
    // Colour and alpha are compared interleaved, so both planes must match.
    EXPECT_EQ(Interleave(d, 0, 2), Interleave(grey, 0, 2));
    png = make("rgba.png", "pamtopng " + Q(put("rgba.pam", HandPam(rgb, "RGB_ALPHA", 4))) + " > " + Q(dir / "rgba.png"));
    d = MustReadFile(png);
    ASSERT_EQ(d.mode, kModeRGBColor);
    EXPECT_EQ(Interleave(d, 0, 4), Interleave(rgb, 0, 4));
}

TEST_F(PeerTest, PnmFromNetpbmAndImageMagick)
{
    LG_REQUIRE_TOOL("pnmtoplainpnm");
    LG_REQUIRE_TOOL("pamdepth");
    LG_REQUIRE_TOOL("pamtopam");
    std::string ppm = put("src.ppm", HandPpm(rgb));
    std::string pgm = put("src.pgm", HandPgm(grey));
    std::string pbm = put("src.pbm", HandPbm(bitmap));

    // Plain forms.
    Document d = MustReadFile(make("plain.ppm", "pnmtoplainpnm " + Q(ppm) + " > " + Q(dir / "plain.ppm")));
    EXPECT_EQ(Interleave(d, 0, 3), Interleave(rgb, 0, 3));
    d = MustReadFile(make("plain.pgm", "pnmtoplainpnm " + Q(pgm) + " > " + Q(dir / "plain.pgm")));
    EXPECT_EQ(Differences(grey, d, 0, 0), 0u);

    // Raw PBM from the plain one, and PAM BLACKANDWHITE (opposite polarity
    // in the file) give the same bitmap.
    d = MustReadFile(make("raw.pbm", "pamtopnm " + Q(pbm) + " > " + Q(dir / "raw.pbm")));
    // Byte 1 of the file is '4', the raw PBM magic, so the reader's raw path is used rather than
    // the plain one.
    ASSERT_EQ(ReadFileBytes(dir / "raw.pbm")[1], '4');
    EXPECT_EQ(Differences(bitmap, d, 0, 0), 0u);
    // pamtopam reads the PBM on standard input and writes a PAM; the check below confirms it chose
    // BLACKANDWHITE.
    std::string bw = make("bw.pam", "pamtopam < " + Q(pbm) + " > " + Q(dir / "bw.pam"));
    Bytes bwFile = ReadFileBytes(bw);
    ASSERT_NE(std::string(bwFile.begin(), bwFile.end()).find("TUPLTYPE BLACKANDWHITE"), std::string::npos);
    d = MustReadFile(bw);
    ASSERT_EQ(d.mode, kModeBitmap);
    EXPECT_EQ(Differences(bitmap, d, 0, 0), 0u);

    // Other maxvals: up to 1000 (16-bit samples) and back is lossless;
    // down to 15, each sample is stretched back to 0..255 with rounding.
    d = MustReadFile(make("deep.ppm", "pamdepth 1000 " + Q(ppm) + " > " + Q(dir / "deep.ppm")));
    EXPECT_EQ(Interleave(d, 0, 3), Interleave(rgb, 0, 3));
    std::string shallow = make("shallow.pgm", "pamdepth 15 " + Q(pgm) + " > " + Q(dir / "shallow.pgm"));
    Bytes file = ReadFileBytes(shallow);
    // The header "P5\n37 23\n15\n" is 12 bytes, so the raster starts at offset 12.
    ASSERT_EQ(std::string(file.begin(), file.begin() + 12), "P5\n37 23\n15\n");
    d = MustReadFile(shallow);
    // 255 / 15 = 17, so maxval 15 maps exactly: 1 becomes 17 and 15 becomes 255.
    for (size_t i = 0; i < d.planeBytes(); ++i) ASSERT_EQ(d.planes[0][i], file[12 + i] * 17) << i;

    // ImageMagick's PAM, and its CMYK PAM with 16-bit ink amounts.
    if (HasTool("convert")) {
        d = MustReadFile(make("im.pam", "convert " + Q(ppm) + " pam:" + Q(dir / "im.pam")));
        EXPECT_EQ(Interleave(d, 0, 3), Interleave(rgb, 0, 3));
        // ImageMagick's raw cmyk output gives ink amounts, while the document stores each plane as
        // 255 minus the ink, so 0 ink reads back as 255.
        std::string cmyk = make("cmyk.pam", "convert " + Q(ppm) + " -colorspace CMYK pam:" + Q(dir / "cmyk.pam"));
        d = MustReadFile(cmyk);
        ASSERT_EQ(d.mode, kModeCMYKColor);
        Bytes ink = Capture("convert " + Q(cmyk) + " -depth 8 cmyk:-");
        Bytes planes = Interleave(d, 0, 4);
        ASSERT_EQ(ink.size(), planes.size());
        for (size_t i = 0; i < ink.size(); ++i) ASSERT_EQ(planes[i], 255 - ink[i]) << i;
    }
}

TEST_F(PeerTest, OurPngReadByPeers)
{
    LG_REQUIRE_TOOL("convert");
    LG_REQUIRE_TOOL("pngtopam");

    std::string png = write(rgb, "rgba.png");
    // Both peers must see the same RGBA samples the document holds.
    EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 rgba:-"), Interleave(rgb, 0, 4));
    EXPECT_EQ(PamRaster(Capture("pngtopam -alphapam " + Q(png))), Interleave(rgb, 0, 4));

    Document opaque = PatternDocument(kModeRGBColor, kW, kH);
    opaque.horizontalRes = 300 << 16;
    // 300 and 150 pixels per inch in 16.16 fixed point; identify reports them back in pixels per
    // inch below.
    opaque.verticalRes = 150 << 16;
    png = write(opaque, "rgb.png");
    EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 rgb:-"), Interleave(opaque, 0, 3));
    std::istringstream density(
        [&] {
            Bytes b = Capture("identify -units PixelsPerInch -format '%x %y' " + Q(png));
            return std::string(b.begin(), b.end());
        }());
    double x = 0, y = 0;
    density >> x >> y;
    EXPECT_NEAR(x, 300, 0.02);
    EXPECT_NEAR(y, 150, 0.02);

    png = write(grey, "ga.png");
    EXPECT_EQ(PamRaster(Capture("pngtopam -alphapam " + Q(png))), Interleave(grey, 0, 2));

    Document opaqueGrey = PatternDocument(kModeGrayScale, kW, kH);
    png = write(opaqueGrey, "grey.png");
    EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 gray:-"), opaqueGrey.planes[0]);

    png = write(bitmap, "bits.png");
    // A bitmap is written as a 1-bit PNG, and ImageMagick expands it to the same 8-bit plane.
    EXPECT_EQ(PngBitDepth(ReadFileBytes(png)), 1);
    EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 gray:-"), bitmap.planes[0]);

    png = write(indexed, "palette.png");
    // Colour type 3 is a palette; convert resolves the indices to the palette colours.
    EXPECT_EQ(PngColourType(ReadFileBytes(png)), 3);
    EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 rgb:-"), PaletteRgb(indexed));

    // CMYK and Lab arrive as the RGB this host renders them to.
    for (int16_t mode : {kModeCMYKColor, kModeLabColor}) {
        Document colour = PatternDocument(mode, kW, kH);
        png = write(colour, "colour.png");
        Bytes expected(colour.planeBytes() * 3);
        // RenderRgbRow fills one row at 3 bytes a pixel, and each row starts at row * kW * 3; row
        // 2, for example, starts at 222.
        for (int32_t row = 0; row < kH; ++row) imageio::RenderRgbRow(colour, row, expected.data() + size_t(row) * kW * 3);
        EXPECT_EQ(Capture("convert " + Q(png) + " -depth 8 rgb:-"), expected) << ModeName(mode);
    }
}

TEST_F(PeerTest, OurPnmReadByPeers)
{
    LG_REQUIRE_TOOL("convert");
    LG_REQUIRE_TOOL("pamtopnm");
    LG_REQUIRE_TOOL("pamchannel");

    // convert reads each written file back as 8-bit samples, which must equal the document's
    // planes.
    EXPECT_EQ(Capture("convert " + Q(write(bitmap, "b.pbm")) + " -depth 8 gray:-"), bitmap.planes[0]);
    EXPECT_EQ(Capture("convert " + Q(write(grey, "g.pgm")) + " -depth 8 gray:-"), grey.planes[0]);
    EXPECT_EQ(Capture("convert " + Q(write(rgb, "c.ppm")) + " -depth 8 rgb:-"), Interleave(rgb, 0, 3));
    // A .pnm name, as well as .ppm, must give a file the peers read as RGB.
    EXPECT_EQ(Capture("convert " + Q(write(rgb, "c.pnm")) + " -depth 8 rgb:-"), Interleave(rgb, 0, 3));

    // PAM: netpbm and ImageMagick see the same samples.
    std::string pam = write(rgb, "rgba.pam");
    EXPECT_EQ(Capture("convert " + Q(pam) + " -depth 8 rgba:-"), Interleave(rgb, 0, 4));
    // Through pamtopnm, only the three colour planes are compared.
    EXPECT_EQ(Capture("pamtopnm " + Q(pam) + " | convert - -depth 8 rgb:-"), Interleave(rgb, 0, 3));

    pam = write(bitmap, "bw.pam");
    // pamtopnm turns the BLACKANDWHITE PAM into a PBM, and ImageMagick must then see the bitmap's
    // plane.
    EXPECT_EQ(Capture("pamtopnm " + Q(pam) + " | convert - -depth 8 gray:-"), bitmap.planes[0]);

    Document cmyk = PatternDocument(kModeCMYKColor, kW, kH);
    Bytes ink = Capture("convert " + Q(write(cmyk, "cmyk.pam")) + " -depth 8 cmyk:-");
    Bytes planes = Interleave(cmyk, 0, 4);
    ASSERT_EQ(ink.size(), planes.size());
    // This is the reverse of the ink check in PnmFromNetpbmAndImageMagick: the written planes are
    // 255 minus ImageMagick's ink amounts.
    for (size_t i = 0; i < ink.size(); ++i) ASSERT_EQ(ink[i], 255 - planes[i]) << i;

    // Extra channels are counted in DEPTH after the colour (and alpha).
    Document extras = PatternDocument(kModeRGBColor, kW, kH, false, false, 2);
    pam = write(extras, "extras.pam");
    EXPECT_EQ(Capture("pamtopnm " + Q(pam) + " | convert - -depth 8 rgb:-"), Interleave(extras, 0, 3));
    // pamchannel numbers channels from 0, so 3 and 4 are the two extra channels after RGB,
    // compared with planes 3 and 4.
    EXPECT_EQ(PamRaster(Capture("pamchannel -infile " + Q(pam) + " 3 4")), Interleave(extras, 3, 2));
}

}  // namespace
}  // namespace lghost
