// GIF against independent tools: files made by giflib's gifbuild (from text
// descriptions) and by ImageMagick open with the pixels gif2rgb or
// ImageMagick give, and every file this module writes decodes in gif2rgb
// and ImageMagick to the pixels of the document it came from.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <sstream>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "GIFFileBuilder.h"
#include "LZWCodec.h"
#include "harness/HostSuites.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

// Checks this GIF module against outside tools, calling the module through GIFEntry. Files written
// by giflib's gifbuild (from text made by Screen, Map and NoiseImage) and by ImageMagick's convert
// must open with the pixels that gif2rgb's raw output or ImageMagick's coalesced last frame shows.
// Documents written by the module must decode in gif2rgb, in ImageMagick and in the module's own
// reader to the document's RGB, with a header and size estimate the test predicts. The fixture
// skips every test when a tool is missing. It keeps moving memory mode on for each test and, at
// teardown, requires that no host buffers remain. The estimate test calls the selectors directly,
// without the harness.
extern "C" void GIFEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;

namespace {

// Fixed path: ToolsPresent checks that this file is executable, and finds gifbuild and gif2rgb
// through the shell's command -v.
const char *kConvert = "/usr/bin/convert";

bool ToolsPresent()
{
    // All three tools must be present; a test that lacks any one of them is skipped, not failed.
    return fmttest::Run("command -v gifbuild >/dev/null && command -v gif2rgb >/dev/null") &&
           fmttest::Run(std::string("test -x ") + kConvert);
}

class GIFPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes before moving mode is switched on, so a skipped test never changes the
        // memory mode.
        if (!ToolsPresent()) GTEST_SKIP() << "giflib tools or ImageMagick missing";
        ridedu::memory::SetMovingMode(true);
    }
    void TearDown() override
    {
        // Every host buffer the test allocated through the harness must have been released by the
        // time the test ends.
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // The harness wraps GIFEntry under the module name "gifformat" and passes the address of
    // cell_, so every call within one test shares that one data cell.
    lghost::FormatEntry Entry() { return fmttest::EntryOf("gifformat", GIFEntry, &cell_); }

    // The screen as gif2rgb renders it: raw RGB of width x height.
    bool Gif2Rgb(const std::string &gif, int w, int h, std::vector<RGB> &px)
    {
        const std::string raw = dir_.file("peer.rgb");
        // The old output is removed first, so a gif2rgb run that fails cannot leave an earlier
        // case's pixels to be compared.
        std::filesystem::remove(raw);
        if (!fmttest::Run("gif2rgb -1 -o " + raw + " " + gif)) return false;
        const std::vector<uint8_t> b = fmttest::ReadBytes(raw);
        // gif2rgb renders the whole logical screen, so its size must match the document's, for
        // example 9 x 7 x 3 = 189 bytes; any other size means the screens differ.
        if (b.size() != size_t(w) * size_t(h) * 3) return false;
        px.clear();
        // The raw bytes are interleaved R, G, B, so each group of three becomes one pixel.
        for (size_t i = 0; i < b.size(); i += 3) px.push_back({b[i], b[i + 1], b[i + 2]});
        return true;
    }

    // The last frame of ImageMagick's coalesced sequence: every image drawn
    // on the screen in turn.
    bool Coalesced(const std::string &gif, int &w, int &h, std::vector<RGB> &px)
    {
        // A fresh directory for each call, so a frame left over from an earlier file can never be
        // picked as the last one.
        const std::filesystem::path frames = dir_.path / "frames";
        std::filesystem::remove_all(frames);
        std::filesystem::create_directory(frames);
        // -coalesce draws each image over the ones before it, and +adjoin writes each frame to its
        // own numbered file, f0000.ppm, f0001.ppm and so on.
        if (!fmttest::Run(std::string(kConvert) + " " + gif + " -coalesce +adjoin " + (frames / "f%04d.ppm").string()))
            return false;
        std::string last;
        // The numbers are zero-padded to four digits, so the greatest name is the highest-numbered
        // frame; for example, f0010 sorts after f0009.
        for (const auto &e : std::filesystem::directory_iterator(frames))
            if (e.path().string() > last) last = e.path().string();
        // An empty name means convert wrote no frame at all.
        return !last.empty() && fmttest::PeerPixels(last, w, h, px);
    }

    lghost::Document ReadOk(const std::string &gif)
    {
        lghost::Document doc;
        auto report = lghost::ReadFormatFile(Entry(), gif, doc, {});
        // A failure is recorded but the document is still returned; callers then assert on its
        // width or size before comparing pixels.
        EXPECT_TRUE(report.ok()) << report.message();
        return doc;
    }

    // gifbuild's file from a text description.
    std::string Build(const std::string &text, const std::string &name)
    {
        // The description is saved as name.txt beside the GIF, and gifbuild's standard output is
        // redirected into the GIF's path.
        fmttest::WriteBytes(dir_.file(name + ".txt"), std::vector<uint8_t>(text.begin(), text.end()));
        const std::string gif = dir_.file(name);
        // EXPECT rather than ASSERT, so the path is still returned; if gifbuild failed, the read
        // or gif2rgb call that follows fails.
        EXPECT_TRUE(fmttest::Run("gifbuild " + dir_.file(name + ".txt") + " > " + gif));
        return gif;
    }

    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

// Writes one "rgb r g b" line per colour, adding " is k" to name entry i by keys[i] when keys are
// given, and ends with "end". keys must hold at least as many characters as there are colours.
std::string Map(const std::vector<std::array<int, 3>> &colours, const char *keys)
{
    std::ostringstream s;
    for (size_t i = 0; i < colours.size(); ++i) {
        s << "rgb " << colours[i][0] << " " << colours[i][1] << " " << colours[i][2];
        if (keys) s << " is " << keys[i];
        s << "\n";
    }
    s << "end\n";
    return s.str();
}

// A noise image of `colours` entries as a gifbuild hex raster.
std::string NoiseImage(int w, int h, int colours, uint32_t seed, const std::string &declarations = "")
{
    // The seeded generator makes each raster the same on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::ostringstream s;
    // The declarations go between "image" and "image bits", so a caller can set interlacing or a
    // position such as "image left 4".
    s << "image\n" << declarations << "image bits " << w << " by " << h << " hex\n";
    char buf[16];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each pixel is written as two hex digits of rng() % colours, so with up to 256
            // colours every index fits.
            std::snprintf(buf, sizeof buf, "%02x", unsigned(rng() % unsigned(colours)));
            s << buf;
        }
        s << "\n";
    }
    return s.str();
}

