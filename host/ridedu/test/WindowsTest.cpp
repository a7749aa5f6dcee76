// The Window Manager and the screen: coordinates of window ports, finding
// parts, moving and dragging with the content kept, reference values, and
// the composed screen.
#include "ToolboxTestSupport.h"
#include "ridedu/quickdraw/Screen.h"

using namespace uitest;

namespace {

class WindowsTest : public ToolboxTest {
protected:
    // A behind value of -1 puts the new window in front of all others.
    WindowPtr Window(const Rect &bounds, int16_t procID = documentProc, bool goAway = false)
    {
        return NewCWindow(nullptr, &bounds, P("Doc"), 1, procID, reinterpret_cast<WindowPtr>(-1), goAway ? 1 : 0, 0);
    }
};

TEST_F(WindowsTest, WindowPortsRelateLocalAndGlobalCoordinates)
{
    WindowPtr w = Window(Rect{100, 200, 300, 500});
    // The port rect keeps the size (200 high, 300 wide) but starts at 0,0.
    EXPECT_EQ(w->portRect, (Rect{0, 0, 200, 300}));
    SetPort(w);
    Point p{10, 20};
    // Local (v 10, h 20) plus the content origin (100, 200) gives global (110, 220).
    LocalToGlobal(&p);
    EXPECT_EQ(p.v, 110);
    EXPECT_EQ(p.h, 220);
    GlobalToLocal(&p);
    EXPECT_EQ(p.v, 10);
    EXPECT_EQ(p.h, 20);
    // After SetOrigin(50, 50), local (60, 70) maps to the same global point as (10, 20) did: 60 −
    // 50 + 100 = 110.
    SetOrigin(50, 50);
    p = Point{60, 70};
    LocalToGlobal(&p);
    EXPECT_EQ(p.v, 110);
    EXPECT_EQ(p.h, 220);
}

TEST_F(WindowsTest, FindWindowNamesTheParts)
{
    WindowPtr back = Window(Rect{100, 100, 300, 400}, documentProc, true);
    // The front window overlaps the back window's content.
    WindowPtr front = Window(Rect{200, 300, 300, 500}, dBoxProc);
    struct Case {
        Point where;
        int16_t part;
        WindowPtr window;
    } cases[] = {
        {{150, 150}, inContent, back},   {{90, 200}, inDrag, back},      {{90, 112}, inGoAway, back},
        {{250, 350}, inContent, front},  {{198, 350}, inContent, front}, {{5, 5}, inMenuBar, nullptr},
        {{600, 900}, inDesk, nullptr},
    };
    for (const Case &c : cases) {
        // hit is preset to a non-null value, so the menu-bar and desk cases show that FindWindow
        // writes null.
        WindowPtr hit = reinterpret_cast<WindowPtr>(1);
        EXPECT_EQ(FindWindow(c.where, &hit), c.part) << c.where.v << "," << c.where.h;
        EXPECT_EQ(hit, c.window) << c.where.v << "," << c.where.h;
    }
}

TEST_F(WindowsTest, MovingKeepsTheContentAndTheScreenShowsItAtTheNewPlace)
{
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    SetPort(w);
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    const Rect block{10, 10, 20, 30};
    PaintRect(&block);
    // The update cycle clears the pending update, so an empty update rect after the move shows
    // that the pixels were carried along.
    BeginUpdate(w);
    EndUpdate(w);
    // The window moves to h 400, v 300, and the content keeps its 100 by 200 size.
    MoveWindow(w, 400, 300, 0);
    EXPECT_EQ(ridedu::windows::ContentRect(w), (Rect{300, 400, 400, 600}));
    EXPECT_EQ(PixelAt(w, 15, 15), (RGB{255, 0, 0}));
    EXPECT_EQ(PixelAt(w, 5, 5), kWhite);
    EXPECT_TRUE(RectIsEmpty(ridedu::windows::UpdateRect(w))) << "nothing was lost";
    const ridedu::screen::Pixels screen = ridedu::screen::Compose();
    auto at = [&](int h, int v) {
        const uint8_t *p = &screen.rgb[(size_t(v) * size_t(screen.width) + size_t(h)) * 3];
        return RGB{p[0], p[1], p[2]};
    };
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    // Global (415, 315) is local (15, 15) of the moved window.
    EXPECT_EQ(at(415, 315), (RGB{255, 0, 0}));
    EXPECT_EQ(at(115, 115), (RGB{0xA0, 0xA0, 0xA0})) << "desktop where the window was";
    EXPECT_EQ(at(5, 5), kWhite) << "menu bar";
    // h 399 is one pixel left of the content, which is the frame.
    EXPECT_EQ(at(399, 350), kBlack) << "frame";
    EXPECT_EQ(at(420, 285), (RGB{0xDD, 0xDD, 0xDD})) << "title bar of the front window";
}

TEST_F(WindowsTest, ContentThatWasOffTheScreenIsDrawnAgainWhenItComesBack)
{
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    BeginUpdate(w);
    EndUpdate(w);
    // At h 900 the 200-wide content runs past the 1024-pixel screen edge.
    MoveWindow(w, 900, 100, 0);
    EXPECT_TRUE(RectIsEmpty(ridedu::windows::UpdateRect(w))) << "what shows is kept";
    MoveWindow(w, 100, 100, 0);
    // The expected update rect is the whole content, not only the strip that was beyond 1024.
    EXPECT_EQ(ridedu::windows::UpdateRect(w), (Rect{0, 0, 100, 200}));
}

TEST_F(WindowsTest, ADragInTheTitleBarMovesTheWindow)
{
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    ServeUpdates();
    Script("drag 50,-8 90,22 4");
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(mDownMask, &e));
    WindowPtr hit = nullptr;
    ASSERT_EQ(FindWindow(e.where, &hit), inDrag);
    DragWindow(hit, e.where, nullptr);
    // The content moves 30 down and 40 right, the difference between the script's two points read
    // as h,v.
    EXPECT_EQ(ridedu::windows::ContentRect(w), (Rect{130, 140, 230, 340}));
}

TEST_F(WindowsTest, ReferenceValuesHoldPointers)
{
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    int state = 0;
    SetWRefCon(w, reinterpret_cast<intptr_t>(&state));
    EXPECT_EQ(GetWRefCon(w), reinterpret_cast<intptr_t>(&state));
    AuxWinHandle aux = nullptr;
    ASSERT_TRUE(GetAuxWin(w, &aux));
    (**aux).awRefCon = reinterpret_cast<intptr_t>(&state);
    AuxWinHandle again = nullptr;
    GetAuxWin(w, &again);
    EXPECT_EQ(again, aux);
    EXPECT_EQ((**again).awRefCon, reinterpret_cast<intptr_t>(&state));
    // The gray region is the whole 1024 by 768 screen below a 20-pixel menu bar.
    EXPECT_EQ((**GetGrayRgn()).rgnBBox, (Rect{20, 0, 768, 1024}));
}

}  // namespace
