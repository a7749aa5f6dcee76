// Ports, coordinates, rectangles, angles and regions.
#include <gtest/gtest.h>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"

using qdtest::World;

namespace {

bool Eq(const Rect &a, const Rect &b) { return a == b; }

TEST(QuickDrawRects, Utilities)
{
    Rect r;
    SetRect(&r, 1, 2, 11, 22);
    EXPECT_TRUE(Eq(r, Rect{2, 1, 22, 11}));
    OffsetRect(&r, 3, -2);
    EXPECT_TRUE(Eq(r, Rect{0, 4, 20, 14}));
    InsetRect(&r, 2, 3);
    EXPECT_TRUE(Eq(r, Rect{3, 6, 17, 12}));
    InsetRect(&r, 4, 0);
    EXPECT_TRUE(Eq(r, Rect{0, 0, 0, 0}));  // nothing left: the empty rectangle

    const Rect a{0, 0, 10, 10}, b{5, 5, 20, 20}, c{10, 10, 12, 12};
    Rect s;
    EXPECT_TRUE(SectRect(&a, &b, &s));
    EXPECT_TRUE(Eq(s, Rect{5, 5, 10, 10}));
    EXPECT_FALSE(SectRect(&a, &c, &s));  // touching edges share no pixel
    EXPECT_TRUE(Eq(s, Rect{0, 0, 0, 0}));
    UnionRect(&a, &c, &s);
    EXPECT_TRUE(Eq(s, Rect{0, 0, 12, 12}));

    EXPECT_TRUE(PtInRect(Point{0, 0}, &a));
    EXPECT_TRUE(PtInRect(Point{9, 9}, &a));
    EXPECT_FALSE(PtInRect(Point{10, 9}, &a));  // bottom and right are outside
    EXPECT_FALSE(PtInRect(Point{9, 10}, &a));
    EXPECT_TRUE(EqualRect(&a, &a));
    EXPECT_FALSE(EqualRect(&a, &b));
    const Rect flat{5, 5, 5, 9};
    EXPECT_TRUE(EmptyRect(&flat));
    EXPECT_FALSE(EmptyRect(&a));
    Pt2Rect(Point{9, 3}, Point{2, 7}, &s);
    EXPECT_TRUE(Eq(s, Rect{2, 3, 9, 7}));
}

// Angles clockwise from 12 o'clock, relative to the rectangle.
TEST(QuickDrawRects, PtToAngle)
{
    const Rect square{0, 0, 100, 100}, wide{0, 0, 100, 300};
    const struct {
        const Rect *r;
        Point pt;
        int16_t angle;
    } table[] = {
        {&square, {0, 50}, 0},    {&square, {0, 100}, 45},  {&square, {50, 100}, 90}, {&square, {100, 100}, 135},
        {&square, {100, 50}, 180}, {&square, {50, 0}, 270},  {&square, {0, 0}, 315},   {&square, {50, 50}, 0},
        {&wide, {0, 300}, 45},    {&wide, {0, 0}, 315},     {&wide, {50, 300}, 90},
        // atan(1/2) = 26.57 degrees from the vertical, rounded to 27.
        {&square, {0, 75}, 27},
    };
    for (const auto &t : table) {
        int16_t angle = -1;
        PtToAngle(t.r, t.pt, &angle);
        EXPECT_EQ(angle, t.angle) << t.pt.h << "," << t.pt.v;
    }
}

TEST(QuickDrawRegions, RectangleArithmetic)
{
    RgnHandle a = NewRgn(), b = NewRgn(), d = NewRgn();
    ASSERT_TRUE(a && b && d);
    EXPECT_TRUE(EmptyRgn(a));
    EXPECT_EQ((**a).rgnSize, 10);
    SetRectRgn(a, 0, 0, 10, 10);
    SetRectRgn(b, 5, 5, 20, 20);
    SectRgn(a, b, d);
    EXPECT_TRUE(Eq((**d).rgnBBox, Rect{5, 5, 10, 10}));
    UnionRgn(a, b, d);
    EXPECT_TRUE(Eq((**d).rgnBBox, Rect{0, 0, 20, 20}));  // the bounding box
    SetRectRgn(b, 0, 0, 10, 4);
    DiffRgn(a, b, d);
    EXPECT_TRUE(Eq((**d).rgnBBox, Rect{4, 0, 10, 10}));  // a whole side cut off
    SetRectRgn(b, 3, 3, 6, 6);
    DiffRgn(a, b, d);
    EXPECT_TRUE(Eq((**d).rgnBBox, Rect{0, 0, 10, 10}));  // a hole: the box stays
    SetRectRgn(b, -1, -1, 11, 11);
    DiffRgn(a, b, d);
    EXPECT_TRUE(EmptyRgn(d));
    EXPECT_TRUE(PtInRgn(Point{9, 9}, a));
    EXPECT_FALSE(PtInRgn(Point{10, 9}, a));
    OffsetRgn(a, 5, 1);
    EXPECT_TRUE(Eq((**a).rgnBBox, Rect{1, 5, 11, 15}));
    CopyRgn(a, d);
    EXPECT_TRUE(EqualRgn(a, d));
    SetRectRgn(b, 20, 20, 10, 10);  // inverted: empty
    EXPECT_TRUE(EmptyRgn(b));
    EXPECT_TRUE(Eq((**b).rgnBBox, Rect{0, 0, 0, 0}));
    DisposeRgn(a);
    DisposeRgn(b);
    DisposeRgn(d);
}

// SetOrigin moves portRect and the map's bounds together; the pixel map
// seen through the port's PixMapHandle is the same memory as portBits.
TEST(QuickDrawPorts, SetOriginKeepsBitsAndPixMapTogether)
{
    World w(32, Rect{0, 0, 20, 30});
    GWorldPtr g = w.get();
    SetOrigin(100, 200);
    EXPECT_TRUE(Eq(g->portRect, Rect{200, 100, 220, 130}));
    EXPECT_TRUE(Eq(g->portBits.bounds, Rect{200, 100, 220, 130}));
    PixMapHandle pm = GetGWorldPixMap(g);
    EXPECT_TRUE(Eq((**pm).bounds, g->portBits.bounds));
    EXPECT_EQ(reinterpret_cast<const void *>(*pm), reinterpret_cast<const void *>(GetPortBitMapForCopyBits(g)));
    EXPECT_TRUE(Eq((**g->visRgn).rgnBBox, g->portRect));
    Point p{205, 110};
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 10);
    EXPECT_EQ(p.v, 5);
    GlobalToLocal(&p);
    EXPECT_EQ(p.h, 110);
    EXPECT_EQ(p.v, 205);
    SetOrigin(0, 0);
    EXPECT_TRUE(Eq(g->portBits.bounds, Rect{0, 0, 20, 30}));
    // MovePortTo places portRect's top-left at a global point.
    MovePortTo(30, 40);
    Point corner{0, 0};
    LocalToGlobal(&corner);
    EXPECT_EQ(corner.h, 30);
    EXPECT_EQ(corner.v, 40);
    EXPECT_TRUE(Eq(g->portRect, Rect{0, 0, 20, 30}));
}

