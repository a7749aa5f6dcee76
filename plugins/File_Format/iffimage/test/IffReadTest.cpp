// Reading ILBM files built chunk by chunk: colour maps and their
// translation, bitmaps, masks, HAM, 24 planes, ByteRun1 as other writers
// pack it, and damaged, cut and hostile files.
#include <gtest/gtest.h>

#include <random>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "IffFormat.h"
#include "IlbmBuilder.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/MemoryControl.h"

// The module's entry point; the tests hand it to the host harness through fmttest::EntryOf and
// never call it directly.
extern "C" void IffImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;
using ilbmtest::Bytes;
using ilbmtest::Ilbm;

namespace {

// Each test writes bytes to a file in its own temporary directory and reads them through the
// host's format harness; afterwards the fixture checks that no host buffer is live and no file is
// open, whatever the reads returned.
class IffRead : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // Every call rewrites the same in.iff, so a test can read many variants in turn; cell_ goes to
    // the entry as its data cell.
    lghost::FormatRunReport Read(const Bytes &bytes, lghost::Document &doc)
    {
        const std::string path = dir_.file("in.iff");
        fmttest::WriteBytes(path, bytes);
        return lghost::ReadFormatFile(fmttest::EntryOf("IFF", IffImageEntry, &cell_), path, doc, {});
    }
    // For files that must read: a failed report or a document that does not validate fails the
    // test, but the document is returned either way.
    lghost::Document ReadOk(const Bytes &bytes)
    {
        lghost::Document doc;
        auto report = Read(bytes, doc);
        EXPECT_TRUE(report.ok()) << report.message();
        EXPECT_TRUE(doc.validate().empty());
        return doc;
    }
    // For files that may fail: a success must still validate, and a failure must carry a result
    // code or a host error, so a silent failure with result 0 is caught. Returns 0 on success.
    int16_t ResultOf(const Bytes &bytes)
    {
        lghost::Document doc;
        auto report = Read(bytes, doc);
        if (report.ok()) {
            EXPECT_TRUE(doc.validate().empty());
        }
        EXPECT_TRUE(report.ok() || report.result != 0 || !report.hostError.empty());
        return report.result;
    }
    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

TEST_F(IffRead, BitmapMapsGiveBitmapsWithOrWithoutComplement)
{
    Ilbm f;
    // Pixels 0 to 3 have their bit set (index 1), and pixels 4 to 15 are clear (index 0).
    f.pixels = {0xF0, 0x00};
    // (white, black): set bits are black as the host keeps them.
    lghost::Document a = ReadOk(f.form());
    ASSERT_EQ(a.mode, kModeBitmap);
    // Pixel 0, index 1 and black, reads 0; pixel 4, white, reads 255.
    EXPECT_EQ(a.planes[0][0], 0);
    EXPECT_EQ(a.planes[0][4], 255);
    // (black, white): the bytes are complemented.
    f.map = {0, 0, 0, 255, 255, 255};
    lghost::Document b = ReadOk(f.form());
    ASSERT_EQ(b.mode, kModeBitmap);
    EXPECT_EQ(b.planes[0][0], 255);
    EXPECT_EQ(b.planes[0][4], 0);
    // Two other colours: indexed.
    f.map = {10, 20, 30, 40, 50, 60};
    lghost::Document c = ReadOk(f.form());
    ASSERT_EQ(c.mode, kModeIndexedColor);
    EXPECT_EQ(fmttest::ToRGB(c)[0], (RGB{40, 50, 60}));
}

TEST_F(IffRead, FourBitMapsWidenAndTheRestOfTheTableFollowsTheLastEntry)
{
    Ilbm f;
    f.planes = 2;
    f.pixels = {0xC0, 0, 0xA0, 0};  // pixels 3, 1, 2, 0 ...
    f.map = {0xF0, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0};
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    // No entry has a low nibble, so each value gets its high nibble copied down: 0xF0 becomes
    // 0xFF, entry 0's blue 0x10 becomes 0x11 and entry 3's blue 0xA0 becomes 0xAA.
    EXPECT_EQ(d.red[0], 0xFF);
    EXPECT_EQ(d.blue[0], 0x11);
    EXPECT_EQ(d.blue[3], 0xAA);
    EXPECT_EQ(d.planes[0][0], 3);
    EXPECT_EQ(d.planes[0][1], 1);
    EXPECT_EQ(d.planes[0][2], 2);
    // Entry 3 is a colour: entries 4 to 255 are white.
    EXPECT_EQ(d.red[4], 255);
    EXPECT_EQ(d.blue[255], 255);
    // A low nibble anywhere keeps the map as it is.
    f.map[11] = 0xA1;
    lghost::Document e = ReadOk(f.form());
    // One 0xA1 leaves every entry unwidened, entry 0's red included.
    EXPECT_EQ(e.red[0], 0xF0);
    EXPECT_EQ(e.blue[3], 0xA1);
}

TEST_F(IffRead, DestinationPicksPlanesIntoTheMapIndex)
{
    // Two file planes go to index bits 0 and 2; bit 1 is always on; the
    // mask then clears bit 2 for nothing (0b111).
    Ilbm f;
    f.planes = 2;
    f.width = 16;
    // Bytes: depth 3, a pad byte, then big-endian 16-bit planePick 0x0005, planeOnOff 0x0002 and
    // planeMask 0x0007.
    f.dest = {3, 0, 0x00, 0x05, 0x00, 0x02, 0x00, 0x07};
    f.map.clear();
    // Eight entries whose red, i * 30 + 1, tells which entry a colour came from.
    for (int i = 0; i < 8; ++i) f.map.insert(f.map.end(), {uint8_t(i * 30 + 1), uint8_t(i), uint8_t(200 - i)});
    // Pixels 0..3 take the values 0, 1, 2, 3.
    f.pixels = {0x50, 0, 0x30, 0};
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    const int expected[4] = {2, 3, 6, 7};  // j -> bit0 = j&1, bit1 = 1, bit2 = (j>>1)&1
    for (int j = 0; j < 4; ++j) {
        // The pixels keep the file's values 0 to 3; the destination is applied to the map instead,
        // and entry j takes the file's entry expected[j].
        EXPECT_EQ(d.planes[0][size_t(j)], j);
        EXPECT_EQ(d.red[size_t(j)], expected[j] * 30 + 1) << j;
    }
    // planeMask 0b011 drops bit 2.
    f.dest[7] = 0x03;
    lghost::Document m = ReadOk(f.form());
    // Value 3 would reach index 7; with bit 2 masked off it takes entry 3.
    EXPECT_EQ(m.red[3], 3 * 30 + 1);
    // A DEST written before BMHD is taken all the same, over the header's
    // defaults.
    f.destFirst = true;
    lghost::Document first = ReadOk(f.form());
    EXPECT_EQ(first.red[3], 3 * 30 + 1);
    EXPECT_EQ(first.red[2], 2 * 30 + 1);  // index 6 masked to 2
    f.dest[7] = 0x07;
    // With the full mask back, value 2 reaches entry 6 again.
    EXPECT_EQ(ReadOk(f.form()).red[2], 6 * 30 + 1);
    f.destFirst = false;
    // A depth of 9 is damage.
    f.dest[0] = 9;
    EXPECT_EQ(ResultOf(f.form()), resultUnreadable);
}

// ByteRun1 as one stream over the body: runs and literals that cross the
// end of a plane row, of a row and of a chunk of rows (which some writers
// emit) decode into the next.
TEST_F(IffRead, ByteRun1CodesRunOnAcrossPlaneRowsAndChunks)
{
    // The planes of every row, packed as one byte stream with no regard for
    // where a plane row ends: runs of up to 128, literals of up to 128.
    auto packStream = [](const Bytes &plain) {
        Bytes out;
        size_t i = 0;
        while (i < plain.size()) {
            // j moves past the bytes equal to plain[i], stopping after 128 of them.
            size_t j = i + 1;
            while (j < plain.size() && j - i < 128 && plain[j] == plain[i]) ++j;
            if (j - i >= 2) {
                // A run of n bytes has the count 1 - n: 2 gives 0xFF, and 128 gives 0x81.
                out.push_back(uint8_t(1 - int(j - i)));
                out.push_back(plain[i]);
                i = j;
                continue;
            }
            // A literal stops before the first byte that starts a pair of equal bytes, or after
            // 128 bytes; its count byte is its length less 1.
            size_t k = i;
            while (k < plain.size() && k - i < 128 && !(k + 1 < plain.size() && plain[k + 1] == plain[k])) ++k;
            if (k == i) k = i + 1;
            out.push_back(uint8_t(k - i - 1));
            out.insert(out.end(), plain.begin() + long(i), plain.begin() + long(k));
            i = k;
        }
        return out;
    };
    const struct {
        const char *name;
        uint16_t width, height;
        uint8_t planes;
    } cases[] = {
        // 2 bytes a plane row: nearly every run crosses.
        {"narrow, two planes", 16, 6, 2},
        // 3750 bytes a plane row, 8 rows a chunk: runs cross chunks too.
        {"wide, one plane", 30000, 20, 1},
        {"wide, three planes", 20000, 9, 3},
    };
    std::mt19937 random(63);
    for (const auto &c : cases) {
        Ilbm f;
        f.width = c.width;
        f.height = c.height;
        f.planes = c.planes;
        f.compression = 1;
        f.map.clear();
        for (int i = 0; i < (1 << c.planes); ++i) f.map.insert(f.map.end(), {uint8_t(i * 31), uint8_t(i * 7), uint8_t(i)});
        // Plane row bytes: the width rounded up to whole 16-bit words; width 16 gives 2, and width
        // 30000 gives 30015 >> 3 = 3751, cleared to 3750.
        const size_t l = size_t(((c.width + 15) >> 3) & ~1);
        Bytes plain;
        // Random bytes, each repeated 1 to 200 times in a third of the cases, so runs both shorter
        // and longer than the 128 one code can hold occur.
        while (plain.size() < l * c.planes * c.height) {
            const uint8_t v = uint8_t(random());
            const size_t n = random() % 3 == 0 ? 1 + random() % 200 : 1;
            for (size_t k = 0; k < n; ++k) plain.push_back(v);
        }
        plain.resize(l * c.planes * c.height);
        f.pixels = packStream(plain);
        lghost::Document d = ReadOk(f.form());
        ASSERT_EQ(d.width, c.width) << c.name;
        for (int r = 0; r < c.height; ++r)
            for (int x = 0; x < c.width; ++x) {
                int v = 0;
                for (int p = 0; p < c.planes; ++p)
                    v |= ((plain[(size_t(r) * c.planes + size_t(p)) * l + size_t(x >> 3)] >> (7 - (x & 7))) & 1) << p;
                ASSERT_EQ(d.planes[0][size_t(r) * c.width + size_t(x)], v) << c.name << " at " << r << "," << x;
            }
        // The stream cut short: the rows it cannot fill are refused.
        f.pixels.resize(f.pixels.size() / 2);
        EXPECT_EQ(ResultOf(f.form()), resultUnsupported) << c.name;
    }
}

TEST_F(IffRead, AspectCorrectionsGiveTheResolution)
{
    // In these cases, 320 by 400 takes 10:11 as 20:11, 320 by 200 and 640 by 400 take 20:11 as
    // 10:11, and 100 by 100 keeps 10:11. 20:11 gives 72 * 11 / 20 = 39.6 across and 72 down; 10:11
    // gives 72 across and 72 * 10 / 11 ≈ 65.45 down; a zero aspect leaves 72 by 72.
    const struct {
        uint16_t w, h;
        uint8_t x, y;
        double hRes, vRes;
    } cases[] = {
        {320, 400, 10, 11, 792.0 / 20, 72},  // read as 20:11
        {320, 200, 20, 11, 72, 720.0 / 11},  // read as 10:11
        {640, 400, 20, 11, 72, 720.0 / 11},
        {100, 100, 10, 11, 72, 720.0 / 11},
        {100, 100, 0, 11, 72, 72},
    };
    for (const auto &c : cases) {
        Ilbm f;
        f.width = c.w;
        f.height = c.h;
        f.xAspect = c.x;
        f.yAspect = c.y;
        f.compression = 1;
        // Each row is one ByteRun1 run of zeros over the whole plane row: the count 257 - n is the
        // signed 1 - n, so width 320 gives 40 bytes and the count 217, which is -39.
        for (int r = 0; r < c.h; ++r) f.pixels.insert(f.pixels.end(), {uint8_t(257 - iff::PlaneRowBytes(c.w)), 0});
        lghost::Document d = ReadOk(f.form());
        EXPECT_NEAR(d.horizontalRes / 65536.0, c.hRes, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(d.verticalRes / 65536.0, c.vRes, 1e-3) << c.w << "x" << c.h;
    }
}

TEST_F(IffRead, TheMaskPlaneIsSkipped)
{
    Ilbm f;
    f.planes = 2;
    f.masking = 1;
    f.height = 2;
    f.map = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    // Each row: plane 0, plane 1, mask.
    f.pixels = {0x80, 0, 0x40, 0, 0xFF, 0xFF, 0x00, 0, 0x80, 0, 0xFF, 0xFF};
    // Row 0: plane 0 sets pixel 0 and plane 1 sets pixel 1. Row 1 starts 6 bytes in, after row 0's
    // mask, and its plane 1 sets pixel 16.
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    EXPECT_EQ(d.planes[0][0], 1);
    EXPECT_EQ(d.planes[0][1], 2);
    EXPECT_EQ(d.planes[0][2], 0);
    EXPECT_EQ(d.planes[0][16], 2);
    EXPECT_EQ(d.planes[0][17], 0);
}

Bytes HamRow()
{
    // Index 1, blue 15, red 10, green 5, index 0: six planes of one word.
    const uint8_t codes[5] = {0x01, 0x1F, 0x2A, 0x35, 0x00};
    Bytes planes(12, 0);
    // Bit k of pixel x's code goes to bit 7 - x of plane k's first byte; a plane row is one
    // 16-pixel word, so plane k starts at byte 2k.
    for (int x = 0; x < 5; ++x)
        for (int k = 0; k < 6; ++k)
            if (codes[x] & (1 << k)) planes[size_t(2 * k)] |= uint8_t(0x80 >> x);
    return planes;
}

TEST_F(IffRead, HamSixPlanesDecodeToRGB)
{
    Ilbm f;
    f.planes = 6;
    f.map.assign(48, 0);
    // Entry 1 has nonzero low nibbles, so the map stays as written.
    f.map[3] = 0x12, f.map[4] = 0x34, f.map[5] = 0x56;
    f.pixels = HamRow();
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeRGBColor);
    const std::vector<RGB> px = fmttest::ToRGB(d);
    EXPECT_EQ(px[0], (RGB{0x12, 0x34, 0x56}));
    // Each HAM code changes one component of the pixel to its left, and its 4-bit value is widened
    // like the map's nibbles: blue 15 becomes 0xFF, then red 10 becomes 0xAA, then green 5 becomes
    // 0x55.
    EXPECT_EQ(px[1], (RGB{0x12, 0x34, 0xFF}));
    EXPECT_EQ(px[2], (RGB{0xAA, 0x34, 0xFF}));
    EXPECT_EQ(px[3], (RGB{0xAA, 0x55, 0xFF}));
    EXPECT_EQ(px[4], (RGB{0, 0, 0}));
}

TEST_F(IffRead, EightPlaneHamWithSixBitDataIsNeverIndexed)
{
    Ilbm f;
    f.planes = 8;
    f.map.assign(64 * 3, 0);
    f.map[3] = 0x12, f.map[4] = 0x34, f.map[5] = 0x56;
    // Index 1, then blue 63, red 32, green 1.
    const uint8_t codes[4] = {0x01, 0x7F, 0xA0, 0xC1};
    f.pixels.assign(16, 0);
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 8; ++k)
            if (codes[x] & (1 << k)) f.pixels[size_t(2 * k)] |= uint8_t(0x80 >> x);
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeRGBColor);
    const std::vector<RGB> px = fmttest::ToRGB(d);
    EXPECT_EQ(px[0], (RGB{0x12, 0x34, 0x56}));
    EXPECT_EQ(px[1], (RGB{0x12, 0x34, 0xFF}));
    // Six-bit values widen by copying their top two bits below them: 63 gives 0xFF, 32 gives 0x80
    // | 0x02 = 0x82, and 1 gives 0x04.
    EXPECT_EQ(px[2], (RGB{0x82, 0x34, 0xFF}));
    EXPECT_EQ(px[3], (RGB{0x82, 0x04, 0xFF}));
}

