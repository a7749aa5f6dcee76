// Pixar files built from the layout (header, tile table, raw and encoded
// tiles with every packet type, 12-bit samples), damaged and hostile files,
// and round trips through the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/MemoryControl.h"

extern "C" void PixarEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

// A Pixar file: header fields, then tiles in row-major order, each placed
// at the next multiple of `align` after the table.
struct PixarBuilder {
    // The defaults give a 1 x 1 greyscale image (mask 8) with raw storage.
    int height = 1, width = 1, tileHeight = 1, tileWidth = 1, channelMask = 8, storage = 2, blockSize = 0;
    int align = 1;
    std::vector<std::vector<uint8_t>> tiles;

    std::vector<uint8_t> file() const
    {
        std::vector<uint8_t> f(512, 0);
        auto put16 = [&f](size_t at, int v) {
            f[at] = uint8_t(v >> 8);
            f[at + 1] = uint8_t(v);
        };
        auto put32 = [&f](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
        };
        put32(0, 0x0000E880);
        put16(4, 1);
        const int fields[7] = {height, width, tileHeight, tileWidth, channelMask, storage, blockSize};
        for (int i = 0; i < 7; ++i) put16(416 + 2 * size_t(i), fields[i]);
        f.resize(512 + 8 * tiles.size(), 0);
        for (size_t t = 0; t < tiles.size(); ++t) {
            while (f.size() % size_t(align)) f.push_back(0);
            // The table entry holds the tile's offset and length.
            put32(512 + 8 * t, uint32_t(f.size()));
            put32(516 + 8 * t, uint32_t(tiles[t].size()));
            f.insert(f.end(), tiles[t].begin(), tiles[t].end());
        }
        return f;
    }
};

// Packet bytes.
struct Packets {
    std::vector<uint8_t> v;
    Packets &header(int type, int n)
    {
        // The type goes in the top 4 bits and the count minus one in the low 12, as the reader
        // decodes them.
        const int word = (type << 12) | (n - 1);
        v.push_back(uint8_t(word >> 8));
        v.push_back(uint8_t(word));
        return *this;
    }
    Packets &bytes(std::initializer_list<int> b)
    {
        for (int x : b) v.push_back(uint8_t(x));
        return *this;
    }
    Packets &word(int w) { return bytes({w >> 8, w & 0xFF}); }
};

class Pixar : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        // The module must release every buffer and close every file, even when a read fails.
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    lghost::FormatEntry Entry() { return fmttest::EntryOf("Pixar", PixarEntry, &cell_); }
    lghost::FormatRunReport Read(const std::vector<uint8_t> &bytes, lghost::Document &doc)
    {
        fmttest::WriteBytes(dir_.file("in.pxr"), bytes);
        return lghost::ReadFormatFile(Entry(), dir_.file("in.pxr"), doc, {});
    }
    lghost::Document ReadOk(const PixarBuilder &b)
    {
        lghost::Document doc;
        auto report = Read(b.file(), doc);
        EXPECT_TRUE(report.ok()) << report.message();
        return doc;
    }
    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

// Distinct values for each x, y and channel, so a misplaced sample shows up.
uint8_t Sample(int x, int y, int c) { return uint8_t(x * 40 + y * 7 + c); }

// Raw 8-bit RGB tiles of 2 x 2 over a 5 x 3 image; `clipped` stores the
// edge tiles without the part outside the image.
PixarBuilder TiledRGB(bool clipped)
{
    PixarBuilder b;
    b.height = 3;
    b.width = 5;
    b.tileHeight = 2;
    b.tileWidth = 2;
    b.channelMask = 14;
    b.storage = 2;
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            std::vector<uint8_t> t;
            // Clipped edge tiles hold min(2, 3 - 2ty) rows and min(2, 5 - 2tx) columns. Full tiles
            // fill the part outside the image with 0xEE, which must never reach the image.
            const int rows = clipped ? std::min(2, 3 - ty * 2) : 2, cols = clipped ? std::min(2, 5 - tx * 2) : 2;
            for (int y = ty * 2; y < ty * 2 + rows; ++y)
                for (int x = tx * 2; x < tx * 2 + cols; ++x)
                    for (int c = 0; c < 3; ++c) t.push_back(x < 5 && y < 3 ? Sample(x, y, c) : 0xEE);
            b.tiles.push_back(t);
        }
    return b;
}

