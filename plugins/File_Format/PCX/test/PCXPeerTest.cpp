// PCX against independent tools: files made by netpbm's ppmtopcx and by
// ImageMagick open with exactly the pixels pcxtoppm gives, and every file
// this module writes opens in pcxtoppm and ImageMagick with the pixels of
// the document it came from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "harness/HostSuites.h"
#include "ridedu/memory/MemoryControl.h"

// The module's entry point, which EntryOf hands to the host harness.
extern "C" void PCXEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;

namespace {

const char *kConvert = "/usr/bin/convert";

// The tests skip unless ppmtopcx and pcxtoppm are on the path and convert is executable at
// kConvert.
bool ToolsPresent()
{
    return fmttest::Run("command -v ppmtopcx >/dev/null && command -v pcxtoppm >/dev/null") &&
           fmttest::Run(std::string("test -x ") + kConvert);
}

// A negative colour count for Picture: two colours, red and yellow, neither of them black or
// white. std::abs turns it into a count of 2.
constexpr int kTwoColoured = -2;

// An image of `colours` distinct colours (or a gradient of many when more
// than 256), each row shifted so that runs and literals both occur.
std::vector<RGB> Picture(int w, int h, int colours)
{
    std::vector<RGB> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RGB &p = px[size_t(y * w + x)];
            // Above 256 colours, Picture makes a gradient in which most pixels differ.
            if (colours > 256) {
                p = {uint8_t(x * 3), uint8_t(y * 20), uint8_t((x * y) & 255)};
            } else {
                // Three pixels share k before it steps, and each row shifts by one. At row 0, x 0
                // to 2 give k 0 and x 3 to 5 give 1; at row 1, x 0 already gives 1.
                int k = ((x / 3) + y) % std::abs(colours);  // runs of three
                if (colours == kTwoColoured) p = k ? RGB{255, 255, 0} : RGB{200, 0, 0};
                else if (colours == 2) p = k ? RGB{255, 255, 255} : RGB{0, 0, 0};
                else p = {uint8_t(k * 37 % 256), uint8_t(255 - k * 11), uint8_t(k * 91 % 256)};
            }
        }
    return px;
}

class PCXPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolsPresent()) GTEST_SKIP() << "netpbm or ImageMagick missing";
        // Moving mode is switched on for each test and off again in TearDown.
        ridedu::memory::SetMovingMode(true);
    }
    void TearDown() override
    {
        // No host buffer may outlive a read or a write.
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    lghost::FormatEntry Entry() { return fmttest::EntryOf("PCX", PCXEntry, &cell_); }
    testsupport::TempDir dir_;
    // The data cell handed to the entry point across calls.
    intptr_t cell_ = 0;
};

TEST_F(PCXPeer, FilesFromOtherToolsOpenWithThePixelsPcxtoppmGives)
{
    struct Case {
        const char *name;
        int w, h, colours;
        std::string make;  // shell command from src.ppm to the PCX file (%s: the output)
        int bits, planes;  // expected in the header
    } cases[] = {
        {"mono", 13, 7, 2, "ppmtopcx src.ppm", 1, 1},
        {"two colours other than black and white", 13, 5, kTwoColoured, "ppmtopcx src.ppm", 1, 1},
        {"three colours in planes", 13, 5, 3, "ppmtopcx src.ppm", 1, 2},
        {"four colours in planes", 13, 7, 4, "ppmtopcx src.ppm", 1, 2},
        {"four colours packed", 13, 7, 4, "ppmtopcx -packed src.ppm", 2, 1},
        {"eight colours in planes, odd width", 17, 4, 8, "ppmtopcx src.ppm", 1, 3},
        {"eight colours packed", 17, 4, 8, "ppmtopcx -packed src.ppm", 4, 1},
        {"sixteen colours in planes", 33, 6, 16, "ppmtopcx src.ppm", 1, 4},
        {"sixteen colours packed, odd width", 31, 6, 16, "ppmtopcx -packed src.ppm", 4, 1},
        {"four colours in four planes", 9, 3, 4, "ppmtopcx -planes=4 src.ppm", 1, 4},
        {"four colours as 8-bit", 13, 7, 4, "ppmtopcx -8bit src.ppm", 8, 1},
        {"two hundred colours", 21, 11, 200, "ppmtopcx src.ppm", 8, 1},
        {"true colour, odd width", 67, 9, 1000, "ppmtopcx src.ppm", 8, 3},
        {"true colour forced", 13, 7, 4, "ppmtopcx -24bit src.ppm", 8, 3},
        {"ImageMagick true colour", 67, 9, 1000, std::string(kConvert) + " src.ppm pcx:-", 8, 3},
        {"ImageMagick palette", 21, 11, 200, std::string(kConvert) + " src.ppm -type palette pcx:-", 8, 1},
        {"ImageMagick sixteen colours", 13, 7, 16, std::string(kConvert) + " src.ppm -type palette pcx:-", 8, 1},
    };
    // For each case: make a PPM, convert it to PCX with the peer command, and check bits per pixel
    // (byte 3) and plane count (byte 65). Then decode it with pcxtoppm as the reference, read it
    // with this module, and compare the size and every pixel.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir_.file("src.ppm"), pcx = dir_.file("in.pcx"), peer = dir_.file("peer.ppm");
        fmttest::WritePPM(src, c.w, c.h, Picture(c.w, c.h, c.colours));
        // Runs in the temp directory so the command's src.ppm resolves, with its output going to
        // in.pcx.
        ASSERT_TRUE(fmttest::Run("cd " + dir_.path.string() + " && (" + c.make + ") > " + pcx));
        std::vector<uint8_t> bytes = fmttest::ReadBytes(pcx);
        ASSERT_GT(bytes.size(), 128u);
        EXPECT_EQ(bytes[3], c.bits);
        EXPECT_EQ(bytes[65], c.planes);
        ASSERT_TRUE(fmttest::Run("pcxtoppm " + pcx + " > " + peer));
        int pw = 0, ph = 0;
        std::vector<RGB> want;
        ASSERT_TRUE(fmttest::PeerPixels(peer, pw, ph, want));

        lghost::Document doc;
        auto report = lghost::ReadFormatFile(Entry(), pcx, doc, {});
        ASSERT_TRUE(report.ok()) << report.message();
        ASSERT_EQ(doc.width, pw);
        ASSERT_EQ(doc.height, ph);
        EXPECT_TRUE(fmttest::ToRGB(doc) == want);
    }
}

