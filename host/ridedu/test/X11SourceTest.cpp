// The interactive source on a private Xvfb, fed by a second client with the
// events a person's mouse and keyboard make: X keys become the Toolbox's
// character and key codes with its modifiers, presses become mouse events,
// pop-up menus are tracked in the window, and closing the window stops the
// run.
#include <unistd.h>

#include <cstdlib>

#include "ToolboxTestSupport.h"
#include "X11TestInput.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/x11/X11Display.h"
#include "ridedu/x11/X11Source.h"

using namespace uitest;
namespace x11 = ridedu::x11;

namespace {

bool XvfbInstalled()
{
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) return true;
    return false;
}

class X11SourceTest : public ToolboxTest {
protected:
    void SetUp() override
    {
        ToolboxTest::SetUp();
        if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        std::string error;
        ASSERT_TRUE(x11::EnsureSession(error)) << error;
        source_ = x11::X11Source::Open(x11::DisplayName(), "plughost", error);
        ASSERT_TRUE(source_) << error;
        ridedu::events::SetEventSource(source_);
        ASSERT_TRUE(x11test::Connect(x11::DisplayName(), error)) << error;
    }
    void TearDown() override
    {
        source_.reset();
        ToolboxTest::TearDown();
    }
    // The next event of a kind in `mask`, waiting for the server (bounded).
    static bool Next(EventMask mask, EventRecord &ev)
    {
        x11test::Sync();
        for (int i = 0; i < 500; ++i)
            if (GetNextEvent(mask, &ev)) return true;
        return false;
    }
    std::shared_ptr<x11::X11Source> source_;
};