TEST_F(IffRead, TwentyFourPlanesIgnoreTheMapAndNeverTurnHam)
{
    Ilbm f;
    f.planes = 24;
    f.width = 2;
    // A 16-entry map and a destination of depth 6: still plain RGB.
    f.map.assign(48, 0x77);
    f.dest = {6, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    // Pixel 0 = (0x01, 0x80, 0xFF), pixel 1 = (0, 0, 0x01).
    f.pixels.assign(48, 0);
    f.pixels[0] = 0x80;                                // red bit 0
    f.pixels[2 * 15] = 0x80;                           // green bit 7
    for (int k = 16; k < 24; ++k) f.pixels[size_t(2 * k)] = 0x80;
    f.pixels[2 * 16] |= 0x40;                          // blue bit 0 of pixel 1
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeRGBColor);
    const std::vector<RGB> px = fmttest::ToRGB(d);
    EXPECT_EQ(px[0], (RGB{0x01, 0x80, 0xFF}));
    EXPECT_EQ(px[1], (RGB{0, 0, 0x01}));
}

TEST_F(IffRead, ByteRun1PackedWorseThanOursAndTheNoOpRead)
{
    // Width 16, 8 planes, 40 rows: every plane row two 1-byte literals
    // (4 bytes for 2), with -128 between some of them.
    Ilbm f;
    f.planes = 8;
    f.height = 40;
    f.compression = 1;
    f.map.clear();
    for (int i = 0; i < 256; ++i) f.map.insert(f.map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55)});
    std::mt19937 random(8);
    std::vector<Bytes> rows;
    // Each plane row is two literals of one byte (count 0); its two bytes are kept in rows for
    // checking.
    for (int r = 0; r < 40; ++r) {
        for (int p = 0; p < 8; ++p) {
            const uint8_t a = uint8_t(random()), b = uint8_t(random());
            f.pixels.insert(f.pixels.end(), {0x00, a, 0x00, b});
            // 0x80 (-128) is the no-op code and must be skipped; it follows the plane row when r +
            // p is a multiple of 5, for example row 0, planes 0 and 5.
            if ((r + p) % 5 == 0) f.pixels.push_back(0x80);
            rows.push_back({a, b});
        }
    }
    lghost::Document d = ReadOk(f.form());
    ASSERT_EQ(d.mode, kModeIndexedColor);
    for (int r = 0; r < 40; ++r)
        for (int x = 0; x < 16; ++x) {
            int v = 0;
            for (int p = 0; p < 8; ++p) v |= ((rows[size_t(r * 8 + p)][size_t(x >> 3)] >> (7 - (x & 7))) & 1) << p;
            ASSERT_EQ(d.planes[0][size_t(r * 16 + x)], v) << r << "," << x;
        }
}

