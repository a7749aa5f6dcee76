// Get against independent decoders: ImageMagick's crop of the same TIFF
// (written by ImageMagick and restriped by tiffcp) and Scitex CT file, one
// table of areas for every file; the corrections against hand-computed
// values; and the refusals of areas and layouts that cannot move.
#include "RegionTestSupport.h"

namespace regiontest {
namespace {

// The stored byte of the Python writer's pattern.
uint8_t Pattern(int64_t r, int64_t c, int64_t ch, int64_t seed = 0) { return uint8_t((r * 7 + c * 13 + ch * 29 + seed) & 255); }

// One fixture, how ImageMagick exports it raw, and whether its values run opposite to the host's.
struct MagickFile {
    const char *label;
    const char *file;
    // Shell commands making the file in the current folder (a Python
    // description instead when it starts with '{').
    const char *make;
    const char *raw;  // ImageMagick's raw output: gray, rgb, cmyk
    bool inverted;    // ImageMagick's values are 255 - the host's
};

// Test names show the label.
void PrintTo(const MagickFile &c, std::ostream *os) { *os << c.label; }

// The TIFF entries are made by convert and then rewritten by tiffcp, whose -r option sets rows per
// strip. The Scitex entries come from the Python writer. Every entry is 97 x 61.
const MagickFile kFiles[] = {
    {"tiff rgb, a row per strip", "a.tif",
     "convert -size 97x61 -seed 3 plasma:fractal -depth 8 -compress none s.tif && tiffcp -c none -r 1 s.tif a.tif",
     "rgb", false},
    {"tiff rgb big-endian, 7 rows per strip", "a.tif",
     "convert -size 97x61 -seed 4 plasma:fractal -depth 8 -compress none -endian MSB s.tif && tiffcp -B -c none -r 7 s.tif a.tif",
     "rgb", false},
    {"tiff grey, white is zero", "a.tif",
     "convert -size 97x61 -seed 5 plasma:fractal -colorspace gray -depth 8 -compress none -define quantum:polarity=min-is-white s.tif && tiffcp -c none -r 5 s.tif a.tif",
     "gray", false},
    {"tiff cmyk", "a.tif",
     "convert -size 97x61 -seed 6 plasma:fractal -colorspace cmyk -depth 8 -compress none s.tif && tiffcp -c none -r 1 s.tif a.tif",
     "cmyk", true},
    {"scitex grey, odd width", "a.sct", R"({"format": "scitex", "rows": 61, "cols": 97, "channels": 1, "seed": 11})",
     "gray", false},
    {"scitex rgb, odd width", "a.sct", R"({"format": "scitex", "rows": 61, "cols": 97, "channels": 3, "seed": 12})",
     "rgb", false},
    {"scitex cmyk, odd width", "a.sct", R"({"format": "scitex", "rows": 61, "cols": 97, "channels": 4, "seed": 13})",
     "cmyk", true},
};

// Areas in a 61 x 97 image: corners, 1 x 1, full width, last row and column, the whole.
const TileArea kAreas[] = {
    {0, 0, 1, 1, 0, 0},      {60, 96, 61, 97, 0, 0}, {0, 96, 61, 97, 0, 0}, {60, 0, 61, 97, 0, 0},
    {10, 0, 23, 97, 0, 0},   {5, 11, 17, 40, 0, 0},  {0, 0, 61, 97, 0, 0},  {33, 50, 34, 51, 0, 0},
};

class RasterGetMagick : public ::testing::TestWithParam<MagickFile> {};

TEST_P(RasterGetMagick, EveryAreaMatchesImageMagicksCrop)
{
    const MagickFile &f = GetParam();
    testsupport::TempDir dir("region-get");
    std::string path = dir.file(f.file);
    // A leading '{' marks a writer description; anything else is run in the shell.
    if (f.make[0] == '{')
        WriteFixture(dir, f.file, f.make);
    else
        ASSERT_EQ(Shell("cd '" + dir.path.string() + "' && PATH=/usr/bin:$PATH && " + f.make), 0) << f.make;
    OpenState open(path);
    ASSERT_EQ(open.result, noErr) << f.label;
    ASSERT_EQ(open.state.rows, 61);
    ASSERT_EQ(open.state.columns, 97);
    const int32_t channels = open.state.channels;
    // Each area is copied, so channelLimit can be set to the file's channel count.
    for (TileArea area : kAreas) {
        area.channelLimit = channels;
        // The 0xEE fill makes any byte that Get leaves unset show up as a mismatch.
        ChunkyTile tile(area, 0xEE);
        ASSERT_EQ(RasterFormatGetTile(&open.state, tile.tile, area), noErr);
        std::vector<uint8_t> want = MagickCrop(path, f.raw, area);
        ASSERT_EQ(want.size(), tile.bytes.size()) << AreaJson(area);
        // These are the CMYK entries: each expected byte is flipped to 255 - b before comparing.
        if (f.inverted)
            for (uint8_t &b : want) b = uint8_t(255 - b);
        EXPECT_EQ(tile.bytes, want) << f.label << " " << AreaJson(area);
        // A channel range alone gives the same bytes as the whole pixel.
        if (channels > 1) {
            // The last channel alone must equal every channels-th byte of the full tile. For
            // example, with 4 channels, byte i = 2 matches full byte 2 * 4 + 3 = 11.
            TileArea one = area;
            one.firstChannel = channels - 1;
            ChunkyTile last(one);
            ASSERT_EQ(RasterFormatGetTile(&open.state, last.tile, one), noErr);
            for (size_t i = 0; i < last.bytes.size(); ++i)
                ASSERT_EQ(last.bytes[i], tile.bytes[i * size_t(channels) + size_t(channels - 1)]) << AreaJson(area);
        }
    }
}

// Non-alphanumerics become '_', so "tiff cmyk" becomes "tiff_cmyk".
INSTANTIATE_TEST_SUITE_P(Files, RasterGetMagick, ::testing::ValuesIn(kFiles), [](const auto &info) {
    std::string name = info.param.label;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The corrections, on the writer's pattern: what Get gives per channel.
struct CorrectionCase {
    const char *label;
    const char *json;
    // Maps a byte the writer stored, and its channel, to the byte Get must return.
    uint8_t (*expected)(uint8_t stored, int channel);
};

const CorrectionCase kCorrections[] = {
    {"grey white is zero inverts", R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 1, "photometric": 0})",
     [](uint8_t x, int) { return uint8_t(255 - x); }},
    {"grey black is zero stays", R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 1, "photometric": 1})",
     [](uint8_t x, int) { return x; }},
    {"lab flips the top bit of a and b", R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 3, "photometric": 8})",
     [](uint8_t x, int ch) { return ch == 0 ? x : uint8_t(x ^ 0x80); }},
    {"cmyk without a dot range inverts the inks",
     R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 5, "photometric": 5})",
     [](uint8_t x, int ch) { return ch < 4 ? uint8_t(255 - x) : x; }},
    {"cmyk with a descending dot range stays",
     R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 4, "photometric": 5, "dotrange": [255, 0]})",
     [](uint8_t x, int) { return x; }},
    {"native planes stay", R"({"format": "native", "rows": 5, "cols": 6, "channels": 3})",
     [](uint8_t x, int) { return x; }},
};