std::string Screen(int w, int h, int colours, int background)
{
    std::vector<std::array<int, 3>> map;
    // Entry i is (i*37 % 256, (255 - i*11) & 255, i*91 % 256); for example, i = 1 gives (37, 244,
    // 91) and i = 3 gives (111, 222, 17).
    for (int i = 0; i < colours; ++i) map.push_back({(i * 37) % 256, (255 - i * 11) & 255, (i * 91) % 256});
    std::ostringstream s;
    s << "screen width " << w << "\nscreen height " << h << "\nscreen colors " << colours << "\nscreen background "
      << background << "\nscreen map\n"
      << Map(map, colours <= 4 ? "abcd" : nullptr);
    return s.str();
}

// The image data of a one-image file rewritten in sub-blocks of one byte.
std::vector<uint8_t> OneByteBlocks(const std::vector<uint8_t> &f)
{
    // The header and screen descriptor take 13 bytes. Byte 10's top bit marks a global table of 3
    // << (n + 1) bytes, where n is its low three bits; for example, n = 7 gives 768 bytes.
    size_t at = 13;
    if (f[10] & 0x80) at += size_t(3) << ((f[10] & 7) + 1);
    // The image separator must follow the table at once, so this works only on files with no
    // extension before the image.
    EXPECT_EQ(f[at], ',');
    // The image descriptor is ',' followed by left, top, width and height (two bytes each), then
    // its packed byte at offset 9, which can announce a local table.
    const uint8_t packed = f[at + 9];
    at += 10;
    if (packed & 0x80) at += size_t(3) << ((packed & 7) + 1);
    // Everything up to and including the LZW minimum code size byte is copied unchanged.
    std::vector<uint8_t> out(f.begin(), f.begin() + long(at + 1));  // through the code size
    ++at;
    // Each sub-block is a length byte followed by that many data bytes. Every data byte is re-sent
    // as a block of length one, until the zero-length terminator is reached.
    while (f[at] != 0) {
        for (size_t i = 0; i < f[at]; ++i) {
            out.push_back(1);
            out.push_back(f[at + 1 + i]);
        }
        at += size_t(f[at]) + 1;
    }
    // The terminator, the trailer and anything after them are copied as they are.
    out.insert(out.end(), f.begin() + long(at), f.end());
    return out;
}

