// Tiles through the host's filter driver, and its tile walk on records.
// The tiles of a run are found again by search: each is the source square
// at its grid place, moved by some offset in [0, o] on each axis.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "TilesSettings.h"
#include "TilesState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"

using namespace lghost;

namespace {

class TilesModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        if (settings_) DisposeHandle(settings_);
        ridedu::memory::SetMovingMode(false);
    }
    FilterRunReport Run(Document &doc, int16_t number, int16_t offset, int16_t ground, int32_t seed,
                        FilterRunOptions options = {})
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("Tiles", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        if (!settings_) settings_ = NewHandle(sizeof(TilesSettings));
        TilesSettings &s = *reinterpret_cast<TilesSettings *>(*settings_);
        s.numberOfTiles = number;
        s.maxOffset = offset;
        s.ground = ground;
        options.parameterHandle = &settings_;
        SetRandSeed(seed);
        return RunFilter(*module, entry.symbol, doc, options);
    }
    static Document Noise(int16_t mode, int w, int h, int extra = 0, unsigned seed = 1)
    {
        Document d = Document::Make(mode, w, h, extra);
        std::mt19937 random(seed);
        for (auto &plane : d.planes)
            for (int i = 0; i < w * h; ++i) plane[size_t(i)] = uint8_t(random());
        return d;
    }
    Handle settings_ = nullptr;
};

// The ground's bytes of a pixel: the colour in the first `colour` planes
// and 0 in the others, or the inverted or unaltered input.
uint8_t Ground(int16_t ground, const uint8_t bg[4], const uint8_t fg[4], int colour, int plane, uint8_t in)
{
    switch (ground) {
    case kTilesGroundBackground: return plane < colour ? bg[plane] : 0;
    case kTilesGroundForeground: return plane < colour ? fg[plane] : 0;
    case kTilesGroundInverse: return uint8_t(255 - in);
    default: return in;
    }
}

TEST_F(TilesModuleTest, EveryTileIsItsSourceSquareMovedAndTheRestIsGround)
{
    struct Case {
        int16_t mode;
        int extra;
        int w, h;
        int16_t number, offset, ground;
    } cases[] = {
        // Side 20, offsets up to 2: the right column (10 wide) and the bottom
        // row are clipped, and every cell must be drawn.
        {kModeRGBColor, 0, 110, 100, 5, 10, kTilesGroundBackground},
        {kModeRGBColor, 1, 110, 100, 5, 50, kTilesGroundForeground},
        {kModeGrayScale, 0, 97, 131, 4, 90, kTilesGroundInverse},
        {kModeCMYKColor, 0, 64, 70, 3, 25, kTilesGroundUnaltered},
    };
    for (const Case &c : cases) {
        for (int32_t seed : {1, 77}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.w << "x" << c.h << " offset " << c.offset
                                            << " seed " << seed);
            Document doc = Noise(c.mode, c.w, c.h, c.extra, unsigned(seed));
            doc.background = RGBColor{0x1200, 0x3400, 0x5600};
            doc.foreground = RGBColor{0xAB00, 0xCD00, 0xEF00};
            const Document in = doc;
            ASSERT_TRUE(Run(doc, c.number, c.offset, c.ground, seed).ok());
            uint8_t bg[4], fg[4];
            ColorToPlaneBytes(in.background, in, bg);
            ColorToPlaneBytes(in.foreground, in, fg);
            const int planes = int(in.planes.size());
            const int colour = std::min(c.mode == kModeCMYKColor ? 4 : c.mode == kModeGrayScale ? 1 : 3, planes);
            const int side = std::min(c.w, c.h) / c.number, o = side * c.offset / 100;
            auto at = [&](const Document &d, int p, int y, int x) { return d.planes[size_t(p)][size_t(y * c.w + x)]; };

            // The cells in the order they are drawn; searched from the last
            // drawn, so that what later tiles cover is known.
            struct Cell {
                int top, left;
            };
            std::vector<Cell> cells;
            for (int top = 0; top < c.h; top += side)
                for (int left = 0; left < c.w; left += side) cells.push_back({top, left});
            std::vector<uint8_t> covered(size_t(c.w * c.h), 0);
            int found = 0;
            for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
                const int srcH = std::min(side, c.h - cell->top), srcW = std::min(side, c.w - cell->left);
                bool matched = false, drawable = true;
                for (int dv = 0; dv <= o && !matched; ++dv)
                    for (int dh = 0; dh <= o && !matched; ++dh) {
                        const int y0 = cell->top + dv, x0 = cell->left + dh;
                        const int rows = std::min(srcH, c.h - y0), cols = std::min(srcW, c.w - x0);
                        if (rows < 5 || cols < 5) {
                            drawable = false;
                            continue;
                        }
                        int checked = 0;
                        bool same = true;
                        for (int y = 0; y < rows - 1 && same; ++y)
                            for (int x = 0; x < cols - 1 && same; ++x) {
                                if (covered[size_t((y0 + y) * c.w + x0 + x)]) continue;
                                ++checked;
                                for (int p = 0; p < planes; ++p)
                                    if (at(doc, p, y0 + y, x0 + x) != at(in, p, cell->top + y, cell->left + x))
                                        same = false;
                            }
                        if (!same || checked == 0) continue;
                        matched = true;
                        for (int y = 0; y < rows - 1; ++y)
                            for (int x = 0; x < cols - 1; ++x) covered[size_t((y0 + y) * c.w + x0 + x)] = 1;
                    }
                if (matched) ++found;
                // A cell is missing only where some offset would have left
                // fewer than 5 rows or columns of it: edge cells that every
                // offset leaves wide and high enough are clipped, not dropped.
                EXPECT_TRUE(matched || !drawable) << "no tile for the cell at " << cell->top << "," << cell->left;
            }
            EXPECT_GT(found, 0);
            // Everything no tile covers is ground: the joints and the uncovered edges.
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    if (covered[size_t(y * c.w + x)]) continue;
                    for (int p = 0; p < planes; ++p)
                        ASSERT_EQ(at(doc, p, y, x), Ground(c.ground, bg, fg, colour, p, at(in, p, y, x)))
                            << "plane " << p << " at " << y << "," << x;
                }
        }
    }
}

