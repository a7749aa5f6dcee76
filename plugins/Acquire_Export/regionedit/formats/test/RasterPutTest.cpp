// Put: random bytes into each area, then the whole file compared byte for
// byte with the Python model (the original with the area replaced, stored
// the way the file stores it), above 4 GiB included; the bytes a transfer
// moves, counted by the kernel; and the tile copy's four paths.
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "RegionTestSupport.h"

namespace regiontest {
namespace {

struct PutCase {
    const char *label;
    const char *file;
    const char *json;
    int64_t headerBytes;  // bytes before the pixels the model takes from the original
    std::vector<TileArea> areas;
};

// Test names show the label.
void PrintTo(const PutCase &c, std::ostream *os) { *os << c.label; }

// Random bytes into each area of a fresh copy of the fixture, then the model's verdict.
void PutAndCompare(const PutCase &c)
{
    std::mt19937 random(1234);
    for (const TileArea &area : c.areas) {
        testsupport::TempDir dir("region-put");
        std::string path = WriteFixture(dir, c.file, c.json);
        std::string fileSpec = path + ".json";
        const int64_t sizeBefore = int64_t(std::filesystem::file_size(path));
        if (c.headerBytes) {
            std::vector<uint8_t> head(size_t(c.headerBytes));
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_EQ(pread(fd, head.data(), head.size(), 0), ssize_t(head.size()));
            close(fd);
            WriteAll(path + ".head", head);
            // The model reads the header copy.
            std::vector<uint8_t> raw = ReadAll(fileSpec);
            std::string json(raw.begin(), raw.end());
            json.insert(1, "\"header_copy\": \"" + path + ".head\", ");
            WriteText(fileSpec, json);
        }
        ChunkyTile tile(area);
        for (uint8_t &b : tile.bytes) b = uint8_t(random());
        {
            OpenState open(path);
            ASSERT_EQ(open.result, noErr) << c.label;
            ASSERT_EQ(RasterFormatPutTile(&open.state, tile.tile, area), noErr) << c.label << " " << AreaJson(area);
            // What was put comes back.
            ChunkyTile back(area);
            ASSERT_EQ(RasterFormatGetTile(&open.state, back.tile, area), noErr);
            EXPECT_EQ(back.bytes, tile.bytes) << c.label << " " << AreaJson(area);
        }
        EXPECT_EQ(int64_t(std::filesystem::file_size(path)), sizeBefore) << "the file keeps its size";
        WriteAll(path + ".tile", tile.bytes);
        WriteText(path + ".area", AreaJson(area));
        std::string verdict;
        {
            std::vector<uint8_t> out = Capture(std::string(kPython) + " " REGION_FIXTURE_WRITER " check " + fileSpec + " " +
                                               path + ".area " + path + ".tile; echo rc=$?");
            verdict.assign(out.begin(), out.end());
        }
        EXPECT_EQ(verdict, "rc=0\n") << c.label << " " << AreaJson(area);
    }
}

class RasterPutWholeFile : public ::testing::TestWithParam<PutCase> {};

TEST_P(RasterPutWholeFile, OnlyTheAreasBytesChange) { PutAndCompare(GetParam()); }

const PutCase kSmall[] = {
    {"tiff rgb, a row per strip", "a.tif", R"({"format": "tiff", "rows": 20, "cols": 31, "channels": 3, "photometric": 2, "rps": 1})",
     4096 + 16 * 20,
     {{0, 0, 1, 1, 0, 3}, {19, 30, 20, 31, 0, 3}, {3, 0, 9, 31, 0, 3}, {4, 10, 9, 20, 1, 2}, {0, 0, 20, 31, 0, 3}}},
    {"tiff cmyk and a fifth sample, little-endian, strips of 6", "a.tif",
     R"({"format": "tiff", "rows": 20, "cols": 31, "channels": 5, "photometric": 5, "rps": 6, "little": true})",
     4096 + 16 * 4, {{5, 3, 13, 29, 0, 5}, {5, 3, 13, 29, 3, 5}, {0, 0, 20, 31, 0, 2}}},
    {"tiff grey white is zero", "a.tif", R"({"format": "tiff", "rows": 9, "cols": 11, "channels": 1, "photometric": 0})",
     4096 + 16, {{2, 10, 9, 11, 0, 1}, {0, 0, 9, 11, 0, 1}}},
    {"tiff lab", "a.tif", R"({"format": "tiff", "rows": 9, "cols": 11, "channels": 3, "photometric": 8, "rps": 4})",
     4096 + 16 * 3, {{1, 1, 8, 10, 0, 3}, {1, 1, 8, 10, 2, 3}}},
    {"scitex rgb, odd width: pad bytes stay", "a.sct", R"({"format": "scitex", "rows": 9, "cols": 11, "channels": 3})",
     2048, {{0, 0, 9, 11, 0, 3}, {2, 10, 7, 11, 1, 3}, {8, 0, 9, 11, 0, 1}}},
    {"scitex cmyk, even width", "a.sct", R"({"format": "scitex", "rows": 9, "cols": 12, "channels": 4})", 2048,
     {{0, 0, 9, 12, 0, 4}, {3, 2, 5, 9, 1, 3}}},
    {"native, 100 columns, columns 10 to 19", "a.lg2", R"({"format": "native", "rows": 8, "cols": 100, "channels": 3})",
     0, {{0, 10, 8, 20, 0, 3}, {2, 0, 6, 100, 1, 3}, {7, 99, 8, 100, 2, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Small, RasterPutWholeFile, ::testing::ValuesIn(kSmall), [](const auto &info) {
    std::string name = info.param.label;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Above 4 GiB, sparse: marker rows hold data around the areas.
// Native: channel 4, row 23166 of a 30000 x 30000 file starts past 2^32.
// TIFF: 2000 rows per strip, the last strip (from row 28000) starts below
// 2^32 and ends above it; row 28633 crosses it.
const PutCase kLarge[] = {
    {"native 5 channels 4.5 GB", "big.lg2",
     R"({"format": "native", "rows": 30000, "cols": 30000, "channels": 5, "sparse": true,
         "marker_rows": [23160, 23161, 23162, 23163, 23164, 23165, 23166, 23167, 23168, 23169, 23170, 23171],
         "marker_channels": [3, 4]})",
     0, {{23162, 0, 23170, 30000, 3, 5}, {23164, 29000, 23168, 29990, 4, 5}}},
    {"tiff 5 samples 4.5 GB", "big.tif",
     R"({"format": "tiff", "rows": 30000, "cols": 30000, "channels": 5, "photometric": 5, "rps": 2000, "sparse": true,
         "marker_rows": [28628, 28629, 28630, 28631, 28632, 28633, 28634, 28635, 28636, 28637, 28638, 28639]})",
     4096 + 16 * 15, {{28630, 29000, 28637, 30000, 1, 4}, {28631, 0, 28636, 30000, 0, 5}}},
};

INSTANTIATE_TEST_SUITE_P(Above4GiB, RasterPutWholeFile, ::testing::ValuesIn(kLarge), [](const auto &info) {
    std::string name = info.param.label;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// rchar and wchar of this process.
struct IOCount {
    int64_t read = 0, written = 0;
};
IOCount ReadIO()
{
    char buf[1024] = {};
    int fd = open("/proc/self/io", O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
    if (fd >= 0) close(fd);
    IOCount io;
    if (n > 0) std::sscanf(buf, "rchar: %ld\nwchar: %ld", &io.read, &io.written);
    return io;
}

TEST(RasterBytesMoved, TenByTenOfAWideFileMovesTheAreasBytesAlone)
{
    struct {
        const char *label;
        const char *file;
        const char *json;
        TileArea area;
        int64_t getBytes, putRead, putWritten;
    } cases[] = {
        {"native", "a.lg2", R"({"format": "native", "rows": 40, "cols": 30000, "channels": 2})",
         {20, 14000, 30, 14010, 0, 2}, 200, 0, 200},
        {"tiff", "a.tif", R"({"format": "tiff", "rows": 40, "cols": 30000, "channels": 3, "photometric": 2, "rps": 16})",
         {20, 14000, 30, 14010, 0, 3}, 300, 0, 300},
        // Some channels of chunky pixels: the runs are read and rewritten with the others.
        {"tiff, one channel", "a.tif", R"({"format": "tiff", "rows": 40, "cols": 30000, "channels": 3, "photometric": 2})",
         {20, 14000, 30, 14010, 1, 2}, 300, 300, 300},
        {"scitex", "a.sct", R"({"format": "scitex", "rows": 40, "cols": 30000, "channels": 4})",
         {20, 14000, 30, 14010, 1, 3}, 200, 0, 200},
    };
    for (const auto &c : cases) {
        testsupport::TempDir dir("region-io");
        std::string path = WriteFixture(dir, c.file, c.json);
        OpenState open(path);
        ASSERT_EQ(open.result, noErr) << c.label;
        ChunkyTile tile(c.area);
        IOCount a = ReadIO(), b = ReadIO();
        const int64_t probe = b.read - a.read;  // what reading the counters itself adds
        ASSERT_EQ(RasterFormatGetTile(&open.state, tile.tile, c.area), noErr);
        IOCount after = ReadIO();
        EXPECT_EQ(after.read - b.read - probe, c.getBytes) << c.label;
        EXPECT_EQ(after.written - b.written, 0) << c.label;
        IOCount before = ReadIO();
        ASSERT_EQ(RasterFormatPutTile(&open.state, tile.tile, c.area), noErr);
        after = ReadIO();
        EXPECT_EQ(after.read - before.read - probe, c.putRead) << c.label;
        EXPECT_EQ(after.written - before.written, c.putWritten) << c.label;
    }
}

// Tile layouts: chunky (3 channels interleaved), chunky with a spare byte
// per pixel, planar rows, planar with a column step: every pair of them
// copies the same values, whichever of the four paths it takes.
TEST(TileCopy, EveryLayoutPairCopiesTheSameValues)
{
    const TileArea area{10, 20, 14, 27, 0, 3};
    const int32_t rows = 4, width = 7, channels = 3;
    struct Layout {
        int32_t rowStep, columnStep, channelStep;
        size_t size;
    } layouts[] = {
        {width * 3, 3, 1, size_t(rows * width * 3)},
        {width * 4 + 5, 4, 1, size_t(rows * (width * 4 + 5))},
        {width, 1, rows * width, size_t(rows * width * 3)},
        {width * 2 * 3, 2, width * 2, size_t(rows * width * 2 * 3)},
    };
    auto value = [](int32_t r, int32_t h, int32_t c) { return uint8_t(r * 31 + h * 7 + c * 101); };
    for (const Layout &s : layouts)
        for (const Layout &d : layouts) {
            std::vector<uint8_t> src(s.size, 0), dst(d.size, 0xEE);
            PixelTile st{src.data(), area, s.rowStep, s.columnStep, s.channelStep};
            PixelTile dt{dst.data(), area, d.rowStep, d.columnStep, d.channelStep};
            auto at = [&](const PixelTile &t, int32_t r, int32_t h, int32_t c) -> uint8_t & {
                return t.base[(r - area.top) * t.rowStep + (h - area.left) * t.columnStep + c * t.channelStep];
            };
            for (int32_t r = area.top; r < area.bottom; ++r)
                for (int32_t h = area.left; h < area.right; ++h)
                    for (int32_t c = 0; c < channels; ++c) at(st, r, h, c) = value(r, h, c);
            CopyTile(st, area, dt, area);
            for (int32_t r = area.top; r < area.bottom; ++r)
                for (int32_t h = area.left; h < area.right; ++h)
                    for (int32_t c = 0; c < channels; ++c)
                        ASSERT_EQ(at(dt, r, h, c), value(r, h, c)) << s.columnStep << " -> " << d.columnStep;
            // Channel counts that differ copy nothing.
            std::vector<uint8_t> untouched(d.size, 0xEE);
            PixelTile ut{untouched.data(), area, d.rowStep, d.columnStep, d.channelStep};
            TileArea two = area;
            two.channelLimit = 2;
            CopyTile(st, area, ut, two);
            EXPECT_EQ(untouched, std::vector<uint8_t>(d.size, 0xEE));
        }
    // The corrections change the area's bytes only, and undo themselves.
    std::vector<uint8_t> bytes(size_t(rows * width * 3));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
    const std::vector<uint8_t> original = bytes;
    PixelTile t{bytes.data(), area, width * 3, 3, 1};
    TileArea inner{11, 21, 13, 26, 1, 3};
    InvertTile(t, inner);
    ToggleSignTile(t, inner);
    EXPECT_EQ(bytes[0], original[0]);
    const size_t one = size_t((11 - 10) * width * 3 + (21 - 20) * 3 + 1);
    EXPECT_EQ(bytes[one], uint8_t((255 - original[one]) ^ 0x80));
    EXPECT_EQ(bytes[one - 1], original[one - 1]);
    ToggleSignTile(t, inner);
    InvertTile(t, inner);
    EXPECT_EQ(bytes, original);
}

}  // namespace
}  // namespace regiontest
