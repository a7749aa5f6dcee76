// Reading PCX files built field by field: the mapping between file values
// and the host's modes, palettes and indices; damaged, cut and hostile files.
#include <gtest/gtest.h>

#include <random>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "PCXFileBuilder.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/MemoryControl.h"

extern "C" void PCXEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;

namespace {

class PCXRead : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        // Every read, failed ones included, must close its file.
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // Writes the bytes to in.pcx and reads them through the module, returning the report whatever
    // the result.
    lghost::FormatRunReport Read(const std::vector<uint8_t> &bytes, lghost::Document &doc)
    {
        const std::string path = dir_.file("in.pcx");
        fmttest::WriteBytes(path, bytes);
        return lghost::ReadFormatFile(fmttest::EntryOf("PCX", PCXEntry, &cell_), path, doc, {});
    }
    lghost::Document ReadOk(const PcxBuilder &b)
    {
        lghost::Document doc;
        auto report = Read(b.file(), doc);
        EXPECT_TRUE(report.ok()) << report.message();
        return doc;
    }
    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

TEST_F(PCXRead, OneBitOnePlaneIsABitmapWithComplementedBytes)
{
    PcxBuilder b;
    b.bitsPerPixel = 1;
    b.width = 8;
    // Eight one-bit pixels need one byte; the second of the two bytes per line is padding.
    b.bytesPerLine = 2;
    // File entry 0 stays black and entry 1 is white.
    b.colour16(1, 255, 255, 255);
    b.bytes({0xF0, 0x00});
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeBitmap);
    // The file byte 0xF0 reaches the host as 0x0F: set bits are black.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST_F(PCXRead, SixteenColoursReverseIndicesAndPalette)
{
    PcxBuilder b;
    b.bitsPerPixel = 1;
    b.nPlanes = 4;
    b.width = 3;
    b.bytesPerLine = 2;
    // Colour j is (10j, 10j + 1, 10j + 2).
    for (int j = 0; j < 16; ++j) b.colour16(j, uint8_t(j * 10), uint8_t(j * 10 + 1), uint8_t(j * 10 + 2));
    // Pixels with file indices 0, 1, 15: plane 0 has bits for pixels 1 and 2,
    // planes 1 to 3 for pixel 2.
    b.bytes({0x60, 0, 0x20, 0, 0x20, 0, 0x20, 0});
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // The host index is 15 minus the file index, so 0, 1 and 15 become 15, 14 and 0.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{15, 14, 0}));
    // The palette is reversed too: host entry 15 is file entry 0, (0, 1, 2), and host entry 0 is
    // file entry 15, red 150.
    EXPECT_EQ(d.red[15], 0);
    EXPECT_EQ(d.blue[15], 2);
    EXPECT_EQ(d.red[0], 150);
}

TEST_F(PCXRead, VersionThreeTakesTheFixedPalette)
{
    PcxBuilder b;
    b.version = 3;
    b.bitsPerPixel = 1;
    b.nPlanes = 4;
    b.width = 1;
    b.bytesPerLine = 2;
    b.colour16(1, 1, 2, 3);  // ignored
    // Only the top bit of plane 0 is set, which gives file index 1.
    b.bytes({0x80, 0, 0, 0, 0, 0, 0, 0});  // file index 1
    lghost::Document d = ReadOk(b);
    // File index 1 becomes host index 14. In version 3, its colour comes from the fixed palette,
    // not the header.
    EXPECT_EQ(d.planes[0][0], 14);
    EXPECT_EQ((RGB{d.red[14], d.green[14], d.blue[14]}), (RGB{0, 0, 170}));
}

TEST_F(PCXRead, PackedPixelsOfTwoAndFourBits)
{
    PcxBuilder two;
    two.bitsPerPixel = 2;
    two.width = 4;
    two.bytesPerLine = 2;
    for (int j = 0; j < 4; ++j) two.colour16(j, uint8_t(50 * j), 0, 0);
    // 0x1B holds 0, 1, 2 and 3, from the top bits down.
    two.bytes({0x1B, 0});  // file indices 0 1 2 3
    lghost::Document d2 = ReadOk(two);
    ASSERT_EQ(d2.mode, kModeIndexedColor);
    auto px = fmttest::ToRGB(d2);
    // Pixels are compared through the palette, so pixel x must be red 50x whatever index order the
    // reader uses.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[size_t(x)].r, 50 * x) << x;

    PcxBuilder four;
    four.bitsPerPixel = 4;
    four.width = 3;
    four.bytesPerLine = 2;
    for (int j = 0; j < 16; ++j) four.colour16(j, 0, uint8_t(j * 16), 0);
    // 0xA5 0x30 give indices 10, 5 and 3, whose green is 16 times the index: 160, 80 and 48.
    four.bytes({0xA5, 0x30});  // file indices 10 5 3
    lghost::Document d4 = ReadOk(four);
    auto px4 = fmttest::ToRGB(d4);
    EXPECT_EQ(px4[0].g, 160);
    EXPECT_EQ(px4[1].g, 80);
    EXPECT_EQ(px4[2].g, 48);
}

TEST_F(PCXRead, TrailingPaletteReversedAndGreyKeptAsIs)
{
    PcxBuilder b;
    b.width = 2;
    b.bytesPerLine = 2;
    b.colour256(0, 1, 2, 3);
    b.colour256(255, 9, 9, 9);
    b.bytes({0, 255});
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // Eight-bit indices are reversed: file 0 becomes host 255 and file 255 becomes host 0. Host
    // entry 255 holds file entry 0's colour.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{255, 0}));
    EXPECT_EQ((RGB{d.red[255], d.green[255], d.blue[255]}), (RGB{1, 2, 3}));

    PcxBuilder g = b;
    // paletteInfo 2 with a grey ramp palette comes back as greyscale, with its bytes unchanged.
    g.paletteInfo = 2;
    for (int i = 0; i < 256; ++i) g.colour256(i, uint8_t(i), uint8_t(i), uint8_t(i));
    g.data.clear();
    g.bytes({10, 200});
    lghost::Document dg = ReadOk(g);
    ASSERT_EQ(dg.mode, kModeGrayScale);
    EXPECT_EQ(dg.planes[0], (std::vector<uint8_t>{10, 200}));
}

TEST_F(PCXRead, OlderEightBitFilesWithoutPaletteAreGrey)
{
    PcxBuilder b;
    b.version = 3;
    b.width = 2;
    b.bytesPerLine = 2;
    // A version 3 eight-bit file with no trailing palette is read as grey, with its bytes
    // unchanged.
    b.bytes({10, 200});
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeGrayScale);
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{10, 200}));
}