TEST_F(TilesModuleTest, GroundColoursFitThePlanesOfBitmapAndSmallMultichannelImages)
{
    // More tiles than pixels: only the ground is written. Bitmap and one- or
    // two-channel multichannel images have fewer planes than three colour
    // bytes; each plane gets its own byte and nothing is written past the row.
    struct Case {
        int16_t mode;
        int extra;
    } cases[] = {{kModeBitmap, 0}, {kModeMultichannel, 0}, {kModeMultichannel, 1}, {kModeGrayScale, 1}};
    for (const Case &c : cases)
        for (int16_t ground : {kTilesGroundBackground, kTilesGroundForeground}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " planes " << 1 + c.extra << " ground " << ground);
            Document doc = Noise(c.mode, 37, 23, c.extra);
            if (c.mode == kModeBitmap)
                for (auto &v : doc.planes[0]) v = v & 1 ? 255 : 0;
            doc.background = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
            doc.foreground = RGBColor{0x4000, 0x8000, 0xC000};
            ASSERT_TRUE(Run(doc, 99, 10, ground, 5).ok());
            uint8_t bytes[4];
            ColorToPlaneBytes(ground == kTilesGroundBackground ? doc.background : doc.foreground, doc, bytes);
            const int colour = std::min<int>(c.mode == kModeGrayScale ? 1 : 3, int(doc.planes.size()));
            for (size_t p = 0; p < doc.planes.size(); ++p)
                for (uint8_t v : doc.planes[p]) ASSERT_EQ(v, int(p) < colour ? bytes[p] : 0) << "plane " << p;
        }
}

TEST_F(TilesModuleTest, TheSameSeedGivesTheSameTiles)
{
    const Document in = Noise(kModeRGBColor, 120, 90);
    Document a = in, b = in, c = in;
    ASSERT_TRUE(Run(a, 6, 40, kTilesGroundBackground, 1234).ok());
    ASSERT_TRUE(Run(b, 6, 40, kTilesGroundBackground, 1234).ok());
    ASSERT_TRUE(Run(c, 6, 40, kTilesGroundBackground, 4321).ok());
    EXPECT_EQ(a.planes, b.planes);
    EXPECT_NE(a.planes, c.planes);
}

TEST_F(TilesModuleTest, AnAbortLeavesTheImageAsItWas)
{
    for (int after : {3, 130}) {  // during the ground, during the tiles
        Document doc = Noise(kModeRGBColor, 80, 120);
        const Document in = doc;
        FilterRunOptions options;
        int calls = 0;
        options.abortRequested = [&] { return ++calls > after; };
        FilterRunReport report = Run(doc, 4, 10, kTilesGroundInverse, 9, options);
        EXPECT_EQ(report.result, resultCancelled);
        EXPECT_EQ(doc.planes, in.planes);
    }
}

