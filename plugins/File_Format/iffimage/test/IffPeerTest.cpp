// ILBM files of netpbm's ppmtoilbm read against ilbmtoppm's pixels, and
// every mode written here read back by ilbmtoppm and by the module.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "../../test-support/FormatTestSupport.h"
#include "../../../../host/testsupport/TempDir.h"
#include "IffFormat.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"

// The module's entry point, driven through the host test harness.
extern "C" void IffImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using fmttest::RGB;

namespace {

// Both netpbm tools must be found on the shell's PATH.
bool HavePeers() { return fmttest::Run("command -v ppmtoilbm && command -v ilbmtoppm"); }

class IffPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HavePeers()) GTEST_SKIP() << "netpbm's ILBM tools are not installed";
    }
    void TearDown() override
    {
        // Each test must leave no host buffer allocated and no file open.
        EXPECT_EQ(lghost::LiveHostBuffers(), 0);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }
    // cell_ is the module's per-instance data slot, kept across calls within one test.
    lghost::FormatEntry Entry() { return fmttest::EntryOf("IFF", IffImageEntry, &cell_); }
    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
};

// `count` colours, each with a low nibble unless `fourBit`, in a picture
// that uses every one.
std::vector<RGB> Picture(int w, int h, int count, bool fourBit, uint32_t seed)
{
    // Seeded, so each case draws the same picture on every run.
    std::mt19937 random(seed);
    std::set<uint32_t> seen;
    std::vector<RGB> colours;
    while (int(colours.size()) < count) {
        RGB c{uint8_t(random()), uint8_t(random()), uint8_t(random())};
        if (fourBit) c = RGB{uint8_t(c.r & 0xF0), uint8_t(c.g & 0xF0), uint8_t(c.b & 0xF0)};
        else c.r |= 1;
        // The set rejects repeats, so exactly count distinct colours are collected.
        if (seen.insert(uint32_t(c.r << 16 | c.g << 8 | c.b)).second) colours.push_back(c);
    }
    std::vector<RGB> px(size_t(w * h));
    // Pixel i takes colour i while i is below count; later pixels pick colours at random.
    for (size_t i = 0; i < px.size(); ++i) px[i] = colours[i < colours.size() ? i : random() % colours.size()];
    return px;
}

// widened: a 4-bit value v read as v + v/16, so 0xA0 becomes 0xAA. highNibbles: HAM pixels are
// compared on their top four bits only.
enum Compare { exact, widened, highNibbles };

TEST_F(IffPeer, NetpbmFilesOpenWithItsPixels)
{
    const struct {
        const char *name;
        int w, h, colours;
        bool fourBit;
        const char *options;
        int planes;           // expected in the file
        Compare compare;
    } cases[] = {
        {"1 plane", 37, 5, 2, false, "", 1, exact},
        {"2 planes", 16, 4, 4, false, "-nocompress", 2, exact},
        {"3 planes", 40, 9, 8, false, "-compress", 3, exact},
        {"4 planes", 33, 7, 16, false, "", 4, exact},
        {"5 planes", 50, 3, 32, false, "-nocompress", 5, exact},
        {"6 planes", 64, 6, 64, false, "-maxplanes 8", 6, exact},
        {"7 planes, 115 entries", 61, 5, 115, false, "-maxplanes 8", 7, exact},
        {"8 planes", 99, 9, 256, false, "-maxplanes 8 -nocompress", 8, exact},
        {"4-bit map", 30, 4, 12, true, "", 4, widened},
        {"24 planes", 45, 7, 500, false, "-24force", 24, exact},
        {"24 planes uncompressed", 21, 3, 40, false, "-24force -nocompress", 24, exact},
        {"HAM", 120, 20, 900, false, "-hamforce", 6, highNibbles},
        {"HAM uncompressed", 31, 9, 200, false, "-hamforce -nocompress", 6, highNibbles},
    };
    int seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ppm = dir_.file("in.ppm"), iff = dir_.file("in.iff"), peer = dir_.file("peer.ppm");
        fmttest::WritePPM(ppm, c.w, c.h, Picture(c.w, c.h, c.colours, c.fourBit, uint32_t(seed++)));
        ASSERT_TRUE(fmttest::Run("ppmtoilbm " + std::string(c.options) + " " + ppm + " > " + iff));
        ASSERT_TRUE(fmttest::Run("ilbmtoppm " + iff + " > " + peer));
        const std::vector<uint8_t> bytes = fmttest::ReadBytes(iff);
        ASSERT_GT(bytes.size(), 28u);
        // Offset 28 is BMHD's plane count: FORM header 12, BMHD header 8, then width, height, x
        // and y at 2 bytes each.
        EXPECT_EQ(bytes[28], c.planes) << "ppmtoilbm chose another depth";
        int w, h;
        std::vector<RGB> expected;
        ASSERT_TRUE(fmttest::PeerPixels(peer, w, h, expected));
        lghost::Document doc;
        auto report = lghost::ReadFormatFile(Entry(), iff, doc, {});
        ASSERT_TRUE(report.ok()) << report.message();
        ASSERT_EQ(doc.width, w);
        ASSERT_EQ(doc.height, h);
        const std::vector<RGB> ours = fmttest::ToRGB(doc);
        int wrong = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            RGB want = expected[i];
            RGB got = ours[i];
            if (c.compare == widened) want = RGB{uint8_t(want.r + want.r / 16), uint8_t(want.g + want.g / 16), uint8_t(want.b + want.b / 16)};
            if (c.compare == highNibbles) {
                want = RGB{uint8_t(want.r >> 4), uint8_t(want.g >> 4), uint8_t(want.b >> 4)};
                got = RGB{uint8_t(got.r >> 4), uint8_t(got.g >> 4), uint8_t(got.b >> 4)};
            }
            wrong += !(want == got);
        }
        EXPECT_EQ(wrong, 0);
    }
}

