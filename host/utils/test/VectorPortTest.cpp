// The bitmap vector port: its strokes are the QuickDraw lines between the
// transformed, rounded points; its memory is the caller's; it leaves the
// off-screen port's own drawing state alone; and it can be switched off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../../ridedu/test/QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"
#include "utils/VectorPort.h"

namespace {

// Tallies blocks handed out and returned through the port's memory procs, so TearDown can check
// that every block comes back.
struct Counting {
    int allocations = 0, frees = 0;
    int failAfter = -1;  // the allocation that fails, counting from 0
};
void *CountingAlloc(int32_t size, void *refCon)
{
    auto *c = static_cast<Counting *>(refCon);
    // Once allocations reaches failAfter every later request fails; refused requests are not
    // counted, so with failAfter 1 only the first block is given.
    if (c->failAfter >= 0 && c->allocations >= c->failAfter) return nullptr;
    ++c->allocations;
    return NewPtr(size);
}
void CountingDelete(void *block, void *refCon)
{
    ++static_cast<Counting *>(refCon)->frees;
    DisposePtr(static_cast<Ptr>(block));
}

// Converts to 16.16 fixed point, truncating toward zero: F(6.4) is 419430, just under 6.4.
Fixed F(double v) { return Fixed(v * 65536.0); }

class VectorPortTest : public ::testing::Test {
protected:
    // Builds two erased bitmaps of the same size, ours_ behind the vector port and plain_ for
    // QuickDraw's reference drawing; tests compare the two.
    void SetUp() override
    {
        InitGraf(&qd.thePort);
        GetPort(&saved_);
        ASSERT_TRUE(CreateOffscreenBitMap(&ours_, &bounds_));
        ASSERT_TRUE(CreateOffscreenBitMap(&plain_, &bounds_));
        for (GrafPort *p : {&ours_, &plain_}) {
            SetPort(p);
            EraseRect(&bounds_);
        }
        // The current port is restored before the vector port is made, so tests can check it is
        // left as it was.
        SetPort(saved_);
        port_ = ZGMNewBitmapPort(&ours_, &mem_);
        ASSERT_NE(port_, nullptr);
    }
    void TearDown() override
    {
        ZGMDeletePort(port_);
        // Deleting the port must give back every block it took through mem_.
        EXPECT_EQ(counting_.allocations, counting_.frees);
        DestroyOffscreenBitMap(&ours_);
        DestroyOffscreenBitMap(&plain_);
        SetPort(saved_);
    }
    // The same lines drawn with QuickDraw into the other bitmap.
    void Plain(const std::vector<std::pair<Point, Point>> &lines)
    {
        GrafPtr saved;
        GetPort(&saved);
        SetPort(&plain_);
        for (const auto &[a, b] : lines) {
            MoveTo(a.h, a.v);
            LineTo(b.h, b.v);
        }
        SetPort(saved);
    }
    // Point stores v before h; P takes h first, like MoveTo and LineTo.
    static Point P(int16_t h, int16_t v) { return Point{v, h}; }