// The walk on a bare record: every rectangle it stores lies in the target,
// each output square is its source square moved by at most the offset
// range, clipped, and the walk ends.
TEST(TilesWalkTest, RectanglesStayInTheTargetAndTheWalkEnds)
{
    struct Case {
        Rect target;
        int16_t number, offset;
        size_t atLeast;  // tiles drawn, for every seed
    } cases[] = {
        {{0, 0, 20000, 20000}, 1, 90, 1},  // moved squares reach 38,000: past 16 bits
        {{12000, 2767, 32767, 32767}, 2, 90, 1},  // at the edge of the coordinate range
        {{0, 0, 50, 50}, 99, 10, 0},       // side 0, taken as 1: no tile at all
        {{0, 0, 40, 300}, 8, 10, 0},       // side 5 and offset 0
        {{5, 7, 105, 217}, 10, 50, 20},
        {{0, 0, 1, 30000}, 1, 90, 0},      // a single row: side 1
    };
    for (const Case &c : cases)
        for (int32_t seed : {1, 2, 3, 99}) {
            SCOPED_TRACE(testing::Message() << c.target.top << "," << c.target.left << "," << c.target.bottom << ","
                                            << c.target.right << " tiles " << c.number << " seed " << seed);
            FilterRecord r{};
            r.targetRect = c.target;
            TilesState s{};
            s.record = &r;
            s.tileSize = TilesTileSize(c.target, c.number);
            const int32_t o = TilesOffsetRange(s.tileSize, c.offset);
            SetRandSeed(seed);
            TilesFirstTile(s, o);
            size_t tiles = 0;
            const Rect &t = c.target;
            while (!RectIsEmpty(r.dstRect)) {
                ASSERT_LT(++tiles, 1000000u) << "the walk does not end";
                for (const Rect &q : {r.srcRect, r.dstRect}) {
                    ASSERT_FALSE(RectIsEmpty(q));
                    ASSERT_TRUE(q.top >= t.top && q.left >= t.left && q.bottom <= t.bottom && q.right <= t.right);
                }
                const int32_t dv = r.dstRect.top - r.srcRect.top, dh = r.dstRect.left - r.srcRect.left;
                ASSERT_TRUE(dv >= 0 && dv <= o && dh >= 0 && dh <= o) << dv << "," << dh;
                ASSERT_EQ(RectHeight(r.dstRect), std::min<int32_t>(s.tileSize, t.bottom - r.dstRect.top));
                ASSERT_EQ(RectWidth(r.dstRect), std::min<int32_t>(s.tileSize, t.right - r.dstRect.left));
                ASSERT_GE(RectHeight(r.dstRect), kTilesSmallest);
                ASSERT_GE(RectWidth(r.dstRect), kTilesSmallest);
                TilesNextTile(s, o);
            }
            EXPECT_TRUE(RectIsEmpty(r.srcRect));
            EXPECT_GE(tiles, c.atLeast);
        }
}

TEST(TilesWalkTest, TileSideAndOffsetRange)
{
    struct Case {
        Rect target;
        int32_t number, side, offset, range;
    } cases[] = {
        {{0, 0, 100, 300}, 10, 10, 10, 1},  {{0, 0, 300, 100}, 3, 33, 90, 29},
        {{0, 0, 20000, 20000}, 1, 20000, 90, 18000}, {{0, 0, 50, 60}, 99, 1, 90, 0},
        {{0, 0, 30, 60}, 1, 30, 10, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TilesTileSize(c.target, c.number), c.side);
        EXPECT_EQ(TilesOffsetRange(c.side, c.offset), c.range);
    }
}

// The offset range is tileSize / 100 x maxOffset in double precision,
// truncated. Below 400 pixels these are the pairs where that product falls
// just short of the whole number that tileSize x maxOffset / 100 gives.
TEST(TilesWalkTest, OffsetRangeIsTheTruncatedFloatingProduct)
{
    const struct {
        int32_t side, percent, range;
    } cases[] = {
        {58, 50, 28},   {70, 90, 62},   {114, 50, 56},  {116, 25, 28},  {116, 50, 57},  {140, 45, 62},
        {140, 85, 118}, {140, 90, 125}, {164, 75, 122}, {205, 60, 122}, {226, 50, 112}, {228, 25, 56},
        {228, 50, 113}, {228, 75, 170}, {230, 50, 114}, {230, 90, 206}, {232, 25, 57},  {232, 50, 115},
        {276, 75, 206}, {280, 45, 125}, {280, 85, 237}, {280, 90, 251}, {328, 75, 245},
        // and some where both agree
        {100, 50, 50},  {57, 50, 28},   {99, 90, 89},   {1, 90, 0},     {399, 1, 3},
    };
    for (const auto &c : cases) EXPECT_EQ(TilesOffsetRange(c.side, c.percent), c.range) << c.side << " at " << c.percent << " %";
}

}  // namespace
