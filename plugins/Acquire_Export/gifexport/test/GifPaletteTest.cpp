// Palette construction: exact colours, median cut, and the colour-table
// files (made by make_palettes.py from the formats' published layouts).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <random>
#include <vector>

#include "../../../../host/testsupport/TempDir.h"
#include "GifColorMap.h"
#include "GifPalette.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/files/Files.h"

using namespace gifx;

namespace {

// Passes the bytes as one row of n pixels, three bytes each, so the row is n * 3 bytes long; n is
// cast to int16_t for the rectangle's right edge, which keeps a call within 32767 pixels.
OSErr Count(ExactInfo &info, const std::vector<uint8_t> &rgb)
{
    const int32_t n = int32_t(rgb.size() / 3);
    const Rect area{0, 0, 1, int16_t(n)};
    return ExactCount(area, n * 3, rgb.data(), &info);
}

TEST(GifPalette, ExactColours)
{
    ExactInfo info;
    ExactStart(info);
    // The second black pixel adds nothing, since a colour already seen is counted once.
    EXPECT_EQ(Count(info, {0, 0, 0, 255, 255, 255, 0, 0, 0}), noErr);
    EXPECT_EQ(info.count, 2);  // black and white only: exactly those two

    // 256 distinct colours including black and white fit; one more does not.
    ExactStart(info);
    std::vector<uint8_t> rgb;
    // Green runs 0 to 253 and so differs for every i, while red wraps through uint8_t; no entry is
    // black or white, yet the count reaches 256, so those two are counted without appearing in
    // these pixels.
    for (int i = 0; i < 254; ++i) {
        rgb.push_back(uint8_t(i * 7));
        rgb.push_back(uint8_t(i));
        rgb.push_back(uint8_t(255 - i));
    }
    std::vector<uint8_t> shuffled = rgb;
    EXPECT_EQ(Count(info, rgb), noErr);
    EXPECT_EQ(info.count, 256);
    RGBLookUpTable t;
    MakeExactTable(info, t);
    EXPECT_EQ(t.red[0], 255);   // white first
    EXPECT_EQ(t.blue[255], 0);  // black last
    // MakeExactTable orders the entries by their packed 0xRRGGBB value from highest to lowest, so
    // white (0xFFFFFF) comes first and black (0) last; the strict comparison in this loop also
    // rules out any repeated entry.
    for (int i = 1; i < 256; ++i) {
        const int32_t a = t.red[i - 1] << 16 | t.green[i - 1] << 8 | t.blue[i - 1];
        const int32_t b = t.red[i] << 16 | t.green[i] << 8 | t.blue[i];
        EXPECT_GT(a, b);
    }
    // The set is full, so a 257th distinct colour makes ExactCount return 1 instead of noErr.
    EXPECT_EQ(Count(info, {1, 2, 3}), 1);
}

TEST(GifPalette, AdaptivePaletteOverFewColours)
{
    // 32768 bins are 32 levels per channel, five bits each; BinOf maps an 8-bit colour to one of
    // them.
    std::vector<uint32_t> histogram(32768, 0);
    const int colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 0}, {40, 200, 120}};
    for (auto &c : colours) histogram[size_t(BinOf(c[0], c[1], c[2]))] += 10;
    histogram[0] = 99;       // pure black and white have their own entries
    histogram[32767] = 99;
    RGBLookUpTable t;
    // With 16 colours asked for and five filled bins besides the two corners, white leads, the
    // five follow, and every entry from 6 on, black included, stays zero.
    MakeAdaptivePalette(t, 16, histogram.data());
    EXPECT_EQ(t.red[0], 255);
    EXPECT_EQ(t.green[0], 255);
    EXPECT_EQ(t.blue[0], 255);
    std::set<std::array<int, 3>> found;
    for (int i = 1; i <= 5; ++i) found.insert({t.red[i], t.green[i], t.blue[i]});
    for (auto &c : colours) {
        // level rebuilds an 8-bit value from a channel's five-bit bin: 128 falls in bin 16 and
        // comes back as 16 * 8 + 4 = 132, 40 becomes 5 * 8 + 1 = 41, 255 stays 255 and 0 stays 0,
        // so the palette holds these values rather than the input colours.
        auto level = [](int v) { return (v >> 3) * 8 + (v >> 3) / 4; };
        EXPECT_TRUE(found.count({level(c[0]), level(c[1]), level(c[2])})) << c[0] << "," << c[1] << "," << c[2];
    }
    for (int i = 6; i < 256; ++i) EXPECT_EQ(t.red[i] | t.green[i] | t.blue[i], 0) << i;

    // Only black and white, or fewer than three colours asked for: white and black.
    std::vector<uint32_t> bw(32768, 0);
    // Only the two corner bins hold counts, so the palette is white then black, and ShrinkBox over
    // the whole 32-level cube is expected to give 0.
    bw[0] = bw[32767] = 5;
    MakeAdaptivePalette(t, 256, bw.data());
    EXPECT_EQ(t.red[0], 255);
    EXPECT_EQ(t.red[1] | t.green[1] | t.blue[1], 0);
    HistRange box{{0, 0, 0}, {31, 31, 31}, {}, {}};
    EXPECT_EQ(ShrinkBox(box, bw.data()), 0);
}

TEST(GifPalette, AdaptivePaletteSplitsAtTheMedian)
{
    std::vector<uint32_t> histogram(32768, 0);
    // A fixed seed keeps the 5000 pixels the same on every run, spread widely enough to fill all
    // 256 entries with different colours.
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) ++histogram[size_t(BinOf(int(rng() % 256), int(rng() % 256), int(rng() % 256)))];
    RGBLookUpTable t;
    MakeAdaptivePalette(t, 256, histogram.data());
    EXPECT_EQ(t.red[255] | t.green[255] | t.blue[255], 0);  // black closes the palette
    std::set<int32_t> distinct;
    for (int i = 0; i < 256; ++i) distinct.insert(t.red[i] << 16 | t.green[i] << 8 | t.blue[i]);
    EXPECT_EQ(distinct.size(), 256u);
}