TEST(RasterGetCorrections, ByPhotometricAndDotRange)
{
    for (const CorrectionCase &c : kCorrections) {
        testsupport::TempDir dir("region-fix");
        // The extension follows the format: "a.lg2" when the description mentions native, "a.tif"
        // otherwise.
        std::string path = WriteFixture(dir, std::string(c.json).find("native") != std::string::npos ? "a.lg2" : "a.tif", c.json);
        OpenState open(path);
        ASSERT_EQ(open.result, noErr) << c.label;
        const int32_t channels = open.state.channels;
        // Every channel range of a small inner area.
        for (int32_t first = 0; first < channels; ++first)
            for (int32_t limit = first + 1; limit <= channels; ++limit) {
                // Rows 1–3 and columns 2–4, with only the current channel range.
                TileArea area{1, 2, 4, 5, first, limit};
                ChunkyTile tile(area);
                ASSERT_EQ(RasterFormatGetTile(&open.state, tile.tile, area), noErr);
                // The tile is filled row by row, then column by column, then channel by channel.
                // For example, first = 1 and limit = 3 give two bytes per pixel.
                size_t i = 0;
                for (int32_t r = area.top; r < area.bottom; ++r)
                    for (int32_t h = area.left; h < area.right; ++h)
                        for (int32_t ch = first; ch < limit; ++ch, ++i)
                            ASSERT_EQ(tile.bytes[i], c.expected(Pattern(r, h, ch), ch)) << c.label << " " << AreaJson(area);
            }
    }
}

