// Both renderers, the eight-lane one and the scalar one, against a plain
// pixel-by-pixel search of the neighbouring cells: the same bytes, for
// varied sizes, cell sizes, seeds, plane counts and both kinds of cell.
#include <gtest/gtest.h>

#include "CellLattice.h"
#include "CellTestHost.h"
#include "ridedu/os/OSUtils.h"

using namespace pixelate;
using celltest::Host;

namespace {

// Renders the filled lattice over the area into host.out: tile by tile,
// or in one piece in the preview phase.
void Render(Host &host, CellState &s)
{
    std::fill(host.out.begin(), host.out.end(), uint8_t(0));
    if (s.inDialog) {
        host.rec.dstRect = s.area;
        host.pointOutput();
        doFilterRect(s);
        return;
    }
    FirstCellTile(s);
    for (int tiles = 0; !RectIsEmpty(host.rec.dstRect); ++tiles) {
        ASSERT_LT(tiles, 100000);
        host.pointOutput();
        doFilterRect(s);
        ASSERT_EQ(s.resultCode, noErr);
    }
}

std::vector<uint8_t> AreaPixels(const Host &host, const Rect &area)
{
    std::vector<uint8_t> v;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            for (int p = 0; p < host.planes; ++p) v.push_back(host.out[size_t((y * host.w + x) * host.planes + p)]);
    return v;
}

// The first differing pixel, or -1.
long FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int planes)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i / size_t(planes));
    return -1;
}

class CellRenderTest : public ::testing::Test {
protected:
    void TearDown() override { SetRenderPath(RenderPath::automatic); }
};

TEST_F(CellRenderTest, BothRenderersGiveTheNeighbourSearchExactly)
{
    struct Case {
        int w, h, planes;
        int16_t c;
        CellKind kind;
        int32_t seed;
        Rect crop;  // a preview crop, or empty for the whole image tile by tile
    };
    const Rect whole{0, 0, 0, 0};
    const Case cases[] = {
        // Small cells, ragged 128-pixel tiles, one to five planes.
        {300, 200, 3, 3, CellKind::crystal, 1, whole},
        {150, 100, 2, 6, CellKind::crystal, 19, whole},
        {140, 110, 5, 9, CellKind::dot, 20, whole},
        {257, 131, 1, 4, CellKind::crystal, 2, whole},
        {200, 150, 4, 5, CellKind::dot, 3, whole},
        // The default size, sizes on and off the borders of cells and tiles.
        {320, 260, 3, 10, CellKind::crystal, 4, whole},
        {256, 256, 3, 8, CellKind::crystal, 5, whole},
        {250, 190, 3, 10, CellKind::dot, 6, whole},
        {210, 170, 3, 19, CellKind::crystal, 7, whole},
        {230, 180, 3, 20, CellKind::dot, 8, whole},
        // Large cells: the third nearest is often the starting distance
        // for dots, and blocks span many pieces.
        {400, 300, 3, 64, CellKind::crystal, 9, whole},
        {420, 310, 3, 64, CellKind::dot, 10, whole},
        {650, 380, 1, 300, CellKind::crystal, 11, whole},
        {640, 400, 1, 300, CellKind::dot, 12, whole},
        // An image smaller than one cell, and one row of cells.
        {7, 7, 3, 300, CellKind::crystal, 13, whole},
        {9, 5, 3, 10, CellKind::dot, 14, whole},
        // Far from the origin: pixel positions well past 2^15 sixteenths.
        {4100, 24, 3, 11, CellKind::crystal, 15, whole},
        {3000, 40, 1, 37, CellKind::dot, 16, whole},
        // Preview crops away from the corner.
        {300, 240, 3, 7, CellKind::crystal, 17, Rect{33, 41, 33 + 150, 41 + 170}},
        {300, 240, 3, 12, CellKind::dot, 18, Rect{60, 10, 60 + 101, 10 + 99}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " planes " << c.planes << " c=" << c.c
                                        << (c.kind == CellKind::dot ? " dots" : " crystals") << " seed " << c.seed);
        Host host(c.w, c.h, c.planes, uint32_t(c.seed) * 7919u);
        const bool preview = !RectIsEmpty(c.crop);
        const Rect area = preview ? c.crop : host.rec.targetRect;
        if (preview) host.rec.srcRect = host.rec.dstRect = area;
        SetRandSeed(c.seed);
        CellState s = celltest::MakeState(host, c.kind, c.c, area, preview);
        ASSERT_TRUE(doSetup(s));
        doFillArrays(s);
        ASSERT_EQ(s.resultCode, noErr);
        ASSERT_EQ(s.pointsReady, 1);
        const std::vector<uint8_t> want = celltest::NeighbourSearch(s);

        SetRenderPath(RenderPath::scalar);
        Render(host, s);
        EXPECT_EQ(FirstDifference(AreaPixels(host, area), want, c.planes), -1) << "scalar renderer";

        SetRenderPath(RenderPath::automatic);
        Render(host, s);
        EXPECT_EQ(FirstDifference(AreaPixels(host, area), want, c.planes), -1)
            << (VectorRenderAvailable() ? "eight-lane renderer" : "scalar renderer");
        doCleanup(s);
    }
}

TEST_F(CellRenderTest, LaneHypotenuseIsTheTables)
{
    if (!VectorRenderAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    // Every shorter side for the longer sides 0..400 and for every 61st up
    // to the largest, 2^15 - 1; the index's division is exact throughout.
    std::vector<int32_t> longer;
    for (int32_t hi = 0; hi <= 400; ++hi) longer.push_back(hi);
    for (int32_t hi = 401; hi < 32768; hi += 61) longer.push_back(hi);
    longer.push_back(32767);
    int32_t ax[8], ay[8], h[8];
    for (int32_t hi : longer)
        for (int32_t lo = 0; lo <= hi; lo += 8) {
            for (int i = 0; i < 8; ++i) {
                const int32_t l = std::min(lo + i, hi);
                // Both orders of the sides.
                ax[i] = i & 1 ? l : hi;
                ay[i] = i & 1 ? hi : l;
            }
            LaneHypot(ax, ay, h);
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(h[i], InlineHypot(ax[i], -ay[i])) << ax[i] << ", " << ay[i];
            }
        }
}

}  // namespace