TEST_F(Pixar, TilesNarrowerThanTheImageAreReadRowMajor)
{
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "edge tiles clipped" : "full tiles");
        lghost::Document d = ReadOk(TiledRGB(clipped));
        ASSERT_EQ(d.mode, kModeRGBColor);
        ASSERT_EQ(d.width, 5);
        ASSERT_EQ(d.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(d.planes[size_t(c)][size_t(y * 5 + x)], Sample(x, y, c));
        EXPECT_EQ(d.revert.module, "Pixar");
        EXPECT_EQ(d.revert.data.size(), 28u);
    }
}

TEST_F(Pixar, EveryPacketTypeDecodes)
{
    // One grey tile of 12 x 2 in blocks of 16 bytes, its data at 528.
    PixarBuilder b;
    b.height = 2;
    b.width = 12;
    b.tileHeight = 2;
    b.tileWidth = 12;
    b.channelMask = 8;
    b.storage = 0;
    b.blockSize = 16;
    b.align = 16;
    Packets p;
    p.header(1, 3).bytes({10, 11, 12});                // 528: literals
    p.header(2, 2).bytes({2, 20, 0, 21});              // 533: runs
    p.header(0, 1);                                    // 539: to the next block
    p.bytes({0xEE, 0xEE, 0xEE});                       // 541: skipped
    p.header(3, 2).bytes({30});                        // 544: shared last sample
    p.header(4, 1).bytes({40, 2});                     // 547: runs completed by a shared sample
    p.header(1, 6).bytes({1, 2, 3, 4, 5, 6});          // 551: row 2
    p.bytes({0xEE});                                   // 559: the last byte of a block is skipped
    p.header(1, 6).bytes({7, 8, 9, 10, 11, 12});       // 560
    b.tiles.push_back(p.v);
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeGrayScale);
    // Trace of row one: 3 literals; runs of 2 + 1 and 0 + 1 copies; a jump from 541 to 544; two
    // pixels that are only the shared 30; one run of 2 + 1 copies of 40. That makes 12 pixels. Row
    // two spans the skipped byte at 559.
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{10, 11, 12, 20, 20, 20, 21, 30, 30, 40, 40, 40,  //
                                                 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(Pixar, SharedLastSamplesFillTheFourthChannel)
{
    PixarBuilder b;
    b.height = 1;
    b.width = 3;
    b.tileHeight = 1;
    b.tileWidth = 3;
    b.channelMask = 15;
    b.storage = 0;
    b.blockSize = 1024;
    Packets p;
    // Type 3: shared 99, pixels 1 2 3 and 4 5 6. Type 4: shared 77, a run count of 0, so one copy
    // of 7 8 9.
    p.header(3, 2).bytes({99, 1, 2, 3, 4, 5, 6});   // two pixels, alpha 99
    p.header(4, 1).bytes({77, 0, 7, 8, 9});         // one run of one, alpha 77
    b.tiles.push_back(p.v);
    lghost::Document d = ReadOk(b);
    ASSERT_EQ(d.mode, kModeRGBColor);
    ASSERT_EQ(d.planes.size(), 4u);
    EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{1, 4, 7}));
    EXPECT_EQ(d.planes[2], (std::vector<uint8_t>{3, 6, 9}));
    EXPECT_EQ(d.planes[3], (std::vector<uint8_t>{99, 99, 77}));
}

TEST_F(Pixar, TwelveBitSamplesMapToEightBits)
{
    // 4095 reads as 0, 2047 as 255 (2047 >> 3), 2500 as 255, 800 as 100.
    for (int storage : {3, 1}) {
        SCOPED_TRACE(storage == 3 ? "raw" : "encoded");
        PixarBuilder b;
        b.height = 1;
        b.width = 2;
        b.tileHeight = 1;
        b.tileWidth = 2;
        b.channelMask = 14;
        b.storage = storage;
        b.blockSize = 512;
        Packets p;
        // In the encoded file, the first pixel is a literal and the second a run with count 0.
        if (storage == 1) p.header(1, 1);
        p.word(4095).word(2047).word(2500);
        if (storage == 1) p.header(2, 1).word(0);  // one run of one pixel
        p.word(800).word(3072).word(0);
        b.tiles.push_back(p.v);
        lghost::Document d = ReadOk(b);
        EXPECT_EQ(d.planes[0], (std::vector<uint8_t>{0, 100}));
        EXPECT_EQ(d.planes[1], (std::vector<uint8_t>{255, 0}));
        EXPECT_EQ(d.planes[2], (std::vector<uint8_t>{255, 0}));
    }
}

