// PhotoCD through the host's format driver, on packs built here and a
// private server: every way the resolution dialog ends (Ok untouched, a
// toggle then Ok, Cancel, the window manager's close, the shell destroyed),
// its flags reset each time; packs turned each way come out upright; other
// files refused before any dialog; the selectors that do nothing; and,
// run alone without a server, read start refusing with no widget made.
// Peers (ImageMagick, PIL) and the scripted and real clicks are in
// photocd_cli_test.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../test-support/FormatTestSupport.h"
#include "DialogAnswers.h"
#include "ImageLib.h"
#include "PhotoCD.h"
#include "protocol/FormatBlock.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "test/PhotoCDPack.h"
#include "testsupport/TempDir.h"

extern "C" void PhotoCDEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// The layer's RGB of image `index` of a pack, as stored.
Bytes LayerRGB(const std::string &path, int index, int &w, int &h)
{
    std::unique_ptr<ilFileImg> f(ilOpenImgFile(path.c_str(), "r"));
    if (!f || f->setCurrentImg(index) != ilStatusOK) return {};
    ilImage *view = getColorImg(f.get(), ilRGB, 0);
    w = view->getXsize();
    h = view->getYsize();
    Bytes out(size_t(w) * size_t(h) * 3);
    view->readRect(0, 0, 0, w, h, 1, out.data(), 0, 0, w, ilConfig(ilUChar, ilInterleaved, 3, nullptr, 0, 0));
    return out;
}

class PhotoCD : public ::testing::Test {
protected:
    lghost::FormatRunReport Read(const std::string &path, lghost::Document &doc)
    {
        return lghost::ReadFormatFile(fmttest::EntryOf("PhotoCD", PhotoCDEntry, &cell_), path, doc, {});
    }
    std::string Pack(const char *name, int levels, int rotation = 0)
    {
        const std::string path = dir_.file(name);
        WriteFile(path, pcdtest::MakePack(levels, rotation));
        return path;
    }
    intptr_t cell_ = 0;
    testsupport::TempDir dir_;
};