    // Rect is top, left, bottom, right: 10 rows of 16 pixels, the size of the art strings.
    const Rect bounds_{0, 0, 10, 16};
    GrafPort ours_{}, plain_{};
    GrafPtr saved_ = nullptr;
    Counting counting_;
    ZGMMemProcs mem_{CountingAlloc, CountingDelete, &counting_};
    ZGMPortPtr port_ = nullptr;
};

TEST_F(VectorPortTest, StrokesAreTheLinesBetweenRoundedPoints)
{
    ZGMMoveTo(port_, F(1), F(1));
    ZGMLineTo(port_, F(6.4), F(1));       // rounds to 6
    ZGMLineTo(port_, F(6), F(4.5));       // halves up: 5
    ZGMMoveTo(port_, F(10), F(8));
    ZGMLineTo(port_, F(14.6), F(2.2));    // 15, 2
    ZGMMoveTo(port_, F(3), F(8));         // a lone point draws nothing
    ZGMStroke(port_);
    // Art marks each set pixel with '#', one text line per row.
    EXPECT_EQ(qdtest::Joined(qdtest::Art(&ours_)), "................\n"
                                                   ".######.........\n"
                                                   "......#........#\n"
                                                   "......#.......#.\n"
                                                   "......#......#..\n"
                                                   "......#.....#...\n"
                                                   "............#...\n"
                                                   "...........#....\n"
                                                   "..........#.....\n"
                                                   "................\n");
    // QuickDraw's own lines through the same rounded ends must match pixel for pixel.
    Plain({{P(1, 1), P(6, 1)}, {P(6, 1), P(6, 5)}, {P(10, 8), P(15, 2)}});
    EXPECT_EQ(qdtest::Art(&ours_), qdtest::Art(&plain_));
}

TEST_F(VectorPortTest, PointsGoThroughTheMatrix)
{
    // For {a, b, c, d, tx, ty} a point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty): here (1,
    // 1) goes to (2 + 1, 2 + 2) = (3, 4).
    const Fixed scaleAndMove[6] = {F(2), 0, 0, F(2), F(1), F(2)};
    ZGMSetMatrix(port_, scaleAndMove);
    ZGMMoveTo(port_, F(1), F(1));  // (3, 4)
    ZGMLineTo(port_, F(3), F(1));  // (7, 4)
    ZGMStroke(port_);
    // With b and c at 1 the coordinates swap: (6, 12) becomes (12, 6).
    const Fixed swap[6] = {0, F(1), F(1), 0, 0, 0};
    ZGMSetMatrix(port_, swap);
    ZGMMoveTo(port_, F(6), F(12));  // (12, 6)
    ZGMLineTo(port_, F(8), F(12));  // (12, 8)
    ZGMStroke(port_);
    Plain({{P(3, 4), P(7, 4)}, {P(12, 6), P(12, 8)}});
    EXPECT_EQ(qdtest::Art(&ours_), qdtest::Art(&plain_));
}

TEST_F(VectorPortTest, SegmentsFarOutsideAreCutToTheBitmap)
{
    // Ends a million pixels out, through a matrix that multiplies by 100.
    const Fixed scale[6] = {F(100), 0, 0, F(100), 0, 0};
    ZGMSetMatrix(port_, scale);
    // F(0.03) truncates to 1966/65536, so y becomes about 2.9998 and rounds to row 3, while x
    // reaches ±1,000,000.
    ZGMMoveTo(port_, F(-10000), F(0.03));  // row 3
    ZGMLineTo(port_, F(10000), F(0.03));
    ZGMMoveTo(port_, F(-20000), F(-20000));  // wholly outside
    ZGMLineTo(port_, F(-10000), F(-20000));
    ZGMStroke(port_);
    // The reference also runs past both edges, so row 3 is set from column 0 to 15.
    Plain({{P(-5, 3), P(20, 3)}});
    EXPECT_EQ(qdtest::Art(&ours_), qdtest::Art(&plain_));
}

TEST_F(VectorPortTest, ColourAndTheOffscreenPortsOwnStateAreKept)
{
    // QuickDraw state set on the off-screen port itself (blue, a 3 by 3 pen at (2, 2)); the vector
    // stroke must neither use nor change it.
    SetPort(&ours_);
    const RGBColor blue{0, 0, 0xFFFF};
    RGBForeColor(&blue);
    PenSize(3, 3);
    MoveTo(2, 2);
    SetPort(saved_);

    // Colour components are Fixed, kFixed1 being full, so this is pure red and the first pixel
    // must read 255, 0, 0.
    ZGMSetRGBColor(port_, kFixed1, 0, 0);
    ZGMMoveTo(port_, F(0), F(0));
    ZGMLineTo(port_, F(0), F(0));
    ZGMStroke(port_);
    const std::vector<uint8_t> rgb = qdtest::Pixels(&ours_.portBits);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    EXPECT_EQ(rgb[3], 255) << "one pixel wide";

    // Afterwards the current port and the off-screen port's colour, pen size and pen location must
    // be as set above.
    GrafPtr current;
    GetPort(&current);
    EXPECT_EQ(current, saved_);
    EXPECT_EQ(ours_.rgbFgColor.blue, 0xFFFF);
    EXPECT_EQ(ours_.rgbFgColor.red, 0);
    EXPECT_EQ(ours_.pnSize.h, 3);
    EXPECT_EQ(ours_.pnLoc.h, 2);
}

TEST_F(VectorPortTest, LongPathsGrowInTheCallersMemory)
{
    ZGMMoveTo(port_, 0, 0);
    // 1000 segments, enough that the test requires more than three allocations in all.
    for (int i = 0; i < 1000; ++i) ZGMLineTo(port_, F(i % 16), F(i % 10));
    EXPECT_GT(counting_.allocations, 3);  // the port, then the path grown several times
    ZGMStroke(port_);
    EXPECT_EQ(counting_.allocations - counting_.frees, 2);  // the port and its path
    // The modal-update flag must read back as set, then as cleared.
    ZGMSetPortModalUpdate(port_, 1);
    EXPECT_TRUE(ZGMPortModalUpdate(port_));
    ZGMSetPortModalUpdate(port_, 0);
    EXPECT_FALSE(ZGMPortModalUpdate(port_));
}

TEST_F(VectorPortTest, NoPortWhenTheServiceIsOffOrMemoryRunsOut)
{
    // RIDEDU_NO_VECTOR_PORT switches the port off; it is unset again so later calls get ports.
    setenv("RIDEDU_NO_VECTOR_PORT", "1", 1);
    EXPECT_EQ(ZGMNewBitmapPort(&ours_, &mem_), nullptr);
    unsetenv("RIDEDU_NO_VECTOR_PORT");
    // A missing bitmap or missing memory procs also gives no port.
    EXPECT_EQ(ZGMNewBitmapPort(nullptr, &mem_), nullptr);
    EXPECT_EQ(ZGMNewBitmapPort(&ours_, nullptr), nullptr);
    Counting failing;
    // With failAfter 0 the port's own block is refused.
    failing.failAfter = 0;
    const ZGMMemProcs none{CountingAlloc, CountingDelete, &failing};
    EXPECT_EQ(ZGMNewBitmapPort(&ours_, &none), nullptr);
    // A path point that finds no room is dropped; nothing breaks.
    failing.failAfter = 1;
    // With failAfter 1 the port gets its block but every later block is refused, so the stroke
    // draws nothing and ours_ stays as erased as plain_.
    ZGMPortPtr small = ZGMNewBitmapPort(&ours_, &none);
    ASSERT_NE(small, nullptr);
    ZGMMoveTo(small, 0, 0);
    ZGMLineTo(small, F(5), 0);
    ZGMStroke(small);
    ZGMDeletePort(small);
    EXPECT_EQ(failing.allocations, failing.frees);
    EXPECT_EQ(qdtest::Art(&ours_), qdtest::Art(&plain_));  // nothing drawn
    // Calls on no port do nothing.
    ZGMMoveTo(nullptr, 0, 0);
    ZGMStroke(nullptr);
    ZGMDeletePort(nullptr);
}

}  // namespace