TEST_F(Pixar, DamagedFilesAreUnreadable)
{
    PixarBuilder grey;
    grey.height = 2;
    grey.width = 2;
    grey.tileHeight = 2;
    grey.tileWidth = 2;
    grey.tiles.push_back({1, 2, 3, 4});
    PixarBuilder enc = grey;
    enc.storage = 0;
    enc.blockSize = 64;
    enc.tiles = {Packets().header(1, 2).bytes({1, 2}).header(1, 2).bytes({3, 4}).v};
    ASSERT_TRUE(ReadOk(enc).planes[0] == (std::vector<uint8_t>{1, 2, 3, 4}));
    auto with = [](PixarBuilder b, auto change) {
        change(b);
        return b.file();
    };
    const std::vector<uint8_t> whole = grey.file();
    std::vector<uint8_t> badMagic = whole;
    badMagic[2] = 0;
    std::vector<uint8_t> tileOutside = grey.file();
    // Byte 514 is the third byte of the tile offset, which moves it to at least 4096; the grey
    // file is 524 bytes.
    tileOutside[512 + 2] = 0x10;  // offset past the end
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"wrong magic", badMagic},
        {"shorter than a header", std::vector<uint8_t>(whole.begin(), whole.begin() + 500)},
        {"tile data outside the file", tileOutside},
        {"tile wider than the image", with(grey, [](PixarBuilder &b) { b.tileWidth = 3; })},
        {"no channels", with(grey, [](PixarBuilder &b) { b.channelMask = 0; })},
        {"a fifth channel", with(grey, [](PixarBuilder &b) { b.channelMask = 16 | 8; })},
        {"unknown storage", with(grey, [](PixarBuilder &b) { b.storage = 4; })},
        {"raw tile too short", with(grey, [](PixarBuilder &b) { b.tiles[0].pop_back(); })},
        {"encoded with no block size", with(enc, [](PixarBuilder &b) { b.blockSize = 0; })},
        {"encoded with a negative block size", with(enc, [](PixarBuilder &b) { b.blockSize = -4; })},
        {"packet past the row", with(enc, [](PixarBuilder &b) { b.tiles[0] = Packets().header(1, 3).bytes({1, 2, 3}).v; })},
        {"run past the row", with(enc, [](PixarBuilder &b) { b.tiles[0] = Packets().header(2, 1).bytes({200, 1}).v; })},
        {"unknown packet type", with(enc, [](PixarBuilder &b) { b.tiles[0] = Packets().header(5, 1).bytes({1, 2}).v; })},
        {"packets end early", with(enc, [](PixarBuilder &b) { b.tiles[0] = Packets().header(1, 1).bytes({1}).v; })},
        {"a table larger than the file", with(grey, [](PixarBuilder &b) { b.tileWidth = b.tileHeight = 1; })},
    };
    for (const auto &c : cases) {
        lghost::Document d;
        auto report = Read(c.file, d);
        EXPECT_EQ(report.result, resultUnreadable) << c.what << ": " << report.message();
        // A width of 0 shows that no image reached the document.
        EXPECT_EQ(d.width, 0) << c.what;
    }
}

TEST_F(Pixar, HostileFilesGiveResultsNotCrashes)
{
    PixarBuilder enc;
    enc.height = 3;
    enc.width = 4;
    enc.tileHeight = 2;
    enc.tileWidth = 3;
    enc.channelMask = 14;
    enc.storage = 0;
    enc.blockSize = 8;
    // Four tiles of 3 x 2 over a 4 x 3 image, using packet types 2, 3 and 4 with a block size of
    // 8. Packet headers therefore often meet a block's last byte.
    for (int t = 0; t < 4; ++t)
        enc.tiles.push_back(Packets().header(2, 1).bytes({2, 1, 2, 3}).header(3, 3).bytes({9, 1, 2, 3, 4, 5, 6}).header(4, 1).bytes({8, 2, 1, 1}).v);
    std::vector<std::vector<uint8_t>> seeds = {TiledRGB(false).file(), enc.file()};
    std::mt19937 rng(99);
    for (const auto &seed : seeds) {
        // Every length up to 600 bytes, covering the header and table, then every seventh.
        for (size_t n = 0; n <= seed.size(); n += (n < 600 ? 1 : 7)) {
            lghost::Document d;
            if (Read(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)), d).ok()) {
                EXPECT_EQ(d.validate(), "");
            }
        }
        for (int k = 0; k < 400; ++k) {
            std::vector<uint8_t> m = seed;
            for (int e = 0; e < 1 + int(rng() % 3); ++e) {
                // Mostly where the header fields, the table and the packets are.
                size_t at = rng() % 2 ? 416 + rng() % 14 : 512 + rng() % (m.size() - 512);
                m[at] ^= uint8_t(1 + rng() % 255);
            }
            lghost::Document d;
            auto r = Read(m, d);
            if (r.ok()) {
                EXPECT_EQ(d.validate(), "");
            } else {
                // A failed read must still report a result or a host error.
                EXPECT_TRUE(r.result != 0 || !r.hostError.empty());
            }
        }
    }
}