TEST_F(GIFPeer, GifbuildFilesOpenWithThePixelsGif2rgbGives)
{
    struct Case {
        const char *name;
        std::string text;
        int16_t mode;
    };
    std::vector<Case> cases;
    // A 9 x 7 screen with background 2; the two images cover only parts of it, so the rest of the
    // screen must show the background colour.
    cases.push_back({"offset images on the background",
                     Screen(9, 7, 4, 2) + "image\nimage left 1\nimage top 2\nimage bits 3 by 2\nabc\ncba\n" +
                         "image\nimage left 5\nimage top 0\nimage bits 4 by 5\nabcd\ndcba\naaaa\nbbbb\nabab\n",
                     kModeIndexedColor});
    for (int rows = 1; rows <= 4; ++rows) {
        std::string raster;
        // Row y starts with the y-th letter, so the rows differ and a misplaced interlaced row
        // shows up; heights of 1 to 4 leave some of the interlace passes empty.
        for (int y = 0; y < rows; ++y) raster += std::string("abcd").substr(size_t(y), 1) + "abc\n";
        cases.push_back({"interlaced rows", Screen(4, rows, 4, 0) + "image\nimage interlaced\nimage bits 4 by " +
                                                std::to_string(rows) + "\n" + raster,
                         kModeIndexedColor});
    }
    // A 31 x 37 interlaced image at (4, 5) on a 40 x 45 screen: 37 rows is not a multiple of 8, so
    // the passes end part-way through a group of rows.
    cases.push_back({"interlaced, 37 rows, offset", Screen(40, 45, 256, 3) + NoiseImage(31, 37, 256, 3, "image interlaced\nimage left 4\nimage top 5\n"),
                     kModeIndexedColor});
    cases.push_back({"noise that fills the table and clears", Screen(160, 120, 256, 0) + NoiseImage(160, 120, 256, 9),
                     kModeIndexedColor});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string gif = Build(c.text, "case" + std::to_string(i) + ".gif");
        lghost::Document doc = ReadOk(gif);
        // The document's width must be known before its size is used to check gif2rgb's output.
        ASSERT_GT(doc.width, 0);
        EXPECT_EQ(doc.mode, c.mode);
        std::vector<RGB> want;
        ASSERT_TRUE(Gif2Rgb(gif, doc.width, doc.height, want));
        EXPECT_TRUE(fmttest::ToRGB(doc) == want);
    }
}

TEST_F(GIFPeer, OneLocalTableAndNoGlobalOneAsGif2rgbShowsIt)
{
    // gifbuild always writes a global table: this file is built here.
    giftest::GifBuilder b;
    b.screenWidth = 5;
    b.screenHeight = 3;
    b.background = 1;
    // An image of 3 x 2 at (1, 1) carrying its own four-colour table, while b.global is left
    // empty; background 1 then has no global table to index.
    b.indices(1, 1, 3, 2, {0, 1, 2, 3, 3, 0}, {{10, 20, 30}, {200, 100, 0}, {0, 0, 0}, {255, 255, 255}});
    const std::string gif = dir_.file("local.gif");
    fmttest::WriteBytes(gif, b.file());
    lghost::Document doc = ReadOk(gif);
    EXPECT_EQ(doc.mode, kModeIndexedColor);
    std::vector<RGB> want;
    ASSERT_TRUE(Gif2Rgb(gif, 5, 3, want));
    EXPECT_TRUE(fmttest::ToRGB(doc) == want);
}