TEST_F(PCXRead, RGBPlanesSplitAtBytesPerLine)
{
    PcxBuilder b;
    b.nPlanes = 3;
    b.width = 2;
    b.bytesPerLine = 5;  // wider than the row, and odd
    // Each plane's line is 5 bytes; the reader takes the first two and drops the three 99 padding
    // bytes.
    b.bytes({1, 2, 99, 99, 99, 3, 4, 99, 99, 99, 5, 6, 99, 99, 99});
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeRGBColor);
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(d.planes[1], (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(d.planes[2], (std::vector<uint8_t>{5, 6}));
}

TEST_F(PCXRead, LinesLongerThanTheRowAreCutToIt)
{
    PcxBuilder b;
    b.version = 3;
    b.width = 3;
    b.height = 2;
    b.bytesPerLine = 60000;
    // Each 60000-byte run is split into 952 runs of 63 and one run of 24.
    b.run(60000, 7).run(60000, 9);
    lghost::Document d = ReadOk(b);
    // Only the first three bytes of each 60000-byte line are kept.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{7, 7, 7, 9, 9, 9}));
}

TEST_F(PCXRead, RunsPastTheLineAreDropped)
{
    PcxBuilder b;
    b.version = 3;
    b.width = 2;
    b.height = 2;
    b.bytesPerLine = 2;
    b.run(63, 4).bytes({5, 6});
    lghost::Document d = ReadOk(b);
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{4, 4, 5, 6}));
}

TEST_F(PCXRead, CutPixelsAreFilledAndTheFileStillOpens)
{
    PcxBuilder b;
    b.version = 3;
    b.width = 2;
    b.height = 4;
    b.bytesPerLine = 2;
    b.bytes({1, 2, 3});
    lghost::Document d = ReadOk(b);
    // The line the data ends in is completed from filler bytes of 255
    // (grey: not complemented); rows no data reached are not decoded and
    // keep the host's empty plane.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{1, 2, 3, 255, 0, 0, 0, 0}));
}

// A tiny file that declares a huge image: the reader stops where its data
// ends instead of decoding filler for every declared row.
TEST_F(PCXRead, DecodingStopsWhereTheDataEnds)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> pixels;
        int32_t rowsWithData;
    };
    // Three bytes reach row 1, so 2 rows are decoded. Exactly four bytes end with row 1, and no
    // third row is started. One byte reaches row 0 only.
    const std::vector<Case> cases = {
        {"data ends inside row 1", {1, 2, 3}, 2},
        {"data ends with row 1", {1, 2, 3, 4}, 2},
        {"one byte of data", {7}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PcxBuilder b;
        b.version = 3;
        b.width = 2;
        b.height = 30000;
        b.bytesPerLine = 2;
        b.bytes(c.pixels);
        const std::string path = dir_.file("tall.pcx");
        fmttest::WriteBytes(path, b.file());
        int32_t decoded = 0;
        lghost::FormatRunOptions options;
        // Keeps the highest row count the reader reported as done.
        options.progress = [&](int32_t done, int32_t) { decoded = std::max(decoded, done); };
        lghost::Document doc;
        auto report = lghost::ReadFormatFile(fmttest::EntryOf("PCX", PCXEntry, &cell_), path, doc, options);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(doc.height, 30000);
        EXPECT_EQ(decoded, c.rowsWithData);
        // At most two continue calls, so the reader does not step through all 30000 declared rows.
        EXPECT_LE(report.continueCalls, 2);
    }
}