TEST_F(Pixar, WrittenFilesReadBack)
{
    struct Case {
        const char *what;
        lghost::Document doc;
        int channels, mask;
    };
    auto filled = [](int16_t mode, int w, int h, int extra) {
        lghost::Document d = lghost::Document::Make(mode, w, h, extra);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[p][i] = uint8_t(i * 3 + p * 50);
        return d;
    };
    std::vector<Case> cases = {
        {"RGB", filled(kModeRGBColor, 7, 5, 0), 3, 14},
        {"grey", filled(kModeGrayScale, 9, 4, 0), 1, 8},
        {"grey with an extra channel", filled(kModeGrayScale, 9, 4, 1), 2, 12},
        {"grey with three extra channels", filled(kModeGrayScale, 3, 3, 3), 2, 12},
        {"RGB with two extra channels", filled(kModeRGBColor, 30, 20, 2), 4, 15},
        {"wide RGB: a row over 65536 bytes", filled(kModeRGBColor, 25000, 2, 0), 3, 14},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir_.file("out.pxr");
        lghost::Document doc = c.doc;
        auto report = lghost::WriteFormatFile(Entry(), doc, out, {});
        ASSERT_TRUE(report.ok()) << report.message();
        std::vector<uint8_t> f = fmttest::ReadBytes(out);
        EXPECT_EQ(f.size() % 1024, 0u);
        EXPECT_EQ(report.minFileBytes, int32_t(f.size()));
        EXPECT_EQ(report.maxFileBytes, int32_t(f.size()));
        // Bytes 424 and 425 hold the fifth field, the channel mask.
        EXPECT_EQ((f[424] << 8) | f[425], c.mask);
        lghost::Document back;
        auto again = lghost::ReadFormatFile(Entry(), out, back, {});
        ASSERT_TRUE(again.ok()) << again.message();
        EXPECT_EQ(back.mode, c.doc.mode);
        ASSERT_EQ(int(back.planes.size()), c.channels);
        // The round trip must give back the same bytes, so the writer adds no conversion.
        for (int p = 0; p < c.channels; ++p) EXPECT_TRUE(back.planes[size_t(p)] == c.doc.planes[size_t(p)]) << p;
    }
    lghost::Document indexed = lghost::Document::Make(kModeIndexedColor, 2, 2);
    EXPECT_EQ(lghost::WriteFormatFile(Entry(), indexed, dir_.file("i.pxr"), {}).result, resultUnsupported);
    // A refused write must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("i.pxr")));
}

TEST_F(Pixar, RevertInformationOfTheSameFileIsUsedAgain)
{
    const std::string path = dir_.file("kept.pxr");
    fmttest::WriteBytes(path, TiledRGB(false).file());
    lghost::Document doc;
    ASSERT_TRUE(lghost::ReadFormatFile(Entry(), path, doc, {}).ok());
    ASSERT_EQ(doc.revert.module, "Pixar");

    // The header is spoilt but the size kept: the module reads the image
    // from its revert information instead.
    std::vector<uint8_t> f = fmttest::ReadBytes(path);
    // Spoiling the magic leaves the file size as it was.
    f[0] = 0x55;
    fmttest::WriteBytes(path, f);
    lghost::Document again = doc;
    // again carries doc's revert information, which the module matches by file size and uses
    // instead of the header.
    auto report = lghost::ReadFormatFile(Entry(), path, again, {});
    EXPECT_TRUE(report.ok()) << report.message();
    EXPECT_TRUE(again.planes == doc.planes);

    lghost::Document fresh;
    // Without revert information, the spoilt header is read and refused.
    EXPECT_EQ(lghost::ReadFormatFile(Entry(), path, fresh, {}).result, resultUnreadable);

    // Revert information of another size of file is not trusted.
    f.push_back(0);
    fmttest::WriteBytes(path, f);
    lghost::Document other = doc;
    // The extra byte changes the size, so the kept description is rejected and the spoilt header
    // is read.
    EXPECT_EQ(lghost::ReadFormatFile(Entry(), path, other, {}).result, resultUnreadable);
}

}  // namespace
