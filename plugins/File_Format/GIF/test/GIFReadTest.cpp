// Reading GIF files built block by block: the logical screen and its
// background, tables and modes, interlacing, clipping, the code stream's
// damage, revert information, and hostile files.
#include <gtest/gtest.h>

#include <random>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "GIFFileBuilder.h"
#include "GIFScreenProbe.h"
#include "GIFFormat.h"
#include "CodePacker.h"
#include "LZWCodec.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

// Checks the GIF reader in this module through GIFEntry, using files assembled byte by byte with
// GifBuilder, written to a temporary file and read through the host harness. The tests cover
// compositing on the screen's background, the choice between indexed and RGB modes by the number
// of colour tables, interlacing, clipping and enlarging of the screen, size limits, damaged code
// streams and headers, the aspect byte, revert information, user aborts and the decoder's memory
// request. A final test cuts and flips bytes in small valid files. The fixture keeps moving memory
// mode on and, at teardown, requires that no host buffers or open files remain.
extern "C" void GIFEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;
using giftest::Colour;
using giftest::GifBuilder;

namespace {

// Entry 3 is (9, 9, 9) rather than black, so the background and table entries past the end (which
// read as black) can be told apart in the RGB results.
const std::vector<Colour> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};

class GIFRead : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    lghost::FormatEntry Entry() { return fmttest::EntryOf("gifformat", GIFEntry, &cell_); }
    lghost::FormatRunReport Read(const std::vector<uint8_t> &bytes, lghost::Document &doc,
                                 const lghost::FormatRunOptions &options = {})
    {
        // Every read rewrites the same in.gif, so each call sees only the bytes it was given.
        const std::string path = dir_.file("in.gif");
        fmttest::WriteBytes(path, bytes);
        return lghost::ReadFormatFile(Entry(), path, doc, options);
    }
    lghost::Document ReadOk(const std::vector<uint8_t> &bytes)
    {
        lghost::Document doc;
        auto report = Read(bytes, doc);
        // Failure is recorded, but the document is returned anyway, so the comparisons that follow
        // report what was read.
        EXPECT_TRUE(report.ok()) << report.message();
        return doc;
    }
    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

TEST_F(GIFRead, OneImageCoveringTheScreenIsIndexedWithTheGlobalTable)
{
    GifBuilder b;
    b.global = kFour;
    b.background = 3;
    const std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    b.indices(0, 0, 4, 3, px);
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    ASSERT_EQ(d.width, 4);
    ASSERT_EQ(d.height, 3);
    EXPECT_EQ(d.planes[0], px);
    EXPECT_EQ((RGB{d.red[2], d.green[2], d.blue[2]}), (RGB{0, 0, 255}));
    // Entries past the four in the file's table read as black.
    EXPECT_EQ((RGB{d.red[4], d.green[4], d.blue[4]}), (RGB{0, 0, 0}));
}

TEST_F(GIFRead, ImagesAreCompositedOnTheBackgroundInFileOrder)
{
    GifBuilder b;
    b.screenWidth = 5;
    b.screenHeight = 4;
    b.global = kFour;
    b.background = 3;
    b.gif89 = true;
    b.extension(0xF9, std::string("\x01\x00\x00\x01", 4));  // transparency is not shown
    b.indices(1, 0, 2, 2, {0, 0, 0, 0});
    b.extension(0xFE, "a comment");
    b.indices(2, 1, 3, 2, {1, 1, 1, 2, 2, 2});
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // Traced: the background is 3; the first 2 x 2 image at (1, 0) sets columns 1 and 2 of rows 0
    // and 1 to 0; the second 3 x 2 image at (2, 1) then covers columns 2 to 4 of rows 1 and 2,
    // overwriting (2, 1) with 1.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{3, 0, 0, 3, 3,  //
                                                 3, 0, 1, 1, 1,  //
                                                 3, 3, 2, 2, 2,  //
                                                 3, 3, 3, 3, 3}));
}