TEST_F(GIFPeer, OneByteSubBlocksReadAsGif2rgbReadsThem)
{
    // A 120 x 90 image of 256-colour noise gives a long code stream that spans many 255-byte
    // sub-blocks before the rewrite.
    const std::string gif = Build(Screen(120, 90, 256, 0) + NoiseImage(120, 90, 256, 4), "big.gif");
    const std::vector<uint8_t> rechunked = OneByteBlocks(fmttest::ReadBytes(gif));
    const std::string small = dir_.file("small-blocks.gif");
    fmttest::WriteBytes(small, rechunked);
    std::vector<RGB> want, peerSmall;
    ASSERT_TRUE(Gif2Rgb(gif, 120, 90, want));
    ASSERT_TRUE(Gif2Rgb(small, 120, 90, peerSmall));
    ASSERT_TRUE(peerSmall == want);  // the rewrite kept the data
    // The module reads the rewritten file, not the original.
    EXPECT_TRUE(fmttest::ToRGB(ReadOk(small)) == want);
}

TEST_F(GIFPeer, ImageMagickSequencesOpenAsItCoalescesThem)
{
    const std::string c = kConvert;
    struct Case {
        const char *name;
        // Each command runs from the temporary folder, because it names its output m.gif with a
        // relative path.
        std::string make;  // from the folder; writes m.gif
        bool stripTransparency;
    } cases[] = {
        {"images placed with -page, local tables",
         c + " -size 20x15 xc:'#336699' \\( -size 7x5 gradient:red-yellow -repage +3+4 \\) "
             "\\( -size 6x6 xc:green -fill blue -draw 'rectangle 1,1 4,4' -repage +12+2 \\) -set dispose none m.gif",
         false},
        {"a transparent image, shown with its transparent colour",
         c + " -size 20x15 xc:'#336699' \\( -size 6x6 xc:none -fill blue -draw 'rectangle 1,1 4,4' -repage +12+2 \\) "
             "\\( -size 5x5 xc:none -fill yellow -draw 'point 2,2' -repage +1+1 \\) -set dispose none m.gif",
         true},
        {"interlaced", c + " -size 33x21 gradient:white-navy -interlace GIF m.gif", false},
        // More pixels than the decoder keeps behind it to copy strings from.
        {"a plasma of 384000 pixels", c + " -size 800x480 -seed 3 plasma:fractal +dither -remap netscape: m.gif", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string gif = dir_.file("m.gif");
        // Removed first, so a failed command cannot leave the previous case's file to be read.
        std::filesystem::remove(gif);
        ASSERT_TRUE(fmttest::Run("cd " + dir_.path.string() + " && " + k.make));
        std::string judged = gif;
        if (k.stripTransparency) {
            // This reader leaves graphic control blocks aside: the judge reads
            // the same file with its transparency switched off by giflib.
            judged = dir_.file("opaque.gif");
            // gifbuild -d dumps the file as text; sed sets every transparent index to -1, and
            // gifbuild builds the text back. Only ImageMagick sees this copy; the module reads the
            // original.
            ASSERT_TRUE(fmttest::Run("gifbuild -d " + gif + " | sed 's/transparent index .*/transparent index -1/' | gifbuild > " + judged));
        }
        int w = 0, h = 0;
        std::vector<RGB> want;
        ASSERT_TRUE(Coalesced(judged, w, h, want));
        lghost::Document doc = ReadOk(gif);
        // The sizes are asserted first, because the pixel vectors can only be compared when both
        // sides have the same screen.
        ASSERT_EQ(doc.width, w);
        ASSERT_EQ(doc.height, h);
        EXPECT_TRUE(fmttest::ToRGB(doc) == want);
    }
}

// Builds an indexed document whose 256-entry palette is `tail`, except for the first `colours`
// entries. For example, entry 0 is (20, 235, 30). Its pixels are random in [0, colours). When
// highIndex is given, the first and last pixels use it; for example, 200 with six colours shows
// the tail colour.
lghost::Document Indexed(int w, int h, int colours, uint32_t seed, RGB tail, int highIndex = -1)
{
    lghost::Document d = lghost::Document::Make(kModeIndexedColor, w, h);
    for (int i = 0; i < 256; ++i) {
        d.red[i] = tail.r;
        d.green[i] = tail.g;
        d.blue[i] = tail.b;
    }
    for (int k = 0; k < colours; ++k) {
        d.red[k] = uint8_t(k * 37 % 200 + 20);
        d.green[k] = uint8_t(255 - k * 11 % 200 - 20);
        d.blue[k] = uint8_t(k * 91 % 200 + 30);
    }
    d.paletteSize = 256;
    std::mt19937 rng(seed);
    for (auto &p : d.planes[0]) p = uint8_t(rng() % unsigned(colours));
    if (highIndex >= 0) d.planes[0][0] = d.planes[0][size_t(w * h - 1)] = uint8_t(highIndex);
    return d;
}

TEST_F(GIFPeer, WrittenFilesDecodeInGif2rgbAndImageMagick)
{
    struct Case {
        const char *name;
        lghost::Document doc;
        int bits;      // of the table written
        int codeSize;  // LZW minimum code size
    };
    std::vector<Case> cases;
    {
        lghost::Document d = lghost::Document::Make(kModeBitmap, 13, 7);
        // A bitmap whose pixels are 0 or 255 in a repeating run of five: two pixels at 0, then
        // three at 255.
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[0][i] = (i % 5 < 2) ? 0 : 255;
        cases.push_back({"bitmap, odd width", d, 1, 2});
        lghost::Document one = lghost::Document::Make(kModeBitmap, 1, 3);
        one.planes[0] = {0, 255, 0};
        cases.push_back({"bitmap one pixel wide", one, 1, 2});
    }
    {
        lghost::Document d = lghost::Document::Make(kModeGrayScale, 131, 17);
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[0][i] = uint8_t((i * 7) ^ (i / 131));
        cases.push_back({"greyscale", d, 8, 8});
    }
    cases.push_back({"256 colours of noise: the table fills and clears", Indexed(300, 200, 256, 1, {1, 2, 3}), 8, 8});
    cases.push_back({"six colours and a black tail", Indexed(31, 9, 6, 2, {0, 0, 0}), 3, 3});
    cases.push_back({"indices past the trimmed table show its colour", Indexed(31, 9, 6, 3, {0, 0, 0}, 200), 3, 3});
    cases.push_back({"three colours and a white tail", Indexed(17, 5, 3, 4, {255, 255, 255}, 255), 2, 2});
    cases.push_back({"one colour and a black tail", Indexed(5, 5, 1, 5, {0, 0, 0}), 1, 2});
    {
        // One colour with index 77 at the corners. Setting entry 0 to black makes it equal to the
        // tail, so every pixel shows black.
        lghost::Document d = Indexed(9, 4, 1, 6, {0, 0, 0}, 77);
        d.red[0] = d.green[0] = d.blue[0] = 0;  // all black
        cases.push_back({"an all-black table", d, 1, 2});
    }
    cases.push_back({"bands of four rows", Indexed(16000, 9, 16, 7, {9, 9, 9}), 8, 8});
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.file("out.gif");
        // The write can change the document it is given (it stores revert data there), so it gets
        // a copy and c.doc keeps the original size and pixels.
        const std::vector<RGB> want = fmttest::ToRGB(c.doc);
        lghost::Document doc = c.doc;
        auto report = lghost::WriteFormatFile(Entry(), doc, out, {});
        ASSERT_TRUE(report.ok()) << report.message();
        const std::vector<uint8_t> bytes = fmttest::ReadBytes(out);
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
        // The packed byte holds the global-table flag, the colour resolution bits - 1 in bits 4 to
        // 6, and the table size bits - 1 in the low bits; for example, bits = 3 gives 0x80 | 0x20
        // | 2 = 0xA2.
        EXPECT_EQ(bytes[10], 0x80 | (c.bits - 1) << 4 | (c.bits - 1));
        // The code size byte sits after 13 bytes of header, a table of 3 << bits bytes and the
        // 10-byte image descriptor; for example, 8 bits gives 13 + 768 + 10 = 791.
        EXPECT_EQ(bytes[13 + (3 << c.bits) + 10], c.codeSize);
        EXPECT_EQ(bytes.back(), ';');
        EXPECT_TRUE(report.estimated);
        // The lower bound is the table plus 16 bytes; for example, a 3-bit table of 24 bytes gives
        // 40.
        EXPECT_EQ(report.minFileBytes, (3 << c.bits) + 16);
        EXPECT_LE(report.minFileBytes, int32_t(bytes.size()));
        EXPECT_GE(report.maxFileBytes, int32_t(bytes.size()));

        std::vector<RGB> got;
        ASSERT_TRUE(Gif2Rgb(out, c.doc.width, c.doc.height, got));
        EXPECT_TRUE(got == want) << "gif2rgb";
        int w = 0, h = 0;
        // -depth 8 asks for 8-bit samples in the PPM that PeerPixels reads.
        ASSERT_TRUE(fmttest::Run(std::string(kConvert) + " " + out + " -depth 8 " + dir_.file("im.ppm")));
        ASSERT_TRUE(fmttest::PeerPixels(dir_.file("im.ppm"), w, h, got));
        ASSERT_EQ(w, c.doc.width);
        ASSERT_EQ(h, c.doc.height);
        EXPECT_TRUE(got == want) << "ImageMagick";
        // And back through this module.
        lghost::Document back = ReadOk(out);
        // Bitmap, greyscale and indexed documents all come back as indexed color.
        EXPECT_EQ(back.mode, kModeIndexedColor);
        EXPECT_TRUE(fmttest::ToRGB(back) == want);
    }
}