TEST_F(PCXRead, DamagedHeadersAreUnreadableOrUnsupported)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int16_t want;
    };
    PcxBuilder ok;
    ok.width = 2;
    ok.version = 3;
    ok.bytes({1, 2});
    auto with = [&](auto change) {
        PcxBuilder b = ok;
        change(b);
        return b.file();
    };
    std::vector<uint8_t> badMaker = ok.file();
    badMaker[0] = 11;
    std::vector<uint8_t> noWidth = ok.file();
    // Width 2 sets xMax to 1, so an xMin of 5 leaves no width.
    noWidth[4] = 5;  // xMin past xMax
    std::vector<uint8_t> headerOnly = ok.file();
    // The header alone, with no pixel data.
    headerOnly.resize(128);
    // A version 5 eight-bit file expects a trailing palette that the short file lacks. Three
    // planes of 21845 bytes each make a scan line the reader refuses.
    std::vector<Case> cases = {
        {"wrong manufacturer", badMaker, resultUnreadable},
        {"nothing after the header", headerOnly, resultUnreadable},
        {"no width", noWidth, resultUnreadable},
        {"wider than the host takes", with([](PcxBuilder &b) { b.width = 40000; }), resultUnsupported},
        {"version 5 without room for a palette", with([](PcxBuilder &b) { b.version = 5; }), resultUnreadable},
        {"five one-bit planes", with([](PcxBuilder &b) { b.bitsPerPixel = 1; b.nPlanes = 5; }), resultUnreadable},
        {"two-bit pixels in two planes", with([](PcxBuilder &b) { b.bitsPerPixel = 2; b.nPlanes = 2; }),
         resultUnreadable},
        {"three bits per pixel", with([](PcxBuilder &b) { b.bitsPerPixel = 3; }), resultUnreadable},
        {"four byte planes", with([](PcxBuilder &b) { b.nPlanes = 4; }), resultUnsupported},
        {"a scan line of no bytes", with([](PcxBuilder &b) { b.bytesPerLine = 0; }), resultUnreadable},
        {"a scan line of 65533 bytes", with([](PcxBuilder &b) { b.nPlanes = 3; b.bytesPerLine = 21845; }),
         resultUnreadable},
    };
    for (const auto &c : cases) {
        lghost::Document d;
        auto report = Read(c.file, d);
        EXPECT_EQ(report.result, c.want) << c.what << ": " << report.message();
        // A refused file leaves the document without a size.
        EXPECT_EQ(d.width, 0) << c.what;
    }
}

// Every prefix and seeded byte changes of small valid files end in a
// result, never a crash or a sanitizer report.
TEST_F(PCXRead, HostileFilesGiveResultsNotCrashes)
{
    std::vector<std::vector<uint8_t>> seeds;
    {
        PcxBuilder b;
        b.bitsPerPixel = 1;
        b.nPlanes = 4;
        b.width = 5;
        b.height = 3;
        b.bytesPerLine = 2;
        // The four seeds: four one-bit planes (2 bytes, 4 planes, 3 rows = 24 bytes), eight-bit
        // with a trailing palette (6 by 3 = 18), RGB (4 bytes, 3 planes, 2 rows = 24) and two-bit
        // packed (2 by 2 = 4).
        b.run(24, 0x5A);
        seeds.push_back(b.file());
    }
    {
        PcxBuilder b;
        b.width = 5;
        b.height = 3;
        b.bytesPerLine = 6;
        b.run(18, 3);
        b.colour256(3, 1, 2, 3);
        seeds.push_back(b.file());
    }
    {
        PcxBuilder b;
        b.nPlanes = 3;
        b.width = 3;
        b.height = 2;
        b.bytesPerLine = 4;
        b.bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).run(12, 200);
        seeds.push_back(b.file());
    }
    {
        PcxBuilder b;
        b.bitsPerPixel = 2;
        b.width = 7;
        b.height = 2;
        b.bytesPerLine = 2;
        b.bytes({0x1B, 0xE4, 0x55, 0xAA});
        seeds.push_back(b.file());
    }
    // A fixed seed makes the byte changes the same on every run.
    std::mt19937 rng(2024);
    int reads = 0;
    for (const auto &seed : seeds) {
        // Every prefix is read, from empty to the whole file.
        for (size_t n = 0; n <= seed.size(); ++n) {
            lghost::Document d;
            auto r = Read(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)), d);
            if (r.ok()) {
                // An accepted read must leave a consistent document.
                EXPECT_EQ(d.validate(), "");
            }
            ++reads;
        }
        for (int k = 0; k < 300; ++k) {
            std::vector<uint8_t> m = seed;
            // One to three changes, each an XOR with 1 to 255, which alters the byte it hits.
            for (int e = 0; e < 1 + int(rng() % 3); ++e) m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
            lghost::Document d;
            auto r = Read(m, d);
            if (r.ok()) {
                EXPECT_EQ(d.validate(), "");
            } else {
                // A refusal must carry a result code or a host error message.
                EXPECT_TRUE(r.result != 0 || !r.hostError.empty());
            }
            ++reads;
        }
    }
    // The four seeds give 1200 changed files alone, plus their prefixes.
    EXPECT_GT(reads, 1000);
}

}  // namespace