TEST(RasterGetRefusals, AreasOutsideTheImageAndLayoutsThatCannotMove)
{
    testsupport::TempDir dir("region-refuse");
    std::string path = WriteFixture(dir, "a.tif", R"({"format": "tiff", "rows": 5, "cols": 6, "channels": 3, "photometric": 2})");
    OpenState open(path);
    ASSERT_EQ(open.result, noErr);
    // Each area crosses exactly one bound of the 5-row, 6-column, 3-channel image: top -1, left
    // -1, bottom 6, right 7, first channel -1, or channel limit 4.
    const TileArea outside[] = {
        {-1, 0, 1, 1, 0, 3}, {0, -1, 1, 1, 0, 3}, {0, 0, 6, 1, 0, 3},
        {0, 0, 1, 7, 0, 3},  {0, 0, 1, 1, -1, 1}, {0, 0, 1, 1, 0, 4},
    };
    for (const TileArea &area : outside) {
        ChunkyTile tile(TileArea{0, 0, 1, 1, 0, 1}, 9);
        EXPECT_EQ(RasterFormatGetTile(&open.state, tile.tile, area), kRasterFailed) << AreaJson(area);
        EXPECT_EQ(RasterFormatPutTile(&open.state, tile.tile, area), kRasterFailed) << AreaJson(area);
    }
    // Empty areas move nothing.
    ChunkyTile tile(TileArea{0, 0, 1, 1, 0, 1}, 9);
    // top equals bottom, so the area is empty. Get succeeds, and the tile's 9 must survive.
    EXPECT_EQ(RasterFormatGetTile(&open.state, tile.tile, TileArea{2, 2, 2, 4, 0, 3}), noErr);
    EXPECT_EQ(tile.bytes[0], 9);

    // Compressed, separate-plane and 16-bit TIFFs open but do not move.
    const char *unmovable[] = {
        "convert -size 20x10 xc:red -depth 8 -compress none s.tif && tiffcp -c lzw s.tif a.tif",
        "convert -size 20x10 xc:red -depth 8 -compress none s.tif && tiffcp -c none -p separate s.tif a.tif",
        "convert -size 20x10 xc:red -depth 16 -compress none a.tif",
    };
    // Each of these files must open without error, yet one-pixel Get and Put must both fail.
    for (const char *make : unmovable) {
        testsupport::TempDir other("region-unmovable");
        ASSERT_EQ(Shell("cd '" + other.path.string() + "' && PATH=/usr/bin:$PATH && " + make), 0) << make;
        OpenState file(other.file("a.tif"));
        ASSERT_EQ(file.result, noErr) << make;
        TileArea area{0, 0, 1, 1, 0, 1};
        ChunkyTile one(area);
        EXPECT_EQ(RasterFormatGetTile(&file.state, one.tile, area), kRasterFailed) << make;
        EXPECT_EQ(RasterFormatPutTile(&file.state, one.tile, area), kRasterFailed) << make;
    }
}

}  // namespace
}  // namespace regiontest