struct WriteCase {
    const char *name;
    int16_t mode;
    int planes;  // in the file
};

lghost::Document MakeDocument(int16_t mode, int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    lghost::Document d;
    d.mode = mode;
    d.width = w;
    d.height = h;
    const int n = mode == kModeRGBColor ? 3 : 1;
    d.planes.assign(size_t(n), lghost::Plane(size_t(w * h)));
    for (auto &p : d.planes)
        for (auto &v : p) v = uint8_t(random());
    if (mode == kModeBitmap)
        for (auto &v : d.planes[0]) v = v < 128 ? 0 : 255;
    return d;
}

TEST_F(IffPeer, EveryWrittenModeOpensInNetpbmWithTheDocumentsColours)
{
    auto indexed = [](int used, uint8_t trailing) {
        // The first `used` entries are distinct colours, and all later entries are `trailing`,
        // which IndexedColorCount trims.
        lghost::Document d = MakeDocument(kModeIndexedColor, 37, 11, 4);
        for (int i = 0; i < 256; ++i) {
            const bool mine = i < used;
            d.red[size_t(i)] = mine ? uint8_t(i * 40 + 3) : trailing;
            d.green[size_t(i)] = mine ? uint8_t(200 - i * 30) : trailing;
            d.blue[size_t(i)] = mine ? uint8_t(i * 7 + 100) : trailing;
        }
        // Values past the colours in use: 200 and 255 show the trailing colour.
        for (size_t i = 0; i < d.planes[0].size(); ++i) d.planes[0][i] = uint8_t(i % 3 == 0 ? 200 : i % 5 == 0 ? 255 : i % used);
        return d;
    };
    lghost::Document full = MakeDocument(kModeIndexedColor, 19, 23, 5);
    // Red differs in every entry, so nothing is trimmed: 256 colours and 8 planes.
    for (int i = 0; i < 256; ++i) full.red[size_t(i)] = uint8_t(i), full.green[size_t(i)] = uint8_t(i * 3), full.blue[size_t(i)] = 9;
    const struct {
        const char *name;
        lghost::Document doc;
        int planes;
    } cases[] = {
        {"bitmap", MakeDocument(kModeBitmap, 41, 13, 1), 1},
        {"grey", MakeDocument(kModeGrayScale, 300, 7, 2), 8},
        {"RGB", MakeDocument(kModeRGBColor, 129, 9, 3), 24},
        {"5 colours then black: 3 planes", indexed(5, 0), 3},
        {"2 colours then white: 2 planes", indexed(2, 255), 2},
        {"256 colours", full, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lghost::Document doc = c.doc;
        const std::string iff = dir_.file("out.iff"), peer = dir_.file("peer.ppm");
        auto report = lghost::WriteFormatFile(Entry(), doc, iff, {});
        ASSERT_TRUE(report.ok()) << report.message();
        const std::vector<uint8_t> bytes = fmttest::ReadBytes(iff);
        ASSERT_GT(bytes.size(), 40u);
        // Checks the plane count, an even file length, and that the size lies within the module's
        // own estimate.
        EXPECT_EQ(bytes[28], c.planes);
        EXPECT_EQ(bytes.size() % 2, 0u);
        ASSERT_TRUE(report.estimated);
        EXPECT_LE(report.minFileBytes, int64_t(bytes.size()));
        EXPECT_GE(report.maxFileBytes, int64_t(bytes.size()));
        // The FORM size covers the rest of the file.
        EXPECT_EQ((uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]) + 8u, bytes.size());
        ASSERT_TRUE(fmttest::Run("ilbmtoppm " + iff + " > " + peer));
        int w, h;
        std::vector<RGB> seen;
        ASSERT_TRUE(fmttest::PeerPixels(peer, w, h, seen));
        ASSERT_EQ(w, doc.width);
        ASSERT_EQ(h, doc.height);
        // Peer pixels must match the document's colours, including bitmap inversion and remapped
        // out-of-range indices.
        EXPECT_TRUE(seen == fmttest::ToRGB(doc));
        lghost::Document back;
        auto again = lghost::ReadFormatFile(Entry(), iff, back, {});
        ASSERT_TRUE(again.ok()) << again.message();
        // Reading the written file back with the module must give the same colours.
        EXPECT_TRUE(fmttest::ToRGB(back) == fmttest::ToRGB(doc));
    }
}

TEST(IffEstimate, HeaderAndLargeSizesIn64Bits)
{
    // Eight planes: FORM 12, BMHD 28, CMAP 8 + 768, BODY 8.
    EXPECT_EQ(iffimage::EstimateSize(16, 1, 8).minBytes, 824 + 8 * 2);
    // One plane: a 6-byte map and no pad; three planes: 24 bytes.
    // The maximum has room for the body's pad byte.
    EXPECT_EQ(iffimage::EstimateSize(16, 1, 1).maxBytes, 56 + 6 + 1 * 3 + 1);
    // 24 planes carry no map: 48 + 24 plane rows of at most 3 bytes + 1 pad.
    EXPECT_EQ(iffimage::EstimateSize(16, 1, 24).maxBytes, 48 + 24 * 3 + 1);
    // 24 x 4129 x 32767 passes 2^31: clamped.
    EXPECT_EQ(iffimage::EstimateSize(32767, 32767, 24).maxBytes, 0x7FFFFFFF);
    // Width 32767 gives 4096-byte plane rows, so bestRow is 64, and this minimum stays below the
    // clamp.
    EXPECT_EQ(iffimage::EstimateSize(32767, 32767, 24).minBytes, 48 + int64_t(24) * 64 * 32767);
}

}  // namespace