TEST_F(X11SourceTest, KeysBecomeCharacterAndKeyCodes)
{
    struct Case {
        const char *key;
        uint16_t held;  // kMod* sent with it
        uint8_t charCode, keyCode;
        uint16_t modifiers;  // Toolbox bits expected
    };
    const Case cases[] = {
        {"Return", 0, kReturnCharCode, 0x24, 0},
        {"KP_Enter", 0, kEnterCharCode, 0x4C, 0},
        {"Escape", 0, kEscapeCharCode, 0x35, 0},
        {"Tab", 0, kTabCharCode, 0x30, 0},
        {"BackSpace", 0, kBackspaceCharCode, 0x33, 0},
        {"Delete", 0, kDeleteCharCode, 0x75, 0},
        {"Left", 0, kLeftArrowCharCode, 0x7B, 0},
        {"Right", 0, kRightArrowCharCode, 0x7C, 0},
        {"Up", 0, kUpArrowCharCode, 0x7E, 0},
        {"Down", 0, kDownArrowCharCode, 0x7D, 0},
        {"space", 0, ' ', 0x31, 0},
        {"a", 0, 'a', 0x00, 0},
        {"a", x11::kModShift, 'A', 0x00, shiftKey},
        {"1", x11::kModShift, '!', 0x12, shiftKey},
        {"period", x11::kModCommand, '.', 0x2F, cmdKey},  // Alt-period is Command-period
        {"a", x11::kModControl, 1, 0x00, controlKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(x11test::Key(c.key, c.held));
        EventRecord ev{};
        ASSERT_TRUE(Next(keyDownMask, ev));
        EXPECT_EQ(ev.message & charCodeMask, c.charCode);
        EXPECT_EQ((ev.message & keyCodeMask) >> 8, c.keyCode);
        EXPECT_EQ(ev.modifiers & (shiftKey | cmdKey | optionKey | controlKey), c.modifiers);
    }
}

TEST_F(X11SourceTest, StillDownFollowsTheRealButton)
{
    // The window is at the top-left of the server's screen (there is no
    // window manager), so screen and window coordinates agree.
    if (!x11test::Xdotool("mousemove 300 200 mousedown 1")) GTEST_SKIP() << "xdotool is not installed";
    EventRecord ev{};
    ASSERT_TRUE(Next(mDownMask, ev));
    EXPECT_EQ(ev.where.h, 300);
    EXPECT_EQ(ev.where.v, 200);
    ASSERT_TRUE(x11test::Xdotool("mousemove 340 210"));
    Point p{};
    for (int i = 0; i < 100 && (p.h != 340 || p.v != 210); ++i) {
        ASSERT_TRUE(StillDown());
        GetMouse(&p);
    }
    EXPECT_EQ(p.h, 340);
    EXPECT_EQ(p.v, 210);
    EXPECT_TRUE(Button());
    ASSERT_TRUE(x11test::Xdotool("mousemove 350 220 mouseup 1"));
    bool down = true;
    for (int i = 0; i < 100 && down; ++i) down = StillDown();
    EXPECT_FALSE(down);
    ASSERT_TRUE(Next(mUpMask, ev));
    EXPECT_EQ(ev.where.h, 350);
    EXPECT_EQ(ev.where.v, 220);
}

// Items of the menu opened at (v 100, h 200) with item 1 there: item i
// spans rows 100 + 16 (i - 1) to 100 + 16 i.
int ItemRow(int item) { return 100 + 16 * (item - 1) + 8; }

TEST_F(X11SourceTest, PopUpMenusAreTrackedInTheWindow)
{
    MenuHandle menu = NewMenu(300, P("Sizes"));
    AppendMenu(menu, P("Alpha;Beta;(Gamma;Delta"));
    const int16_t top = 100, left = 200;
    auto pressAtOpening = [&] {
        ridedu::events::MoveMouse(Point{top, left});
        ridedu::events::PressButton();
    };

    // Drag to an item and release there.
    pressAtOpening();
    ASSERT_TRUE(x11test::Motion(left + 20, ItemRow(3)));
    ASSERT_TRUE(x11test::Motion(left + 20, ItemRow(4)));
    ASSERT_TRUE(x11test::Button(false, left + 20, ItemRow(4)));
    x11test::Sync();
    EXPECT_EQ(PopUpMenuSelect(menu, top, left, 1), (300 << 16) | 4);
    EXPECT_FALSE(ridedu::events::ButtonIsDown());

    // A quick release on a disabled item leaves the menu open; Escape
    // closes it with no choice.
    pressAtOpening();
    ASSERT_TRUE(x11test::Button(false, left + 20, ItemRow(3)));
    ASSERT_TRUE(x11test::Key("Escape"));
    x11test::Sync();
    EXPECT_EQ(PopUpMenuSelect(menu, top, left, 1), 0);

    // Opened by a click: the next click picks.
    ASSERT_TRUE(x11test::Button(true, left + 20, ItemRow(2)));
    ASSERT_TRUE(x11test::Button(false, left + 20, ItemRow(2)));
    x11test::Sync();
    EXPECT_EQ(PopUpMenuSelect(menu, top, left, 1), (300 << 16) | 2);

    // A click outside picks nothing.
    ASSERT_TRUE(x11test::Button(true, 10, 10));
    ASSERT_TRUE(x11test::Button(false, 10, 10));
    x11test::Sync();
    EXPECT_EQ(PopUpMenuSelect(menu, top, left, 1), 0);

    // The keyboard: arrows skip the disabled item, Return picks.
    pressAtOpening();
    for (const char *key : {"Down", "Down", "Down", "Return"}) ASSERT_TRUE(x11test::Key(key));
    x11test::Sync();
    EXPECT_EQ(PopUpMenuSelect(menu, top, left, 1), (300 << 16) | 4);
    DisposeMenu(menu);
}

TEST_F(X11SourceTest, ClosingTheWindowStopsTheRun)
{
    ASSERT_TRUE(x11test::AskToClose());
    EventRecord ev{};
    for (int i = 0; i < 500 && !ridedu::events::RunStopped(); ++i) GetNextEvent(everyEvent, &ev);
    EXPECT_TRUE(ridedu::events::RunStopped());
    EXPECT_EQ(ridedu::events::StopMessage(), x11::X11Source::kClosedMessage);
    EXPECT_TRUE(source_->ClosedByPerson());
    EXPECT_FALSE(x11::HasScreenWindow());
}

}  // namespace
