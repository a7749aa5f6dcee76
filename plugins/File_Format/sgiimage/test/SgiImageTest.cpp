// sgiimage through the host's format driver: the colour-model table and the
// page walk on memory images handed to read start, the end of the pages,
// files the module cannot open or create, the modes it refuses, files
// written and read back with their estimate, sizes the record cannot hold,
// and damaged files. Peers read and write files in sgiimage_cli_test.sh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "ImageLib.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "sgiimage.h"

extern "C" void SgiImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

// The image the next read start gets from the seam.
ilImage *gNext = nullptr;
ilImage *TakeNext(const char *)
{
    ilImage *i = gNext;
    gNext = nullptr;
    return i;
}

uint8_t Sample(int x, int y, int k) { return uint8_t(x * 11 + y * 29 + k * 67); }

class SgiImage : public ::testing::Test {
protected:
    void TearDown() override
    {
        sgiimage::SetImageOpener(nullptr);
        delete gNext;
        gNext = nullptr;
    }
    lghost::FormatEntry Entry() { return fmttest::EntryOf("sgiimage", SgiImageEntry, &cell_); }
    lghost::FormatRunReport Read(const std::string &path, lghost::Document &doc)
    {
        return lghost::ReadFormatFile(Entry(), path, doc, {});
    }
    // Reads a memory image handed over by the seam.
    lghost::FormatRunReport ReadImage(ilImage *image, lghost::Document &doc)
    {
        const std::string path = dir_.file("seam.sgi");
        fmttest::WriteBytes(path, {1, 2, 3});
        gNext = image;
        sgiimage::SetImageOpener(TakeNext);
        return Read(path, doc);
    }
    lghost::FormatRunReport Write(lghost::Document &doc, const std::string &path)
    {
        return lghost::WriteFormatFile(Entry(), doc, path, {});
    }
    intptr_t cell_ = 0;
    testsupport::TempDir dir_;
};

// Each model of the table, written upright into a memory image (any
// orientation), comes out as the mode, planes and plane order the table
// gives; pages narrower than the width and a short last page included.
TEST_F(SgiImage, ColourModelTable)
{
    struct Case {
        int model, channels, orientation, pageX, pageY;
        int16_t mode;
        int planes;
        int source[4];  // the memory image's channel of each document plane
    };
    const Case cases[] = {
        {ilGrey, 1, 1, 0, 0, kModeGrayScale, 1, {0}},
        {ilGreyAlt, 1, 4, 4, 3, kModeGrayScale, 1, {0}},
        {ilRGB, 3, 1, 4, 3, kModeRGBColor, 3, {0, 1, 2}},
        {ilRGBA, 4, 4, 0, 2, kModeRGBColor, 4, {0, 1, 2, 3}},
        {ilBGR, 3, 6, 3, 7, kModeRGBColor, 3, {2, 1, 0}},
        {ilABGR, 4, 3, 9, 1, kModeRGBColor, 4, {3, 2, 1, 0}},
    };
    const int W = 10, H = 7;
    for (const Case &c : cases) {
        auto *image = new ilMemImg(ilSize(W, H, 1, c.channels), c.model, c.orientation, c.pageX, c.pageY);
        ASSERT_EQ(image->getStatus(), ilStatusOK);
        std::vector<uint8_t> upright(size_t(W * H * c.channels));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < c.channels; ++k) upright[size_t((y * W + x) * c.channels + k)] = Sample(x, y, k);
        ASSERT_EQ(image->writeRect(0, 0, 0, W, H, 1, upright.data(), 0, 0, W, ilConfig(ilUChar, ilInterleaved, c.channels)),
                  ilStatusOK);
        lghost::Document doc;
        const lghost::FormatRunReport report = ReadImage(image, doc);
        ASSERT_TRUE(report.ok()) << "model " << c.model << ": " << report.message();
        EXPECT_EQ(doc.mode, c.mode) << c.model;
        ASSERT_EQ(int(doc.planes.size()), c.planes) << c.model;
        EXPECT_EQ(doc.width, W);
        EXPECT_EQ(doc.height, H);
        EXPECT_EQ(doc.horizontalRes, 72 << 16);
        for (int p = 0; p < c.planes; ++p)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(doc.planes[size_t(p)][size_t(y * W + x)], Sample(x, y, c.source[p]))
                        << "model " << c.model << " plane " << p << " at " << x << "," << y;
        // One continue a page, then the one that ends.
        const int pageX = c.pageX ? c.pageX : W, pageY = c.pageY ? c.pageY : H;
        EXPECT_EQ(report.continueCalls, ((W + pageX - 1) / pageX) * ((H + pageY - 1) / pageY) + 1) << c.model;
    }
    // A model the table lacks and the library cannot make RGB: -23.
    auto *other = new ilMemImg(ilSize(4, 4, 1, 2), 4);
    lghost::Document doc;
    EXPECT_EQ(ReadImage(other, doc).result, openErr);
    // Sizes the record's signed 16 bits cannot hold: -23.
    doc = lghost::Document();
    EXPECT_EQ(ReadImage(new ilMemImg(ilSize(32768, 1, 1, 1), ilGrey), doc).result, openErr);
}