TEST_F(PhotoCD, EveryEndingOfTheDialog)
{
    if (!dialogtest::StartDisplay()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    const std::string path = Pack("x.pcd", 3);
    using dialogtest::Answer;
    struct Case {
        Answer answer;
        int index;
        int width, height;  // 0: cancelled
    };
    // Ok untouched after a choice in an earlier run still opens the first:
    // the flags are reset each time the dialog opens.
    const Case cases[] = {
        {Answer::ok, 0, 96, 64},      {Answer::choose, 3, 768, 512}, {Answer::ok, 0, 96, 64},
        {Answer::cancel, 0, 0, 0},    {Answer::close, 0, 0, 0},      {Answer::destroy, 0, 0, 0},
        {Answer::choose, 1, 192, 128}, {Answer::choose, 2, 384, 256}, {Answer::choose, 0, 96, 64},
    };
    for (const Case &c : cases) {
        dialogtest::Schedule(c.answer, c.index);
        lghost::Document doc;
        const lghost::FormatRunReport report = Read(path, doc);
        EXPECT_FALSE(dialogtest::DialogLeft()) << "answer " << int(c.answer);
        if (c.width == 0) {
            EXPECT_TRUE(report.cancelled) << "answer " << int(c.answer) << ": " << report.message();
            EXPECT_EQ(report.failedSelector, formatSelectorReadStart);
            continue;
        }
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(doc.mode, kModeRGBColor);
        ASSERT_EQ(doc.width, c.width);
        ASSERT_EQ(doc.height, c.height);
        EXPECT_EQ(doc.horizontalRes, 72 << 16);
        int w = 0, h = 0;
        const Bytes want = LayerRGB(path, c.index, w, h);
        ASSERT_EQ(fmttest::ToRGB(doc).size() * 3, want.size());
        EXPECT_EQ(0, std::memcmp(fmttest::ToRGB(doc).data(), want.data(), want.size()));
    }
}

// Packs to be turned a quarter come out upright: the module hands over the
// transpose and the driver swaps rows and columns; upside down the library
// turns them.
TEST_F(PhotoCD, TurnedPacksComeOutUpright)
{
    if (!dialogtest::StartDisplay()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    int W = 0, H = 0;
    const Bytes stored = LayerRGB(Pack("flat.pcd", 1), 1, W, H);
    ASSERT_EQ(W, 192);
    for (int rotation = 0; rotation < 4; ++rotation) {
        const std::string path = Pack("turned.pcd", 1, rotation);
        dialogtest::Schedule(dialogtest::Answer::choose, 1);
        lghost::Document doc;
        ASSERT_TRUE(Read(path, doc).ok());
        const bool quarter = rotation == 1 || rotation == 3;
        ASSERT_EQ(doc.width, quarter ? H : W) << rotation;
        ASSERT_EQ(doc.height, quarter ? W : H) << rotation;
        const auto rgb = fmttest::ToRGB(doc);
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x) {
                // Where the upright pixel (x, y) lies in the stored image.
                int sx = x, sy = y;
                if (rotation == 1) sx = W - 1 - y, sy = x;      // a quarter counter-clockwise
                if (rotation == 2) sx = W - 1 - x, sy = H - 1 - y;
                if (rotation == 3) sx = y, sy = H - 1 - x;      // a quarter clockwise
                const uint8_t *want = &stored[(size_t(sy) * size_t(W) + size_t(sx)) * 3];
                const fmttest::RGB &got = rgb[size_t(y) * size_t(doc.width) + size_t(x)];
                ASSERT_TRUE(got.r == want[0] && got.g == want[1] && got.b == want[2])
                    << "rotation " << rotation << " at " << x << "," << y;
            }
    }
}

// A file the library does not open as a pack (an SGI file, text) is
// refused before any dialog.
TEST_F(PhotoCD, OtherFilesRefused)
{
    const std::string sgi = dir_.file("x.sgi");
    {
        std::unique_ptr<ilFileImg> f(ilCreateImgFile(sgi.c_str(), ilSize(4, 4, 1, 3), ilUChar, ilInterleaved, "SGI",
                                                     ilSize(4, 4, 1, 3)));
        ASSERT_EQ(f->getStatus(), ilStatusOK);
        const Bytes px(48, 7);
        ASSERT_EQ(f->writeRect(0, 0, 0, 4, 4, 1, px.data(), 0, 0, 4, ilConfig(ilUChar, ilInterleaved, 3)), ilStatusOK);
    }
    const std::string text = dir_.file("x.pcd");
    WriteFile(text, Bytes(5000, 'a'));
    for (const std::string &path : {sgi, text}) {
        lghost::Document doc;
        const lghost::FormatRunReport report = Read(path, doc);
        EXPECT_EQ(report.result, openErr) << path;
        EXPECT_EQ(report.failedSelector, formatSelectorReadStart);
    }
}

// Options, estimate and write do nothing and answer 0; other selectors
// -30500.
TEST_F(PhotoCD, SelectorsThatDoNothing)
{
    const std::string path = Pack("w.pcd", 1);
    const Bytes before = fmttest::ReadBytes(path);
    FSSpec file{};
    ASSERT_EQ(ridedu::files::SpecFromPath(path, file), noErr);
    FormatBlock block{};
    block.fileSpec = &file;
    block.colorMode = kModeRGBColor;
    block.imageWidth = 4;
    block.imageHeight = 4;
    block.planeCount = 3;
    uint8_t pixels[48] = {};
    for (int16_t s = formatSelectorOptionsPrepare; s <= formatSelectorWriteFinish; ++s) {
        block.pixels = pixels;
        int16_t result = 77;
        PhotoCDEntry(s, &block, &cell_, &result);
        EXPECT_EQ(result, 0) << "selector " << s;
        EXPECT_EQ(block.pixels, nullptr) << "selector " << s;
    }
    EXPECT_EQ(fmttest::ReadBytes(path), before);
    for (int16_t s : {int16_t(17), int16_t(-1), int16_t(200)}) {
        int16_t result = 0;
        PhotoCDEntry(s, &block, &cell_, &result);
        EXPECT_EQ(result, resultUnsupported) << s;
    }
}

// Run alone with no server to be found (PhotoCD.without_display): read
// start refuses with -23 and makes no widget.
class PhotoCDWithoutDisplay : public PhotoCD {};

TEST_F(PhotoCDWithoutDisplay, ReadStartRefusesAndMakesNoWidget)
{
    if (!std::getenv("PHOTOCD_NO_SERVER")) GTEST_SKIP() << "run by PhotoCD.without_display";
    EXPECT_FALSE(dialogtest::HaveDisplay());
    lghost::Document doc;
    const lghost::FormatRunReport report = Read(Pack("x.pcd", 3), doc);
    EXPECT_EQ(report.result, openErr);
    EXPECT_EQ(report.failedSelector, formatSelectorReadStart);
    EXPECT_FALSE(dialogtest::HaveDisplay());
}

}  // namespace