TEST_F(GIFRead, SeveralTablesMakeAnRGBDocument)
{
    const std::vector<Colour> local = {{1, 2, 3}, {200, 100, 50}};
    // Global table and one local table: each image shows its own colours,
    // the background the global table's.
    GifBuilder b;
    b.screenWidth = 3;
    b.screenHeight = 2;
    b.global = kFour;
    b.background = 1;
    b.indices(0, 0, 1, 2, {2, 3});
    b.indices(1, 0, 1, 2, {1, 0}, local);
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.mode, kModeRGBColor);
    // Column 0 uses global entries 2 and 3, column 1 uses local entries 1 and 0, and column 2 is
    // background 1 from the global table, which is green.
    EXPECT_EQ(fmttest::ToRGB(d), (std::vector<RGB>{{0, 0, 255}, {200, 100, 50}, {0, 255, 0},  //
                                                   {9, 9, 9}, {1, 2, 3}, {0, 255, 0}}));

    // Two local tables and no global one: RGB too, the background black.
    GifBuilder two;
    two.screenWidth = 2;
    two.screenHeight = 2;
    two.background = 1;
    two.indices(0, 0, 1, 1, {1}, local);
    two.indices(1, 1, 1, 1, {0}, kFour);
    lghost::Document d2 = ReadOk(two.file());
    ASSERT_EQ(d2.mode, kModeRGBColor);
    // (0, 0) is local entry 1 and (1, 1) is entry 0 of kFour; the two uncovered pixels have no
    // global table to take the background from.
    EXPECT_EQ(fmttest::ToRGB(d2), (std::vector<RGB>{{200, 100, 50}, {0, 0, 0}, {0, 0, 0}, {255, 0, 0}}));
}

TEST_F(GIFRead, OneLocalTableWithoutAGlobalOneIsTheDocumentsPalette)
{
    GifBuilder b;
    b.screenWidth = 2;
    b.screenHeight = 1;
    b.indices(0, 0, 2, 1, {2, 1}, kFour);
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // The single local table becomes the palette, so the document stays indexed.
    EXPECT_EQ(fmttest::ToRGB(d), (std::vector<RGB>{{0, 0, 255}, {0, 255, 0}}));
}

TEST_F(GIFRead, InterlacedImagesOfAnyHeightYieldTheirOwnRows)
{
    // Heights from 1 to 17 include cases where whole passes are empty and cases where passes stop
    // part-way through a group of eight rows.
    for (int h : {1, 2, 3, 4, 5, 8, 9, 17}) {
        SCOPED_TRACE(h);
        std::vector<uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x) px.push_back(uint8_t((y + x) % 4));
        GifBuilder b;
        b.screenWidth = 3;
        b.screenHeight = h;
        b.global = kFour;
        // InterlaceOrder puts the rows in the file's pass order, so the reader must return them to
        // display order to match px.
        b.indices(0, 0, 3, h, giftest::InterlaceOrder(px, 3, h), {}, true);
        lghost::Document d = ReadOk(b.file());
        EXPECT_EQ(d.planes[0], px);
    }
}

TEST_F(GIFRead, ImagesArePlacedAndClippedToTheScreen)
{
    // Past the right and bottom edges: only what is on the screen shows.
    GifBuilder b;
    b.screenWidth = 4;
    b.screenHeight = 3;
    b.global = kFour;
    b.background = 3;
    b.indices(2, 1, 3, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2});
    b.indices(0, 0, 1, 1, {1});
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.width, 4);
    ASSERT_EQ(d.height, 3);
    // The 3 x 3 image at (2, 1) keeps only columns 2 and 3 of rows 1 and 2, which are 0 and 1; the
    // 1 x 1 image sets (0, 0) to 1.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{1, 3, 3, 3,  //
                                                 3, 3, 0, 1,  //
                                                 3, 3, 0, 1}));
    // The same image interlaced, and one wholly off the screen.
    GifBuilder c = b;
    c.body.clear();
    c.indices(2, 1, 3, 3, giftest::InterlaceOrder({0, 1, 2, 0, 1, 2, 0, 1, 2}, 3, 3), {}, true);
    c.indices(9, 9, 2, 2, {0, 0, 0, 0});
    // The image at (9, 9) changes nothing, and without the 1 x 1 image (0, 0) keeps the background
    // 3.
    EXPECT_EQ(ReadOk(c.file()).planes[0], (std::vector<uint8_t>{3, 3, 3, 3, 3, 3, 0, 1, 3, 3, 0, 1}));
}

TEST_F(GIFRead, AnImageLargerThanTheScreenEnlargesIt)
{
    // Wider than the screen: the screen takes the image's width, and the
    // part of the image past it (it starts at column 1) is clipped.
    GifBuilder b;
    b.screenWidth = 2;
    b.screenHeight = 2;
    b.global = kFour;
    b.background = 3;
    b.indices(1, 0, 3, 2, {0, 1, 2, 2, 1, 0});
    lghost::Document d = ReadOk(b.file());
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    // The new width is the image's width of 3, not left plus width (4), so the image's third
    // column falls off the screen: row 0 is 3, 0, 1 and row 1 is 3, 2, 1.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{3, 0, 1, 3, 2, 1}));
}