TEST_F(GIFPeer, ModesWithoutAGIFFormAreRefused)
{
    for (int16_t mode : {kModeRGBColor, kModeCMYKColor}) {
        lghost::Document d = lghost::Document::Make(mode, 4, 4);
        auto report = lghost::WriteFormatFile(Entry(), d, dir_.file("c.gif"), {});
        EXPECT_EQ(report.result, resultUnsupported);
        // A refused write must leave no file behind.
        EXPECT_FALSE(std::filesystem::exists(dir_.file("c.gif")));
    }
}

TEST_F(GIFPeer, EstimateOfLargeImagesStaysIn32Bits)
{
    FormatBlock rec{};
    intptr_t cell = 0;
    int16_t result = 1;
    // The entry allocates its handles through this procedure, since no harness supplies one here.
    rec.newHandleProc = NewHandle;
    rec.colorMode = kModeIndexedColor;
    rec.imageWidth = 30000;
    rec.imageHeight = 30000;
    for (int i = 0; i < 256; ++i) rec.redTable[i] = uint8_t(i);
    // Prepare comes first, then start; the estimate is read only after start.
    GIFEntry(formatSelectorEstimatePrepare, &rec, &cell, &result);
    GIFEntry(formatSelectorEstimateStart, &rec, &cell, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec.minFileBytes, 3 * 256 + 16);
    // The file size bound for 30000 x 30000 pixels is capped at the largest 32-bit signed value
    // instead of wrapping around.
    EXPECT_EQ(rec.maxFileBytes, 0x7FFFFFFF);
    rec.imageWidth = 10;
    rec.imageHeight = 3;
    GIFEntry(formatSelectorEstimateStart, &rec, &cell, &result);
    // 3 rows of (257 x 10 + 15) / 8 rounded down to even bytes, a length
    // byte per 255 of them, the table and the rest of the file.
    EXPECT_EQ(rec.maxFileBytes, 966 + 966 / 255 + 1 + 768 + 13 + 10 + 1 + 2);
    GIFEntry(formatSelectorWritePrepare, &rec, &cell, &result);
    // The writer asks for its codec state plus the compressor's table, the false form of
    // LZWTableBytes.
    EXPECT_EQ(rec.memoryRequest, int32_t(sizeof(lzw::LZWData)) + lzw::LZWTableBytes(false));
    // Without the harness, the test itself disposes of the revert handle and the handle that the
    // entry left in the cell.
    DisposeHandle(rec.revertInfo);
    DisposeHandle(reinterpret_cast<Handle>(cell));
}

}  // namespace
