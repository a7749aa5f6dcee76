// The cell layer against a brute-force search over every point, its band
// reading through advanceProc, and the lattice's numbers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CellLattice.h"
#include "CellTestHost.h"
#include "ridedu/os/OSUtils.h"

using namespace pixelate;
using celltest::Host;

namespace {

// Fills the lattice and renders the area tile by tile (or, in the preview
// phase, in one piece) into host.out.
void FillAndRender(Host &host, CellState &s)
{
    // ASSERT in this void helper returns only from the helper, so a failed setup or fill ends the
    // rendering here and the calling test goes on to its own checks with host.out partly or wholly
    // unrendered.
    ASSERT_TRUE(doSetup(s));
    doFillArrays(s);
    ASSERT_EQ(s.resultCode, noErr);
    // A pointsReady of 1 marks a completed fill; the advance-failure test below sees it stay 0
    // when an advance call fails.
    ASSERT_EQ(s.pointsReady, 1);
    // In the preview phase one call renders the whole area, into the output pointer that
    // Host::advance set through pointOutput during the fill.
    if (s.inDialog) {
        doFilterRect(s);
        return;
    }
    int tiles = 0;
    // Each doFilterRect is expected to move host.rec.dstRect on to the next tile and to leave it
    // empty after the last one. pointOutput first re-aims dstPixels at that tile inside host.out,
    // and the 10000 cap turns a tiling that never ends into a failure.
    while (!RectIsEmpty(host.rec.dstRect)) {
        host.pointOutput();
        doFilterRect(s);
        ASSERT_EQ(s.resultCode, noErr);
        ASSERT_LT(++tiles, 10000);
    }
}

// Pixels of the area in host.out, interleaved, row by row.
std::vector<uint8_t> AreaPixels(const Host &host, const Rect &area)
{
    // host.out spans the whole image with row stride w * planes, so the area is cut out by
    // absolute coordinates, giving width * height * planes bytes.
    std::vector<uint8_t> v;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            for (int p = 0; p < host.planes; ++p) v.push_back(host.out[size_t((y * host.w + x) * host.planes + p)]);
    return v;
}

// Counts differing bytes, not pixels; b must be at least as long as a.
int Mismatches(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Worked example, 100x50 with c=3: 34 columns and 17 rows, so slots is (34+2)*(17+2)*2+1 = 1369
// and planeStride is 34*18*2 = 1224. The factor 2 is the two points each cell holds. At the same
// size, dots get a jitter of 20 where crystals get 16.
TEST(CellLatticeTest, ShapeFollowsTheCellSize)
{
    struct Case {
        int32_t w, h, c;
        CellKind kind;
        int32_t nCols, nRows, lastCol, lastRow, jitter, minGap;
    };
    const Case cases[] = {
        {100, 50, 3, CellKind::crystal, 34, 17, 33, 16, 3, 4},
        {100, 50, 5, CellKind::crystal, 21, 11, 20, 9, 5, 32},   // H a multiple of c: last row not consulted
        {100, 50, 6, CellKind::crystal, 17, 9, 16, 8, 5, 32},
        {100, 50, 10, CellKind::crystal, 11, 6, 10, 4, 8, 32},
        {100, 50, 20, CellKind::crystal, 6, 3, 5, 2, 16, 128},
        {100, 50, 20, CellKind::dot, 6, 3, 5, 2, 20, 128},
        {7, 7, 300, CellKind::crystal, 1, 1, 0, 0, 296, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " c=" << c.c);
        LatticeShape L = ShapeLattice(c.w, c.h, c.c, c.kind);
        EXPECT_EQ(L.nCols, c.nCols);
        EXPECT_EQ(L.nRows, c.nRows);
        EXPECT_EQ(L.lastCol, c.lastCol);
        EXPECT_EQ(L.lastRow, c.lastRow);
        EXPECT_EQ(L.jitter, c.jitter);
        EXPECT_EQ(L.minGap, c.minGap);
        EXPECT_EQ(L.slots, (c.nCols + 2) * (c.nRows + 2) * 2 + 1);
        EXPECT_EQ(L.planeStride, c.nCols * (c.nRows + 1) * 2);
    }
}

TEST(CellLatticeTest, TilesAgreeWithASearchOverEveryPoint)
{
    struct Case {
        int w, h, planes;
        int16_t c;
        int32_t seed;
    };
    // Sizes off and on cell borders, one plane and four.
    const Case cases[] = {{97, 83, 3, 3, 11}, {150, 140, 3, 10, 12}, {131, 100, 4, 20, 13}, {40, 30, 1, 5, 14}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " c=" << c.c);
        Host host(c.w, c.h, c.planes, uint32_t(c.seed));
        SetRandSeed(c.seed);
        // A full-image run with no preview crop, in tiles of at most kCellTile pixels a side.
        CellState s = celltest::MakeState(host, CellKind::crystal, c.c, host.rec.targetRect, false);
        FillAndRender(host, s);
        // BruteForce looks at every filled slot, 0 up to 2 * nCols * bandRow. The allowance is one
        // byte in 500: 97x83 with 3 planes is 24153 bytes, so 48 may differ.
        const std::vector<uint8_t> want = celltest::BruteForce(s);
        // A point two cells away can, rarely, be nearer than all nine
        // neighbouring cells' points; the filter looks no further.
        EXPECT_LE(Mismatches(AreaPixels(host, host.rec.targetRect), want), int(want.size() / 500));
        // Every point lies inside the area.
        for (int32_t k = 0; k < 2 * s.shape.nCols * s.bandRow; ++k) {
            // Point coordinates are in sixteenths of a pixel from the area's corner, so 16 * w is
            // one past the last column.
            ASSERT_LT(s.pointX[k], 16 * c.w);
            ASSERT_LT(s.pointY[k], 16 * c.h);
        }
        // Each case pairs doSetup with doCleanup before the next Host is built.
        doCleanup(s);
    }
}

TEST(CellLatticeTest, PreviewCropUsesItsOwnTopLeft)
{
    // A crop away from the image's corner, at full resolution.
    Host host(160, 120, 3, 7);
    // Rect fields run top, left, bottom, right (the host sets targetRect as {0, 0, h, w}), so this
    // crop is 57 rows by 66 columns from row 41, column 30.
    const Rect crop{41, 30, 41 + 57, 30 + 66};
    // Source and destination both cover just the crop, as in the preview phase.
    host.rec.srcRect = host.rec.dstRect = crop;
    for (CellKind kind : {CellKind::crystal, CellKind::dot}) {
        // The same seed for both kinds, so only the kind changes between the two passes.
        SetRandSeed(99);
        CellState s = celltest::MakeState(host, kind, 7, crop, true);
        FillAndRender(host, s);
        EXPECT_TRUE(host.rec.srcRect == crop);  // the output buffer is delivered again
        // The allowance works out to 57 * 66 * 3 / 500 = 22 differing bytes.
        EXPECT_LE(Mismatches(AreaPixels(host, crop), celltest::BruteForce(s)), int(crop.bottom - crop.top) * 66 * 3 / 500);
        // The colours come from the crop: a point's colour is the image's
        // pixel under it (Crystallize does not move colours).
        if (kind == CellKind::crystal)
            for (int32_t k = 0; k < 2 * s.shape.nCols * s.bandRow; ++k) {
                // Dividing by 16 turns sixteenths into whole pixels, and adding the crop's
                // top-left maps them into the 160-wide image; plane p of slot k lies p *
                // planeStride further on in colours.
                const int x = s.pointX[k] / 16 + crop.left, y = s.pointY[k] / 16 + crop.top;
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(s.colours[k + p * s.shape.planeStride], host.image[size_t((y * 160 + x) * 3 + p)]);
            }
        doCleanup(s);
    }
}

TEST(CellLatticeTest, AdvanceFailureEndsTheFillWithItsResult)
{
    Host host(64, 64, 3, 1);
    // The third advance call returns ioErr; the first two succeed.
    host.failAt = 3;
    host.failWith = ioErr;
    CellState s = celltest::MakeState(host, CellKind::crystal, 10, host.rec.targetRect, false);
    ASSERT_TRUE(doSetup(s));
    doFillArrays(s);
    EXPECT_EQ(s.resultCode, ioErr);
    EXPECT_EQ(host.advanceCalls, 3);  // nothing asked after the failure
    EXPECT_EQ(s.pointsReady, 0);
    // bandRow stops at 2, the rows read before the failing third call.
    EXPECT_EQ(s.bandRow, 2);
    doCleanup(s);
}

TEST(CellLatticeTest, AbortWhileFillingCancels)
{
    ridedu::clock::UseVirtualClock(0, 20);  // every poll is past the deadline
    Host host(64, 64, 3, 1);
    // abortProc answers yes at its first poll, which the fill reaches after one advance call and
    // reports as resultCancelled.
    host.abortNow = true;
    CellState s = celltest::MakeState(host, CellKind::crystal, 10, host.rec.targetRect, false);
    ASSERT_TRUE(doSetup(s));
    doFillArrays(s);
    EXPECT_EQ(s.resultCode, resultCancelled);
    EXPECT_EQ(host.advanceCalls, 1);
    doCleanup(s);
    // Restores the real clock so later tests do not run on the virtual one.
    ridedu::clock::UseRealClock();
}

TEST(CellLatticeTest, DotsTakeTheBackgroundBeyondHalfACell)
{
    Host host(90, 61, 3, 5);
    // Distinct background bytes make background pixels countable below.
    host.rec.backgroundPlanes[0] = 10;
    host.rec.backgroundPlanes[1] = 20;
    host.rec.backgroundPlanes[2] = 30;
    SetRandSeed(4242);
    // With c=3, BruteForce starts each pixel at 8 * 3 = 24 sixteenths (1.5 pixels) with the
    // background slot, so a pixel farther than that from every point keeps the background.
    CellState s = celltest::MakeState(host, CellKind::dot, 3, host.rec.targetRect, false);
    FillAndRender(host, s);
    const std::vector<uint8_t> got = AreaPixels(host, host.rec.targetRect);
    EXPECT_LE(Mismatches(got, celltest::BruteForce(s)), int(got.size() / 500));
    // 90 * 61 = 5490 pixels, so more than 109 must show the background.
    int background = 0;
    // A pixel counts only when all three planes match the background.
    for (size_t i = 0; i < got.size(); i += 3) background += got[i] == 10 && got[i + 1] == 20 && got[i + 2] == 30;
    EXPECT_GT(background, int(got.size() / 3 / 50));  // radius 1.5 dots leave gaps between them
    doCleanup(s);
}

TEST(CellLatticeTest, DotColoursMoveInEveryPlaneAndEveryCellRow)
{
    Host host(60, 47, 4, 3);
    // A flat grey image, so any value other than 128 shows the colour was shifted, not copied.
    std::fill(host.image.begin(), host.image.end(), uint8_t(128));
    SetRandSeed(777);
    CellState s = celltest::MakeState(host, CellKind::dot, 4, host.rec.targetRect, false);
    ASSERT_TRUE(doSetup(s));
    doFillArrays(s);
    ASSERT_EQ(s.resultCode, noErr);
    const LatticeShape &L = s.shape;
    for (int32_t j = 0; j < 4; ++j) {
        int moved = 0, points = 0;
        // Every cell's two points over all cell rows; each value must stay within 63 of the grey.
        for (int32_t k = 0; k < 2 * L.nCols * L.nRows; ++k) {
            const int v = s.colours[k + j * L.planeStride];
            ASSERT_GE(v, 128 - 63);
            ASSERT_LE(v, 128 + 63);
            if (k >= 2 * L.nCols * (L.nRows - 1)) {  // the bottom cell row
                ++points;
                moved += v != 128;
            }
        }
        // More than three quarters of the bottom-row points must have moved, in each plane.
        EXPECT_GT(moved, points * 3 / 4) << "plane " << j;
    }
    doCleanup(s);
}

TEST(CellLatticeTest, BackgroundSlotFollowsTheColourMode)
{
    struct Case {
        int16_t mode;
        int planes;
        uint8_t want[4];
    };
    // Indexed colour gives 0; grey scale, RGB and CMYK copy one background byte per plane;
    // multichannel fills only the first plane and leaves the rest 0.
    const Case cases[] = {{kModeIndexedColor, 1, {0}},
                          {kModeGrayScale, 1, {11}},
                          {kModeRGBColor, 3, {11, 22, 33}},
                          {kModeCMYKColor, 4, {11, 22, 33, 44}},
                          {kModeMultichannel, 3, {11, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Host host(20, 20, c.planes, 1);
        host.rec.colorMode = c.mode;
        // Background bytes 11, 22, 33 and 44, so the expected values show which planes were
        // copied.
        for (int i = 0; i < 4; ++i) host.rec.backgroundPlanes[i] = uint8_t(11 * (i + 1));
        CellState s = celltest::MakeState(host, CellKind::dot, 5, host.rec.targetRect, false);
        ASSERT_TRUE(doSetup(s));
        doFillArrays(s);
        for (int j = 0; j < c.planes; ++j)
            EXPECT_EQ(s.colours[s.shape.backgroundSlot + j * s.shape.planeStride], c.want[j]) << "plane " << j;
        doCleanup(s);
    }
}

TEST(CellLatticeTest, SliderIsQuadratic)
{
    // Slider values up to 3 give 3 and those from 128 up give 300; between them, 20 gives 10 and
    // 100 gives 184.
    const int32_t d[] = {-40, 0, 2, 3, 20, 100, 128, 500};
    const int16_t size[] = {3, 3, 3, 3, 10, 184, 300, 300};
    for (size_t i = 0; i < std::size(d); ++i) EXPECT_EQ(SliderCellSize(d[i]), size[i]) << d[i];
    EXPECT_EQ(SliderThumbOffset(3), 10);
    EXPECT_EQ(SliderThumbOffset(300), 131);
}

}  // namespace
