// Off-screen worlds and off-screen bit maps: their maps, their life, and
// memory failures.
#include <gtest/gtest.h>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace mem = ridedu::memory;

namespace {

class GWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitGraf(&qd.thePort);
        GetPort(&saved_);
        blocks_ = mem::LiveBlocks();
    }
    void TearDown() override
    {
        mem::FailAllocationAfter(0);
        mem::SetBudget(-1);
        SetPort(saved_);
        EXPECT_EQ(mem::LiveBlocks(), blocks_);  // nothing leaked
    }
    GrafPtr saved_ = nullptr;
    int64_t blocks_ = 0;
};

TEST_F(GWorldTest, ThirtyTwoBitWorldLifecycle)
{
    const Rect bounds{-5, 10, 15, 43};
    GWorldPtr gw = nullptr;
    ASSERT_EQ(NewGWorld(&gw, 32, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_NE(gw, nullptr);
    EXPECT_EQ(qd.thePort, saved_);  // making a world does not change the port
    PixMapHandle pm = GetGWorldPixMap(gw);
    ASSERT_TRUE(LockPixels(pm));
    EXPECT_TRUE((**pm).rowBytes & kPixMapFlag);
    EXPECT_EQ(GetPixRowBytes(pm), 33 * 4);
    EXPECT_EQ((**pm).pixelSize, 32);
    EXPECT_EQ((**pm).cmpCount, 3);
    EXPECT_EQ((**pm).pixelFormat, k32ARGBPixelFormat);
    EXPECT_TRUE((**pm).bounds == bounds);
    EXPECT_TRUE(gw->portRect == bounds);
    // Pixels start white: bytes 1, 2, 3 of each are red, green, blue.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);

    CGrafPtr port;
    GDHandle device;
    SetGWorld(gw, nullptr);
    GetGWorld(&port, &device);
    EXPECT_EQ(port, gw);
    EXPECT_EQ(device, GetMainDevice());
    RGBForeColor(&qdtest::kRed);
    MoveTo(10, -5);  // the top-left pixel in local coordinates
    LineTo(10, -5);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    UnlockPixels(pm);
    DisposeGWorld(gw);
    EXPECT_EQ(qd.thePort, nullptr);  // the current port was disposed
}

// An indexed world uses its own copy of the table given.
TEST_F(GWorldTest, EightBitWorldCopiesItsTable)
{
    CTabHandle table = reinterpret_cast<CTabHandle>(NewHandle(ColorTableBytes(2)));
    (**table).ctSeed = GetCTSeed();
    (**table).ctFlags = 0;
    (**table).ctSize = 1;
    (**table).ctTable[0] = {0, {0xFFFF, 0xFFFF, 0xFFFF}};
    (**table).ctTable[1] = {1, {0, 0x8000, 0}};
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, 2, 2};
    ASSERT_EQ(NewGWorld(&gw, 8, &bounds, table, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(gw);
    EXPECT_NE((**pm).pmTable, table);
    EXPECT_EQ((**(**pm).pmTable).ctSize, 1);
    (**table).ctTable[1].rgb = {0xFFFF, 0, 0};
    SetGWorld(gw, nullptr);
    const Rect r{0, 0, 1, 1};
    PaintRect(&r);  // black: nearest entry is the green one
    EXPECT_EQ(*reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)), 1);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), RGBColor{0, 0x8080, 0}));
    DisposeGWorld(gw);
    DisposeHandle(reinterpret_cast<Handle>(table));
}