TEST_F(IffRead, DamagedAndHostileHeadersAreRefused)
{
    // Builds a one-row file (two zero bytes for the 16 pixels of one plane) with one change
    // applied.
    auto with = [](auto change) {
        Ilbm f;
        f.pixels = {0, 0};
        change(f);
        return f.form();
    };
    // A JUNK chunk with no data whose size field claims 0xFFFFFFF8 bytes; it is used inside a FORM
    // and as a whole file.
    const Bytes huge = ilbmtest::Chunk("JUNK", {}, 0xFFFFFFF8);
    // Only the two bodies holding fewer rows than the header asks for give resultUnsupported;
    // every other case gives resultUnreadable.
    const struct {
        const char *name;
        Bytes file;
        int16_t result;
    } cases[] = {
        {"width 0", with([](Ilbm &f) { f.width = 0; }), resultUnreadable},
        {"width 32768", with([](Ilbm &f) { f.width = 32768; }), resultUnreadable},
        {"height 0", with([](Ilbm &f) { f.height = 0; }), resultUnreadable},
        {"9 planes", with([](Ilbm &f) { f.planes = 9; }), resultUnreadable},
        {"compression 2", with([](Ilbm &f) { f.compression = 2; }), resultUnreadable},
        {"no BMHD", with([](Ilbm &f) { f.header = false; }), resultUnreadable},
        {"no BODY", with([](Ilbm &f) { f.body = false; }), resultUnreadable},
        {"no CMAP", with([](Ilbm &f) { f.withMap = false; }), resultUnreadable},
        {"a map of 0 entries", with([](Ilbm &f) { f.map.clear(); }), resultUnreadable},
        {"a map of 257 entries", with([](Ilbm &f) { f.map.assign(771, 0); }), resultUnreadable},
        {"a map not of whole entries", with([](Ilbm &f) { f.map.assign(7, 0); }), resultUnreadable},
        {"a chunk of size 0xFFFFFFF8", with([&](Ilbm &f) { f.before = huge; }), resultUnreadable},
        {"a chunk of size 2^31", with([](Ilbm &f) { f.before = ilbmtest::Chunk("JUNK", {}, 0x80000000u); }),
         resultUnreadable},
        {"an outer chunk of size 0xFFFFFFF8", huge, resultUnreadable},
        {"a body too short", with([](Ilbm &f) { f.height = 3; }), resultUnsupported},
        {"a packed body too short", with([](Ilbm &f) { f.compression = 1; f.pixels = {0x01, 1}; }), resultUnsupported},
        {"seven bytes", Bytes{'F', 'O', 'R', 'M', 0, 0, 0}, resultUnreadable},
    };
    for (const auto &c : cases) EXPECT_EQ(ResultOf(c.file), c.result) << c.name;
}