// Driven by hand: after the last page, continue leaves pixels 0.
TEST_F(SgiImage, PixelsZeroAfterTheLastPage)
{
    const std::string path = dir_.file("seam.sgi");
    fmttest::WriteBytes(path, {0});
    FSSpec fileSpec{};
    ASSERT_EQ(ridedu::files::SpecFromPath(path, fileSpec), noErr);
    FormatBlock rec{};
    rec.fileSpec = &fileSpec;
    rec.acceptedModes = 0x3FF;
    gNext = new ilMemImg(ilSize(5, 5, 1, 3), ilRGB, 1, 5, 2);
    sgiimage::SetImageOpener(TakeNext);
    intptr_t cell = 0;
    int16_t result = 1;
    SgiImageEntry(formatSelectorReadPrepare, &rec, &cell, &result);
    ASSERT_EQ(result, 0);
    SgiImageEntry(formatSelectorReadStart, &rec, &cell, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(rec.rowStride, 15);
    EXPECT_EQ(rec.columnStride, 3);
    EXPECT_EQ(rec.planeStride, 1);
    const int16_t tops[] = {0, 2, 4};
    for (int16_t top : tops) {
        SgiImageEntry(formatSelectorReadContinue, &rec, &cell, &result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(rec.pixels, nullptr);
        EXPECT_EQ(rec.pixelRect.top, top);
        EXPECT_EQ(rec.pixelRect.bottom, std::min(top + 2, 5));
    }
    SgiImageEntry(formatSelectorReadContinue, &rec, &cell, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec.pixels, nullptr);
    SgiImageEntry(formatSelectorReadFinish, &rec, &cell, &result);
    EXPECT_EQ(result, 0);
    // Unknown selectors.
    SgiImageEntry(17, &rec, &cell, &result);
    EXPECT_EQ(result, resultUnsupported);
}

TEST_F(SgiImage, FilesThatCannotBeOpenedOrCreated)
{
    lghost::Document doc;
    const std::string png = dir_.file("x.sgi");
    fmttest::WriteBytes(png, std::vector<uint8_t>(600, 0x89));
    EXPECT_EQ(Read(png, doc).result, openErr);

    // A create whose folder is gone, and an FSSpec record that names no folder.
    const std::filesystem::path sub = dir_.path / "sub";
    std::filesystem::create_directory(sub);
    FSSpec inGone{};
    const OSErr made = ridedu::files::SpecFromPath((sub / "x.sgi").string(), inGone);
    ASSERT_TRUE(made == noErr || made == fnfErr) << made;
    std::filesystem::remove(sub);
    FSSpec noFolder = inGone;
    noFolder.parID = 0x7FFFFF00;
    for (FSSpec *target : {&inGone, &noFolder}) {
        FormatBlock rec{};
        rec.fileSpec = target;
        rec.colorMode = kModeRGBColor;
        rec.planeCount = 3;
        rec.imageWidth = rec.imageHeight = 4;
        rec.bitDepth = 8;
        intptr_t cell = 0;
        int16_t result = 1;
        SgiImageEntry(formatSelectorWritePrepare, &rec, &cell, &result);
        SgiImageEntry(formatSelectorWriteStart, &rec, &cell, &result);
        EXPECT_EQ(result, writErr);
        EXPECT_EQ(rec.pixels, nullptr);
        SgiImageEntry(formatSelectorWriteFinish, &rec, &cell, &result);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(SgiImage, ModesOtherThanGreyAndRGBAreRefused)
{
    for (int16_t mode : {kModeBitmap, kModeIndexedColor, kModeCMYKColor}) {
        lghost::Document doc = lghost::Document::Make(mode, 4, 4, 0, 0);
        const std::string path = dir_.file("m.sgi");
        const lghost::FormatRunReport report = Write(doc, path);
        EXPECT_EQ(report.result, resultUnsupported) << mode;
        EXPECT_EQ(report.failedSelector, formatSelectorOptionsStart) << mode;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Grey, RGB, RGB with alpha, and five planes (four written): the file is
// exactly the estimate, and reads back as written.
TEST_F(SgiImage, WrittenFilesMatchTheEstimateAndReadBack)
{
    struct Case {
        int16_t mode;
        int extra, written;
    };
    const Case cases[] = {{kModeGrayScale, 0, 1}, {kModeGrayScale, 1, 1}, {kModeRGBColor, 0, 3},
                          {kModeRGBColor, 1, 4},  {kModeRGBColor, 2, 4}};
    const int W = 300, H = 301;  // pages of 291, 87 and 65 rows: short last pages
    for (const Case &c : cases) {
        lghost::Document doc = lghost::Document::Make(c.mode, W, H, c.extra, 0);
        for (size_t p = 0; p < doc.planes.size(); ++p)
            for (int i = 0; i < W * H; ++i) doc.planes[p][size_t(i)] = Sample(i % W, i / W, int(p));
        const std::string path = dir_.file("w.sgi");
        const lghost::FormatRunReport report = Write(doc, path);
        ASSERT_TRUE(report.ok()) << report.message();
        const int64_t size = int64_t(std::filesystem::file_size(path));
        EXPECT_EQ(size, 512 + int64_t(W) * H * c.written);
        EXPECT_TRUE(report.estimated);
        EXPECT_EQ(report.minFileBytes, size);
        EXPECT_EQ(report.maxFileBytes, size);

        lghost::Document back;
        ASSERT_TRUE(Read(path, back).ok());
        EXPECT_EQ(back.mode, c.mode);
        ASSERT_EQ(int(back.planes.size()), c.written);
        for (int p = 0; p < c.written; ++p) EXPECT_TRUE(back.planes[size_t(p)] == doc.planes[size_t(p)]) << p;
    }
}

// The estimate of the largest image passes 2^31 and is clamped.
TEST_F(SgiImage, EstimateOfTheLargestImageIsClamped)
{
    FormatBlock rec{};
    rec.colorMode = kModeRGBColor;
    rec.planeCount = 4;
    rec.imageWidth = rec.imageHeight = 30000;
    intptr_t cell = 0;
    int16_t result = 1;
    SgiImageEntry(formatSelectorEstimatePrepare, &rec, &cell, &result);
    SgiImageEntry(formatSelectorEstimateStart, &rec, &cell, &result);
    SgiImageEntry(formatSelectorEstimateFinish, &rec, &cell, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec.minFileBytes, INT32_MAX);
    EXPECT_EQ(rec.maxFileBytes, INT32_MAX);
    EXPECT_EQ(rec.pixels, nullptr);
    rec.colorMode = kModeGrayScale;
    rec.imageWidth = 1000;
    rec.imageHeight = 999;
    SgiImageEntry(formatSelectorEstimateStart, &rec, &cell, &result);
    EXPECT_EQ(rec.minFileBytes, 512 + 999000);
}

TEST_F(SgiImage, StoppedByTheUser)
{
    lghost::Document doc = lghost::Document::Make(kModeRGBColor, 40, 40, 0, 7);
    const std::string path = dir_.file("s.sgi");
    ASSERT_TRUE(Write(doc, path).ok());
    lghost::FormatRunOptions stop;
    stop.abortRequested = [] { return true; };
    lghost::Document back;
    EXPECT_EQ(lghost::ReadFormatFile(Entry(), path, back, stop).result, resultUserStopped);
}

// Damaged files give result codes: every prefix of a run-length file,
// sizes 0 and 65535, and bytes flipped all over the header and tables.
TEST_F(SgiImage, DamagedFilesGiveResultCodes)
{
    // A small RLE RGB file: 3 x 2, each row one literal run.
    std::vector<uint8_t> f(512, 0);
    auto put16 = [&f](size_t at, unsigned v) {
        f[at] = uint8_t(v >> 8);
        f[at + 1] = uint8_t(v);
    };
    put16(0, 474);
    f[2] = 1;
    f[3] = 1;
    put16(4, 3);
    put16(6, 3);
    put16(8, 2);
    put16(10, 3);
    f.resize(512 + 48);
    for (int e = 0; e < 6; ++e) {
        const uint32_t at = uint32_t(f.size());
        for (int i = 0; i < 4; ++i) f[size_t(512 + 4 * e + i)] = uint8_t(at >> (24 - 8 * i));
        f[size_t(512 + 24 + 4 * e + 3)] = 5;
        for (uint8_t b : {uint8_t(0x83), uint8_t(e), uint8_t(e + 1), uint8_t(e + 2), uint8_t(0)}) f.push_back(b);
    }
    const std::string path = dir_.file("d.sgi");
    fmttest::WriteBytes(path, f);
    lghost::Document doc;
    ASSERT_TRUE(Read(path, doc).ok());
    for (size_t n = 0; n < f.size(); ++n) {
        fmttest::WriteBytes(path, std::vector<uint8_t>(f.begin(), f.begin() + std::ptrdiff_t(n)));
        lghost::Document d;
        const lghost::FormatRunReport r = Read(path, d);
        EXPECT_TRUE(r.result == openErr || r.result == ioErr) << "prefix of " << n << " bytes: " << r.message();
    }
    for (unsigned side : {0u, 65535u}) {
        for (size_t at : {6u, 8u}) {
            std::vector<uint8_t> g = f;
            g[at] = uint8_t(side >> 8);
            g[at + 1] = uint8_t(side);
            fmttest::WriteBytes(path, g);
            lghost::Document d;
            EXPECT_EQ(Read(path, d).result, openErr) << "side " << side << " at " << at;
        }
    }
    // Flips in the header's fields (the name and padding are never read),
    // the tables and the rows.
    for (size_t at = 0; at < f.size(); ++at) {
        if ((at >= 24 && at < 104) || (at >= 108 && at < 512)) continue;
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> g = f;
            g[at] ^= flip;
            fmttest::WriteBytes(path, g);
            lghost::Document d;
            const lghost::FormatRunReport r = Read(path, d);
            EXPECT_TRUE(r.ok() || r.result == openErr || r.result == ioErr) << at << ": " << r.message();
        }
    }
}

}  // namespace