// Builds an indexed document whose first `colours` entries get distinct colours. Blue is forced
// odd, so none of them is black, the colour of every later entry including 255. FewColours then
// counts exactly `colours` entries, or 4 when there are fewer.
lghost::Document Indexed(int w, int h, int colours, bool withHighIndex = false)
{
    lghost::Document d = lghost::Document::Make(kModeIndexedColor, w, h);
    for (int i = 0; i < 256; ++i) d.red[i] = d.green[i] = d.blue[i] = 0;
    for (int k = 0; k < colours; ++k) {
        d.red[k] = uint8_t(k * 37 % 256);
        d.green[k] = uint8_t(255 - k * 11);
        d.blue[k] = uint8_t(k * 91 % 256 | 1);
    }
    if (colours < 256) {
        // Entries past those in use all hold one colour, black.
        for (int i = colours; i < 256; ++i) d.red[i] = d.green[i] = d.blue[i] = 0;
    }
    d.paletteSize = colours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d.planes[0][size_t(y * w + x)] = uint8_t(((x / 3) + y) % colours);
    if (withHighIndex) d.planes[0][0] = 200;  // an unused entry: black, the nearest is written
    return d;
}

TEST_F(PCXPeer, WrittenFilesOpenInPcxtoppmAndImageMagick)
{
    struct Case {
        const char *name;
        lghost::Document doc;
        int bits, planes;
    };
    std::vector<Case> cases;
    {
        lghost::Document d = lghost::Document::Make(kModeBitmap, 13, 7);
        // Bitmap bytes repeat two 0s, then three 255s, along the plane.
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[0][i] = (i % 5 < 2) ? 0 : 255;
        cases.push_back({"bitmap, odd width", d, 1, 1});
        lghost::Document one = lghost::Document::Make(kModeBitmap, 1, 3);
        one.planes[0] = {0, 255, 0};
        cases.push_back({"bitmap one pixel wide", one, 1, 1});
    }
    {
        lghost::Document d = lghost::Document::Make(kModeGrayScale, 13, 6);
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[0][i] = uint8_t(i * 7);
        cases.push_back({"greyscale", d, 8, 1});
    }
    // Two and four colours both count as four, so they go out as four one-bit planes.
    cases.push_back({"two colours", Indexed(13, 5, 2), 1, 4});
    cases.push_back({"four colours", Indexed(2, 3, 4), 1, 4});
    cases.push_back({"eight colours", Indexed(17, 4, 8), 1, 4});
    cases.push_back({"sixteen colours", Indexed(33, 6, 16), 1, 4});
    // Pixel 0 uses entry 200, which is black. Entries 8 to 15 are black too, so index 8 goes into
    // the file and the colour is kept.
    cases.push_back({"eight colours with an index past them", Indexed(9, 4, 8, true), 1, 4});
    // Five entries are not 4, 8 or 16, so the image goes out as eight-bit indices with a trailing
    // palette.
    cases.push_back({"five colours", Indexed(11, 4, 5), 8, 1});
    cases.push_back({"two hundred colours", Indexed(21, 11, 200), 8, 1});
    {
        lghost::Document d = lghost::Document::Make(kModeRGBColor, 19, 9);
        auto px = Picture(19, 9, 1000);  // every pixel its own colour
        for (size_t i = 0; i < px.size(); ++i) {
            d.planes[0][i] = px[i].r;
            d.planes[1][i] = px[i].g;
            d.planes[2][i] = px[i].b;
        }
        // Equal bytes across the end of one plane's line and the start of the next.
        for (int y = 0; y < 9; ++y) d.planes[0][size_t(y * 19 + 18)] = d.planes[1][size_t(y * 19)] = 0;
        cases.push_back({"RGB, odd width", d, 8, 3});
        lghost::Document one = lghost::Document::Make(kModeRGBColor, 1, 1, 0, 77);
        cases.push_back({"RGB one pixel", one, 8, 3});
    }
    // For each case: write through the module, then check header bits and planes, even bytes per
    // line, that the estimate ran with a size equal to the file's, and that revert info names this
    // module. Then both peers and this module's reader must return the document's pixels.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.file("out.pcx");
        const std::vector<RGB> want = fmttest::ToRGB(c.doc);
        lghost::Document doc = c.doc;
        auto report = lghost::WriteFormatFile(Entry(), doc, out, {});
        ASSERT_TRUE(report.ok()) << report.message();
        std::vector<uint8_t> bytes = fmttest::ReadBytes(out);
        ASSERT_GT(bytes.size(), 128u);
        EXPECT_EQ(bytes[3], c.bits);
        EXPECT_EQ(bytes[65], c.planes);
        // Bytes per line is a little-endian word at offset 66.
        EXPECT_EQ((bytes[66] | bytes[67] << 8) % 2, 0) << "bytes per line are even";
        EXPECT_TRUE(report.estimated);
        EXPECT_EQ(report.minFileBytes, int32_t(bytes.size()));
        EXPECT_EQ(report.maxFileBytes, int32_t(bytes.size()));
        EXPECT_EQ(doc.revert.module, "PCX");

        for (const std::string &peer : {std::string("pcxtoppm ") + out + " > " + dir_.file("n.ppm"),
                                        std::string(kConvert) + " " + out + " -depth 8 " + dir_.file("n.ppm")}) {
            SCOPED_TRACE(peer);
            ASSERT_TRUE(fmttest::Run(peer));
            int pw = 0, ph = 0;
            std::vector<RGB> got;
            ASSERT_TRUE(fmttest::PeerPixels(dir_.file("n.ppm"), pw, ph, got));
            ASSERT_EQ(pw, c.doc.width);
            ASSERT_EQ(ph, c.doc.height);
            EXPECT_TRUE(got == want);
        }
        // And back through this module: the same pixels, the same mode.
        lghost::Document back;
        auto again = lghost::ReadFormatFile(Entry(), out, back, {});
        ASSERT_TRUE(again.ok()) << again.message();
        // The mode must survive the round trip; for example, sixteen-colour planes must come back
        // as indexed.
        EXPECT_EQ(back.mode, c.doc.mode);
        EXPECT_TRUE(fmttest::ToRGB(back) == want);
    }
}