TEST_F(IffRead, ABodyCutByTheFileKeepsWhatItHolds)
{
    Ilbm f;
    f.height = 2;
    f.pixels = {0xFF, 0xFF, 0x0F, 0};
    // The BODY's size field claims 4000 bytes, but the file ends after the 4 given; the read still
    // succeeds.
    f.bodySize = 4000;
    Bytes file = f.form();
    lghost::Document d = ReadOk(file);
    // Row 1 comes from 0x0F 0x00: pixel 16 is clear and reads 255, and pixel 20 is set and reads
    // 0.
    EXPECT_EQ(d.planes[0][16], 255);
    EXPECT_EQ(d.planes[0][20], 0);
}

TEST_F(IffRead, ListsAndOtherFormsAreSkipped)
{
    Ilbm f;
    f.pixels = {0x80, 0};
    Bytes other = ilbmtest::Chunk("FORM", {'8', 'S', 'V', 'X', 'V', 'H', 'D', 'R', 0, 0, 0, 0});
    // A CAT of type ILBM with a size field of 0, followed by a FORM 8SVX with a VHDR chunk and
    // then the picture; the reader has to pass the other FORM to reach it.
    Bytes cat = {'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
    cat.insert(cat.end(), other.begin(), other.end());
    const Bytes form = f.form();
    cat.insert(cat.end(), form.begin(), form.end());
    lghost::Document d = ReadOk(cat);
    EXPECT_EQ(d.mode, kModeBitmap);
    EXPECT_EQ(d.planes[0][0], 0);
}

TEST_F(IffRead, CutAndFlippedFilesEndInResultCodes)
{
    Ilbm f;
    f.planes = 6;
    f.height = 6;
    f.width = 40;
    f.compression = 1;
    f.map.assign(48, 0x35);
    std::mt19937 random(3);
    for (int r = 0; r < 6 * 6; ++r) {
        // Count 5 is a literal of six bytes, one whole plane row at width 40.
        f.pixels.push_back(5);
        for (int i = 0; i < 6; ++i) f.pixels.push_back(uint8_t(random()));
    }
    const Bytes file = f.form();
    ReadOk(file);
    // Every third prefix, from empty up to just short of the whole file, must end in a valid
    // document or a result code, with nothing leaked.
    for (size_t n = 0; n < file.size(); n += 3) ResultOf(Bytes(file.begin(), file.begin() + long(n)));
    for (int i = 0; i < 300; ++i) {
        Bytes flipped = file;
        // 300 copies, each with one random bit flipped.
        flipped[random() % flipped.size()] ^= uint8_t(1 << (random() % 8));
        ResultOf(flipped);
    }
}

}  // namespace