TEST_F(GIFRead, ScreenSizesOutsideOneTo32767AreUnreadable)
{
    struct Case {
        const char *what;
        int screenWidth, screenHeight, imageLeft, imageWidth, imageHeight;
        int16_t want;
    } cases[] = {
        {"no width", 0, 2, 0, 0, 1, resultUnreadable},
        {"no height", 2, 0, 0, 1, 0, resultUnreadable},
        {"enlarged past 32767", 30000, 1, 10, 40000, 1, resultUnreadable},
        {"a 16-bit width", 65535, 1, 0, 1, 1, resultUnreadable},
        {"an empty image on a good screen", 3, 1, 0, 0, 1, 0},
        {"an empty screen enlarged by its image", 0, 0, 0, 2, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GifBuilder b;
        b.screenWidth = c.screenWidth;
        b.screenHeight = c.screenHeight;
        b.global = kFour;
        GifBuilder::Image im;
        im.left = c.imageLeft;
        im.width = c.imageWidth;
        im.height = c.imageHeight;
        // With four colours the codes are 3 bits wide: 4 is clear and 5 is the end code, so the
        // stream holds no pixels at all.
        im.data = GifBuilder::Pack({{4, 3}, {5, 3}}, 255);
        b.image(im);
        lghost::Document d;
        auto r = Read(b.file(), d);
        // The size check applies after any enlargement: a 0 x 0 screen grown to 2 x 1 reads, while
        // a 30000-wide screen grown to 40000 does not.
        EXPECT_EQ(r.result, c.want) << r.message();
    }
}

TEST_F(GIFRead, DamagedCodeStreams)
{
    struct Case {
        const char *what;
        int dataSize;
        std::vector<uint8_t> data;  // sub-blocks
        int16_t want;
        std::vector<uint8_t> pixels;  // when read
    } cases[] = {
        {"code size 1", 1, GifBuilder::Pack({{2, 2}, {1, 2}, {3, 2}}, 255), resultUnreadable, {}},
        {"code size 12", 12, GifBuilder::Pack({{4096, 13}}, 255), resultUnreadable, {}},
        {"a code above the next entry", 2, GifBuilder::Pack({{4, 3}, {1, 3}, {7, 3}}, 255), resultUnreadable, {}},
        {"the next entry right after a clear", 2, GifBuilder::Pack({{4, 3}, {6, 3}}, 255), resultUnreadable, {}},
        {"the data ends before the pixels", 2, GifBuilder::Pack({{4, 3}, {1, 3}}, 255), resultUnreadable, {}},
        {"the end code early: the rest is index 0", 2, GifBuilder::Pack({{4, 3}, {2, 3}, {5, 3}}, 255), 0,
         {2, 0, 0, 0}},
        {"no end code at all", 2, GifBuilder::Pack({{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {1, 3}}, 255), 0,
         {1, 2, 3, 1}},
        {"no clear code first", 2, GifBuilder::Pack({{1, 3}, {2, 3}, {6, 3}}, 255), 0, {1, 2, 1, 2}},
    };
    // For code size 2, clear is 4, end is 5 and the first new entry is 6. For example, in "no
    // clear code first" the codes 1 then 2 add entry 6 as (1, 2), and 6 then gives 1, 2, making 1,
    // 2, 1, 2. In "no end code", decoding stops once four pixels are filled.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GifBuilder b;
        b.screenWidth = 4;
        b.screenHeight = 1;
        b.global = kFour;
        GifBuilder::Image im;
        im.width = 4;
        im.dataSize = c.dataSize;
        im.data = c.data;
        b.image(im);
        lghost::Document d;
        auto r = Read(b.file(), d);
        EXPECT_EQ(r.result, c.want) << r.message();
        if (c.want == 0) {
            EXPECT_EQ(d.planes[0], c.pixels);
        }
    }
}

// A 12-bit stream (noise through the codec) in sub-blocks of one byte: a
// code spans two or three blocks.
TEST_F(GIFRead, OneByteSubBlocksWithTwelveBitCodes)
{
    const int w = 97, h = 61;
    std::vector<uint8_t> px(size_t(w * h));
    std::mt19937 rng(5);
    for (auto &p : px) p = uint8_t(rng());
    std::vector<uint8_t> stream;
    lzw::LZWData s{};
    ASSERT_EQ(lzw::AllocateLZW(s, false), noErr);
    lzw::GIFCodePacker packer;
    lzw::PackerStart(
        packer,
        [](void *refCon, const uint8_t *bytes, int32_t count) {
            auto &v = *static_cast<std::vector<uint8_t> *>(refCon);
            // The packer hands over each sub-block with its length byte first; skipping that byte
            // leaves a bare code stream that Blocks can cut into any block size.
            v.insert(v.end(), bytes + 1, bytes + count);  // data only
        },
        &stream);
    ASSERT_EQ(lzw::LZWCompressStart(s, 8, true, 0, lzw::PutCodeword, &packer), noErr);
    lzw::LZWCompress(s, px.data(), int32_t(px.size()));
    lzw::LZWCompressEnd(s);
    lzw::PackerFlush(packer);
    lzw::DeallocateLZW(s);

    std::vector<Colour> grey(256);
    for (int i = 0; i < 256; ++i) grey[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    // Blocks of one and two bytes split most 12-bit codes across block boundaries; 255 is the
    // largest block size.
    for (int blockSize : {1, 2, 255}) {
        SCOPED_TRACE(blockSize);
        GifBuilder b;
        b.screenWidth = w;
        b.screenHeight = h;
        b.global = grey;
        GifBuilder::Image im;
        im.width = w;
        im.height = h;
        im.dataSize = 8;
        im.data = GifBuilder::Blocks(stream, blockSize);
        b.image(im);
        EXPECT_TRUE(ReadOk(b.file()).planes[0] == px);
    }
}

TEST_F(GIFRead, EndsOfFilesThatLoseOnlyTheirTrailer)
{
    GifBuilder b;
    b.screenWidth = 2;
    b.screenHeight = 1;
    b.global = kFour;
    b.indices(0, 0, 2, 1, {1, 2});
    // No trailer.
    EXPECT_EQ(ReadOk(b.file(false)).planes[0], (std::vector<uint8_t>{1, 2}));
    // The data's terminator missing: the trailer reads as a length byte.
    std::vector<uint8_t> f = b.file();
    // end - 2 is the zero terminator, just before the ';' trailer.
    f.erase(f.end() - 2);
    EXPECT_EQ(ReadOk(f).planes[0], (std::vector<uint8_t>{1, 2}));
    // More sub-blocks after the pixels are complete, then a second image.
    GifBuilder c = b;
    c.body.clear();
    GifBuilder::Image im;
    im.width = 2;
    auto codes = GifBuilder::Literals({1, 2}, 2, false);
    codes.push_back({0, 3});
    codes.push_back({5, 3});
    std::vector<uint8_t> bytes = GifBuilder::Pack(codes, 255, false);  // one block
    // The extra code 0 and this three-byte block lie past the two pixels. The reader must skip
    // them to reach the second image, whose index 3 lands in column 1.
    bytes.insert(bytes.end(), {3, 0xFF, 0xFF, 0xFF, 0});              // and an unread one
    im.data = bytes;
    c.image(im);
    c.indices(1, 0, 1, 1, {3});
    EXPECT_EQ(ReadOk(c.file()).planes[0], (std::vector<uint8_t>{1, 3}));
}

TEST_F(GIFRead, DamagedHeadersAndBlocks)
{
    GifBuilder ok;
    ok.global = kFour;
    ok.indices(0, 0, 4, 3, std::vector<uint8_t>(12, 1));
    const std::vector<uint8_t> good = ok.file();
    // The good file is laid out as header 0 to 5, screen descriptor 6 to 12, table 13 to 24,
    // separator at 25, image descriptor 25 to 34, then the data; the offsets below fall in those
    // parts.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    auto with = [&](size_t at, uint8_t v) {
        auto f = good;
        f[at] = v;
        return f;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"five bytes", cut(5)},
        {"not GIF8", with(3, '9')},
        {"version 88a", with(4, '8')},
        {"no 'a'", with(5, 'b')},
        {"cut in the screen descriptor", cut(10)},
        {"cut in the global table", cut(20)},
        {"a bad block introducer", with(25, 'x')},
        {"cut in the image descriptor", cut(30)},
        {"cut in the data", cut(good.size() - 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lghost::Document d;
        auto r = Read(c.file, d);
        EXPECT_EQ(r.result, resultUnreadable) << r.message();
        // A rejected file must leave the document with no size.
        EXPECT_EQ(d.width, 0);
    }
}

TEST_F(GIFRead, AspectByteGivesTheVerticalResolution)
{
    GifBuilder b;
    b.global = kFour;
    b.aspect = 49;  // (49 + 15) / 64 = 1
    b.indices(0, 0, 4, 3, std::vector<uint8_t>(12, 0));
    lghost::Document d = ReadOk(b.file());
    // The resolutions are 16.16 fixed point, so 72 is stored as 72 << 16.
    EXPECT_EQ(d.horizontalRes, 72 << 16);
    EXPECT_EQ(d.verticalRes, 72 << 16);
    b.aspect = 17;  // 72 x 32 / 64 = 36
    EXPECT_EQ(ReadOk(b.file()).verticalRes, 36 << 16);
}

TEST_F(GIFRead, RevertInformationIsKeptAndCheckedAgainstTheFile)
{
    GifBuilder b;
    b.screenWidth = 3;
    b.screenHeight = 2;
    b.global = kFour;
    b.indices(1, 0, 2, 2, {0, 1, 2, 0});
    const std::vector<uint8_t> file = b.file();
    const std::string path = dir_.file("r.gif");
    fmttest::WriteBytes(path, file);
    lghost::Document d;
    ASSERT_TRUE(lghost::ReadFormatFile(Entry(), path, d, {}).ok());
    // The revert data is a byte copy of one GIFInfo.
    ASSERT_EQ(d.revert.data.size(), sizeof(gif::GIFInfo));
    gif::GIFInfo info;
    std::memcpy(&info, d.revert.data.data(), sizeof info);
    EXPECT_EQ(int(info.screenWidth), 3);
    EXPECT_EQ(int(info.composite), 1);
    EXPECT_EQ(int(info.totalRows), 2 + 2);
    EXPECT_EQ(int(info.fileLength), int(file.size()));
    // The first block follows 13 bytes of header and screen descriptor and the 12-byte table of
    // four colours.
    EXPECT_EQ(int(info.firstBlockPos), 13 + 12);
    const std::vector<uint8_t> first = d.planes[0];

    // Read again with it: the same document.
    ASSERT_TRUE(lghost::ReadFormatFile(Entry(), path, d, {}).ok());
    EXPECT_EQ(d.planes[0], first);

    // The file replaced by another of a different length: scanned afresh.
    GifBuilder c = b;
    c.screenWidth = 4;
    c.body.clear();
    c.indices(0, 0, 4, 2, {3, 3, 3, 3, 2, 2, 2, 2});
    fmttest::WriteBytes(path, c.file());
    ASSERT_TRUE(lghost::ReadFormatFile(Entry(), path, d, {}).ok());
    EXPECT_EQ(d.width, 4);
    // The stale revert data records the old file length; a width of 4 shows the new file was
    // scanned.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{3, 3, 3, 3, 2, 2, 2, 2}));
}

TEST_F(GIFRead, SaveThenRevertReadsTheFileWritten)
{
    for (int16_t mode : {kModeIndexedColor, kModeGrayScale, kModeBitmap}) {
        SCOPED_TRACE(mode);
        lghost::Document doc = lghost::Document::Make(mode, 23, 9);
        for (size_t i = 0; i < doc.planeBytes(); ++i)
            doc.planes[0][i] = mode == kModeBitmap ? (i % 3 ? 255 : 0) : uint8_t(i * 7);
        if (mode == kModeIndexedColor)
            for (int k = 0; k < 256; ++k) {
                doc.red[k] = uint8_t(k);
                doc.green[k] = uint8_t(255 - k);
                doc.blue[k] = uint8_t(k * 3);
            }
        const std::vector<RGB> want = fmttest::ToRGB(doc);
        const std::string path = dir_.file("saved.gif");
        auto w = lghost::WriteFormatFile(Entry(), doc, path, {});
        ASSERT_TRUE(w.ok()) << w.message();
        // A save fills in the document's revert data under the module's name.
        ASSERT_EQ(doc.revert.module, "gifformat");
        gif::GIFInfo info;
        std::memcpy(&info, doc.revert.data.data(), sizeof info);
        EXPECT_EQ(int(info.fileLength), int(fmttest::ReadBytes(path).size()));
        EXPECT_NE(int(info.firstBlockPos), 0);
        // The revert hands the saved description back.
        auto r = lghost::ReadFormatFile(Entry(), path, doc, {});
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(doc.width, 23);
        EXPECT_TRUE(fmttest::ToRGB(doc) == want);
    }
}

TEST_F(GIFRead, UserAbortStopsTheRead)
{
    GifBuilder b;
    b.screenWidth = 8;
    b.screenHeight = 8;
    b.global = kFour;
    b.indices(1, 1, 2, 2, {0, 1, 2, 3});
    for (int after : {0, 1, 3}) {
        int calls = 0;
        lghost::FormatRunOptions o;
        // The abort hook returns true from call number after + 1; even with after = 3 the read
        // stops, so the reader polls at least four times on this file.
        o.abortRequested = [&] { return calls++ >= after; };
        lghost::Document d;
        EXPECT_EQ(Read(b.file(), d, o).result, resultUserStopped) << after;
    }
}

TEST_F(GIFRead, PrepareDeclaresTheDecodersMemory)
{
    FormatBlock rec{};
    intptr_t cell = 0;
    int16_t result = 1;
    GIFEntry(formatSelectorReadPrepare, &rec, &cell, &result);
    EXPECT_EQ(result, 0);
    // The reader asks for its codec state plus the decoder's table, the true form of
    // LZWTableBytes.
    EXPECT_EQ(rec.memoryRequest, int32_t(sizeof(lzw::LZWData)) + lzw::LZWTableBytes(true));
    // A selector the entry does not handle answers resultUnsupported.
    GIFEntry(17, &rec, &cell, &result);
    EXPECT_EQ(result, resultUnsupported);
    // The entry left a handle in the cell, which the test disposes of itself.
    DisposeHandle(reinterpret_cast<Handle>(cell));
}

// Every prefix and seeded byte changes of small valid files end in a
// result, never a crash or a sanitizer report.
TEST_F(GIFRead, HostileFilesGiveResultsNotCrashes)
{
    std::vector<std::vector<uint8_t>> seeds;
    {
        GifBuilder b;
        b.screenWidth = 5;
        b.screenHeight = 4;
        b.global = kFour;
        b.background = 2;
        b.indices(1, 1, 3, 2, {0, 1, 2, 3, 2, 1});
        // The second image is interlaced and carries a local table of four colours, so the seed
        // exercises both paths.
        b.indices(0, 0, 2, 4, giftest::InterlaceOrder({1, 1, 2, 2, 3, 3, 0, 0}, 2, 4), {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}},
                  true);
        seeds.push_back(b.file());
    }
    {
        GifBuilder b;
        b.gif89 = true;
        b.screenWidth = 6;
        b.screenHeight = 3;
        b.extension(0xF9, std::string("\x01\x00\x00\x02", 4));
        b.indices(0, 0, 6, 3, std::vector<uint8_t>(18, 5), std::vector<Colour>(8, {7, 7, 7}), false, 3, 4);
        seeds.push_back(b.file());
    }
    {
        std::vector<Colour> grey(256, {1, 2, 3});
        GifBuilder b;
        b.screenWidth = 7;
        b.screenHeight = 5;
        b.global = grey;
        std::vector<uint8_t> px(35);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37);
        b.indices(0, 0, 7, 5, px, {}, false, 8, 9);
        seeds.push_back(b.file());
    }
    // A fixed seed gives the same byte changes on every run.
    std::mt19937 rng(2024);
    for (const auto &seed : seeds) {
        // Every prefix, from the empty file to the whole seed, is read.
        for (size_t n = 0; n <= seed.size(); ++n) {
            lghost::Document d;
            auto r = Read(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)), d);
            if (r.ok()) {
                // A successful read must produce a consistent document; validate returns an empty
                // string for one.
                EXPECT_EQ(d.validate(), "");
            }
        }
        for (int k = 0; k < 300; ++k) {
            std::vector<uint8_t> m = seed;
            // One to three positions are each XORed with a nonzero value; a single change always
            // alters its byte, though two changes at the same position can restore it.
            for (int e = 0; e < 1 + int(rng() % 3); ++e) m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
            // Byte changes that make the screen huge only give the host a
            // large document to fill; sizes have their own tests.
            fmttest::WriteBytes(dir_.file("probe.gif"), m);
            if (giftest::TooLargeToProbe(dir_.file("probe.gif"))) continue;
            lghost::Document d;
            auto r = Read(m, d);
            if (r.ok()) {
                EXPECT_EQ(d.validate(), "");
            } else {
                // A failure must carry either a nonzero result or an error from the host.
                EXPECT_TRUE(r.result != 0 || !r.hostError.empty());
            }
        }
    }
}

}  // namespace