struct FileCase {
    const char *name;
    OSErr result;
    int32_t count;
    OSType type;
};

class GifPaletteFiles : public ::testing::Test {
protected:
    FSSpec FileAt(const std::string &path)
    {
        FSSpec s{};
        ridedu::files::SpecFromPath(path, s);
        return s;
    }
    static std::string Fixture(const char *name) { return std::string(GIFX_FIXTURES) + "/" + name; }
};

TEST_F(GifPaletteFiles, ThreeFormatsLoadAndErrorsLeaveTheTableAlone)
{
    // riffpalette has no extension, so its type must come from its content; missing.act does not
    // exist, so it is expected to fail with fnfErr.
    const FileCase cases[] = {
        {"sixteen.aco", noErr, 16, kSwatchType},       {"cmyk.aco", kPaletteNotRGB, 0, kSwatchType},
        {"version3.aco", kPaletteBadSignature, 0, kSwatchType}, {"truncated.aco", eofErr, 0, kSwatchType},
        {"ramp.act", noErr, 256, kColorTableType},     {"short.act", eofErr, 0, kColorTableType},
        {"eight.pal", noErr, 8, kRiffPaletteType},     {"wave.pal", kPaletteBadSignature, 0, kRiffPaletteType},
        {"riffpalette", noErr, 12, kRiffPaletteType},  {"missing.act", fnfErr, 0, kColorTableType},
    };
    for (const FileCase &c : cases) {
        const FSSpec file = FileAt(Fixture(c.name));
        if (c.result != fnfErr) {
            EXPECT_EQ(PaletteFileType(file), c.type) << c.name;
        }
        RGBLookUpTable t;
        // The table is filled with 0x5A and count set to -7 so a failed load can be seen to leave
        // both untouched.
        std::memset(&t, 0x5A, sizeof t);
        int32_t count = -7;
        EXPECT_EQ(LoadColorTable(t, count, file, c.type), c.result) << c.name;
        if (c.result != noErr) {
            EXPECT_EQ(count, -7) << c.name;
            EXPECT_EQ(t.red[0], 0x5A) << c.name;
            continue;
        }
        EXPECT_EQ(count, c.count) << c.name;
        for (int i = 0; i < 256; ++i) {
            if (i < c.count) {
                // Every loadable fixture uses these formulas; the blue term adds 256 * 16 so the
                // value is never negative before the modulo: for i = 255, 255 - 3315 + 4096 =
                // 1036, and 1036 % 256 = 12. Entries past the count must be zero, so a load clears
                // the rest of the table.
                EXPECT_EQ(t.red[i], (i * 37) % 256) << c.name << " " << i;
                EXPECT_EQ(t.green[i], (i * 91 + 11) % 256) << c.name << " " << i;
                EXPECT_EQ(t.blue[i], (255 - i * 13 + 256 * 16) % 256) << c.name << " " << i;
            } else {
                EXPECT_EQ(t.red[i] | t.green[i] | t.blue[i], 0) << c.name << " " << i;
            }
        }
    }
}

TEST_F(GifPaletteFiles, TypeComesFromTheCompanionThenTheNameThenTheContent)
{
    testsupport::TempDir dir("gifx-pal");
    const std::string bin = dir.file("table.bin");
    std::filesystem::copy_file(Fixture("ramp.act"), bin);
    // table.bin has no known extension and no companion file, so its type comes from its size, 256
    // entries of three bytes.
    EXPECT_EQ(PaletteFileType(FileAt(bin)), kColorTableType);  // 768 bytes
    // SetTypeCreator writes an AppleDouble companion for the copy, whose type then overrides what
    // the content says.
    ASSERT_TRUE(ridedu::appledouble::SetTypeCreator(bin, kRiffPaletteType, 0x3F3F3F3F));
    EXPECT_EQ(PaletteFileType(FileAt(bin)), kRiffPaletteType);  // the companion wins
    // The upper-case .ACO extension is matched, and the bare name below, with no extension, is
    // still recognised as swatches by its content.
    const std::string upper = dir.file("SWATCH.ACO");
    std::filesystem::copy_file(Fixture("sixteen.aco"), upper);
    EXPECT_EQ(PaletteFileType(FileAt(upper)), kSwatchType);
    const std::string bare = dir.file("swatches");
    std::filesystem::copy_file(Fixture("sixteen.aco"), bare);
    EXPECT_EQ(PaletteFileType(FileAt(bare)), kSwatchType);
}

TEST(GifPalette, PaletteFileFilter)
{
    struct Case {
        OSType type;
        const char *name;
        bool shown;
    };
    // A swatch or RIFF palette type is shown whatever the name; an untyped file is shown only for
    // the upper-case suffixes .ACT, .AC and .PAL after a dot, so lower-case, longer or dotless
    // names are not, and another type with a .txt name is hidden.
    const Case cases[] = {{kSwatchType, "x", true},       {kRiffPaletteType, "x", true}, {0, "colours.ACT", true},
                          {0, "colours.AC", true},        {0, "colours.act", false},     {0, "colours.ACTS", false},
                          {0, "PAL", false},              {0, "a.PAL", true},            {0x54455854, "a.txt", false}};
    for (const Case &c : cases) {
        Str255 name;
        name[0] = uint8_t(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        EXPECT_EQ(IsPaletteFile(c.type, name), c.shown) << c.name;
    }
}

}  // namespace