TEST(QuickDrawPorts, ClipAndPortSize)
{
    World w(1, 16, 16);
    const Rect clip{2, 3, 8, 9};
    ClipRect(&clip);
    RgnHandle r = NewRgn();
    GetClip(r);
    EXPECT_TRUE(Eq((**r).rgnBBox, clip));
    SetRectRgn(r, 0, 0, 4, 4);
    SetClip(r);
    EXPECT_TRUE(Eq((**w.get()->clipRgn).rgnBBox, Rect{0, 0, 4, 4}));
    DisposeRgn(r);
    PortSize(10, 5);
    EXPECT_TRUE(Eq(w.get()->portRect, Rect{0, 0, 5, 10}));
    // Drawing stops at portRect as well.
    const Rect all{0, 0, 16, 16};
    ClipRect(&all);
    PaintRect(&all);
    EXPECT_EQ(qdtest::Art(w.get())[4], std::string("##########......"));
    EXPECT_EQ(qdtest::Art(w.get())[5], std::string("................"));
}

// A manager's record that begins with a port, as a window record does.
struct Record {
    GrafPort port;
    int32_t managerData;
};

TEST(QuickDrawPorts, AnEmbeddedPortLivesAndDies)
{
    InitGraf(&qd.thePort);
    const int64_t blocks = ridedu::memory::LiveBlocks();
    GrafPtr saved;
    GetPort(&saved);
    Record rec{};
    OpenPort(&rec.port);
    EXPECT_EQ(qd.thePort, &rec.port);
    EXPECT_EQ(rec.port.pnSize.h, 1);
    EXPECT_EQ(rec.port.txMode, srcOr);
    // Without pixels drawing does nothing, safely.
    const Rect r{0, 0, 10, 10};
    PaintRect(&r);
    ASSERT_EQ(ridedu::qd::NewPortPixels(&rec.port, 8, Rect{0, 0, 4, 4}, nullptr), noErr);
    EXPECT_TRUE(IsPortColor(&rec.port));
    PaintRect(&r);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(3, 3), qdtest::kBlack));
    ClosePort(&rec.port);
    EXPECT_EQ(qd.thePort, nullptr);
    ClosePort(&rec.port);  // a second close is ignored
    EXPECT_EQ(ridedu::memory::LiveBlocks(), blocks);
    SetPort(saved);
}