TEST_F(GWorldTest, BadRequests)
{
    GWorldPtr gw = reinterpret_cast<GWorldPtr>(1);
    const Rect empty{0, 0, 0, 10}, ok{0, 0, 10, 10}, tooWide{0, 0, 10, 4096};
    EXPECT_EQ(NewGWorld(&gw, 32, &empty, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(gw, nullptr);
    EXPECT_EQ(NewGWorld(&gw, 16, &ok, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(NewGWorld(&gw, 32, &tooWide, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(NewGWorld(nullptr, 32, &ok, nullptr, nullptr, 0), paramErr);
    DisposeGWorld(nullptr);
    // Depth 0 means the main device's depth.
    ASSERT_EQ(NewGWorld(&gw, 0, &ok, nullptr, nullptr, 0), noErr);
    EXPECT_EQ((**GetGWorldPixMap(gw)).pixelSize, 32);
    DisposeGWorld(gw);
}

// Every allocation a world needs may fail: the answer is always -108,
// nothing is kept, and the out pointer is null.
TEST_F(GWorldTest, MemoryFailureGivesMinus108)
{
    for (int16_t depth : {int16_t(32), int16_t(8), int16_t(1)}) {
        bool built = false;
        for (int n = 1; n < 20 && !built; ++n) {
            GWorldPtr gw = reinterpret_cast<GWorldPtr>(1);
            const Rect bounds{0, 0, 64, 64};
            mem::FailAllocationAfter(n);
            const OSErr err = NewGWorld(&gw, depth, &bounds, nullptr, nullptr, 0);
            mem::FailAllocationAfter(0);
            if (err == noErr) {
                built = true;
                DisposeGWorld(gw);
                EXPECT_GT(n, 3) << "a world takes at least the port, two regions and the pixels";
            } else {
                EXPECT_EQ(err, -108) << "depth " << depth << ", allocation " << n;
                EXPECT_EQ(gw, nullptr);
                EXPECT_EQ(mem::LiveBlocks(), blocks_);
            }
        }
        EXPECT_TRUE(built);
    }
    mem::SetBudget(mem::BytesInUse() + 100000);
    GWorldPtr big = nullptr;
    const Rect large{0, 0, 2048, 2048};
    EXPECT_EQ(NewGWorld(&big, 32, &large, nullptr, nullptr, 0), -108);
    EXPECT_EQ(big, nullptr);
}

// The plug-in utility: a port covering r, drawable and copyable; the
// current port stays; destroying it frees everything.
TEST_F(GWorldTest, OffscreenBitMap)
{
    qdtest::World window(32, 40, 30);
    GrafPort offscreen;
    const Rect r{0, 0, 20, 30};
    ASSERT_TRUE(CreateOffscreenBitMap(&offscreen, &r));
    EXPECT_EQ(qd.thePort, window.get());
    EXPECT_TRUE(offscreen.portBits.bounds == r);
    EXPECT_TRUE(offscreen.portRect == r);
    SetPort(&offscreen);
    PenSize(2, 2);
    FrameRect(&r);
    SetPort(window.get());
    const Rect dst{5, 5, 25, 35};
    CopyBits(&offscreen.portBits, &window.get()->portBits, &r, &dst, srcCopy, nullptr);
    EXPECT_EQ(qdtest::Art(window.get())[5], ".....##############################.....");
    EXPECT_EQ(qdtest::Art(window.get())[10], ".....##..........................##.....");
    DestroyOffscreenBitMap(&offscreen);
    DestroyOffscreenBitMap(&offscreen);  // a second destroy is ignored
    const Rect empty{0, 0, 0, 0};
    EXPECT_FALSE(CreateOffscreenBitMap(&offscreen, &empty));
    for (int n = 1; n <= 3; ++n) {  // two regions, then the pixels
        mem::FailAllocationAfter(n);
        EXPECT_FALSE(CreateOffscreenBitMap(&offscreen, &r)) << n;
    }
    mem::FailAllocationAfter(0);
    EXPECT_EQ(qd.thePort, window.get());
}

// With every unlocked handle moving at each allocation, drawing that
// allocates (polygons growing, patterns, tables) still reads its handles
// afresh.
TEST_F(GWorldTest, DrawingWhileHandlesMove)
{
    mem::SetMovingMode(true);
    {
        qdtest::World w(8, 32, 32);
        PolyHandle p = OpenPoly();
        MoveTo(1, 1);
        for (int i = 0; i < 20; ++i) LineTo(int16_t(2 + i), int16_t(30 - i));
        ClosePoly();
        PaintPoly(p);
        PixPatHandle pp = NewPixPat();
        const RGBColor c{0x8000, 0x4000, 0x2000};
        MakeRGBPat(pp, &c);
        const Rect r{0, 0, 10, 10};
        FillCRect(&r, pp);
        RgnHandle rgn = NewRgn();
        RectRgn(rgn, &r);
        InvertRgn(rgn);
        SetClip(rgn);
        Str255 s;
        PStrFromView(s, "moving");
        MoveTo(0, 9);
        DrawString(s);
        GWorldPtr other = nullptr;
        const Rect b{0, 0, 32, 32};
        ASSERT_EQ(NewGWorld(&other, 8, &b, nullptr, nullptr, 0), noErr);
        CopyBits(&w.get()->portBits, &other->portBits, &b, &b, srcCopy, nullptr);
        EXPECT_EQ(qdtest::Art(other), qdtest::Art(w.get()));
        DisposeGWorld(other);
        DisposeRgn(rgn);
        DisposePixPat(pp);
        KillPoly(p);
    }
    mem::SetMovingMode(false);
}

}  // namespace