TEST_F(PCXPeer, ResolutionIsWrittenInWholePixelsPerInch)
{
    struct Case {
        Fixed res;
        int want;
    } cases[] = {{Fixed(72.4 * 65536), 72}, {Fixed(299.6 * 65536), 300}, {Fixed(20000) << 16, 9999}};
    for (const auto &c : cases) {
        lghost::Document d = lghost::Document::Make(kModeGrayScale, 2, 2);
        d.horizontalRes = d.verticalRes = c.res;
        ASSERT_TRUE(lghost::WriteFormatFile(Entry(), d, dir_.file("r.pcx"), {}).ok());
        auto b = fmttest::ReadBytes(dir_.file("r.pcx"));
        // Horizontal and vertical resolution are little-endian words at offsets 12 and 14.
        EXPECT_EQ(b[12] | b[13] << 8, c.want);
        EXPECT_EQ(b[14] | b[15] << 8, c.want);
    }
}

TEST_F(PCXPeer, WriteWithoutEstimateChoosesTheSameLayout)
{
    lghost::Document d = Indexed(13, 5, 16);
    lghost::FormatWriteOptions skip;
    // Without the estimate, DoWriteStart chooses the layout itself and uses the default file
    // buffer size. The bytes must still match the estimated write.
    skip.runEstimate = false;
    ASSERT_TRUE(lghost::WriteFormatFile(Entry(), d, dir_.file("a.pcx"), skip).ok());
    ASSERT_TRUE(lghost::WriteFormatFile(Entry(), d, dir_.file("b.pcx"), {}).ok());
    EXPECT_EQ(fmttest::ReadBytes(dir_.file("a.pcx")), fmttest::ReadBytes(dir_.file("b.pcx")));
}

TEST_F(PCXPeer, ModesWithoutAPCXFormAreRefused)
{
    lghost::Document d = lghost::Document::Make(kModeCMYKColor, 4, 4);
    auto report = lghost::WriteFormatFile(Entry(), d, dir_.file("c.pcx"), {});
    // CMYK has no PCX layout: the result is resultUnsupported and no file is left behind.
    EXPECT_EQ(report.result, resultUnsupported);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("c.pcx")));
}

}  // namespace