// A window as a port on a screen's pixels: its local (0, 0) is at its
// global position, and its drawing stays inside its portRect.
TEST(QuickDrawPorts, WindowPortOnScreenPixels)
{
    World screen(32, 20, 10);
    PixMap map = **GetGWorldPixMap(screen.get());
    map.bounds = {-3, -5, 7, 15};  // window content at global (5, 3)
    Record win{};
    OpenPort(&win.port);
    const Rect content{0, 0, 4, 6};
    ridedu::qd::UsePortPixels(&win.port, map, &content);
    const Rect big{-10, -10, 30, 30};
    PaintRect(&big);
    Point p{0, 0};
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 5);
    EXPECT_EQ(p.v, 3);
    const std::vector<std::string> art = qdtest::Art(screen.get());
    EXPECT_EQ(art[2], "....................");
    EXPECT_EQ(art[3], ".....######.........");
    EXPECT_EQ(art[6], ".....######.........");
    EXPECT_EQ(art[7], "....................");
    ClosePort(&win.port);  // the screen's pixels are not the port's to free
    SetGWorld(screen.get(), nullptr);
    EXPECT_EQ(qdtest::Art(screen.get())[3], ".....######.........");
}

// The random seed of the QuickDraw globals is the one Random uses.
TEST(QuickDrawGlobals, RandSeedIsTheRandomSeed)
{
    SetRandSeed(1234);
    EXPECT_EQ(qd.randSeed, 1234);
    Random();
    EXPECT_EQ(qd.randSeed, GetRandSeed());
    EXPECT_NE(qd.randSeed, 1234);
    qd.randSeed = 77;
    EXPECT_EQ(GetRandSeed(), 77);
    InitGraf(&qd.thePort);
    EXPECT_EQ(GetRandSeed(), 77);  // InitGraf keeps the seed
    SetRandSeed(1);
}

TEST(QuickDrawGlobals, StandardPatternsAndScreen)
{
    InitGraf(&qd.thePort);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(qd.white.pat[i], 0);
        EXPECT_EQ(qd.black.pat[i], 0xFF);
        EXPECT_EQ(qd.gray.pat[i], i % 2 ? 0x55 : 0xAA);
    }
    EXPECT_TRUE(Eq(qd.screenBits.bounds, Rect{0, 0, 768, 1024}));
    ridedu::qd::SetScreenBounds(Rect{0, 0, 480, 640});
    EXPECT_TRUE(Eq(qd.screenBits.bounds, Rect{0, 0, 480, 640}));
    EXPECT_TRUE(Eq((**GetMainDevice()).gdRect, Rect{0, 0, 480, 640}));
    ridedu::qd::SetScreenBounds(Rect{0, 0, 768, 1024});
    EXPECT_EQ(qd.arrow.hotSpot.h, 1);
}

}  // namespace
