// The plug-in dialog and preview utilities on real dialogs driven by
// scripts: numbers in fields, placement, the moveable-modal loop, outlines,
// the about box, previews and their rectangles.
#include <algorithm>

#include "../../ridedu/test/ToolboxTestSupport.h"
#include "ridedu/quickdraw/Screen.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

using namespace uitest;

namespace {

// This dialog is moveable-modal. Its item 4 is the number field, item 5 the 100 x 100 preview and
// item 7 the group box.
constexpr int16_t kDialog = 16001;

// position is handed to the DLOG template; -1 is the default. 16000 is the about box, whose ^0
// shows ParamText, and 16100 is a dialog taller than the screen.
std::vector<ridedu::rsrc::Resource> Resources(int position = -1)
{
    return {
        Res("DLOG", kDialog, Dlog(Rect{100, 100, 300, 400}, kDialog, "Twist", movableDBoxProc, false, position)),
        Res("DITL", kDialog,
            Ditl({
                {ctrlItem + btnCtrl, Rect{160, 220, 180, 290}, "OK"},
                {ctrlItem + btnCtrl, Rect{160, 130, 180, 200}, "Cancel"},
                {userItem + itemDisable, Rect{156, 216, 184, 294}, ""},
                {editText, Rect{20, 100, 36, 160}, "50"},
                {userItem + itemDisable, Rect{40, 180, 140, 280}, ""},  // preview, 100 x 100
                {ctrlItem + chkCtrl, Rect{60, 10, 78, 170}, "Preview"},
                {userItem + itemDisable, Rect{90, 10, 140, 170}, ""},   // group
            })),
        Res("DLOG", 16000, Dlog(Rect{0, 0, 100, 260}, 16000, "About", dBoxProc)),
        Res("DITL", 16000,
            Ditl({{ctrlItem + btnCtrl, Rect{70, 180, 90, 250}, "OK"}, {statText, Rect{10, 10, 60, 250}, "Version ^0"}})),
        Res("DLOG", 16100, Dlog(Rect{0, 0, 740, 300}, kDialog, "Tall", dBoxProc)),
    };
}

class UtilitiesTest : public ToolboxTest {
protected:
    void Open(int position = -1)
    {
        // Every test that opens the dialog builds fresh resources, so a test can pass its own
        // position.
        resources_ = std::make_unique<TestResources>(Resources(position));
        dialog_ = GetNewDialog(kDialog, nullptr, reinterpret_cast<WindowPtr>(-1));
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_);
    }
    void TearDown() override
    {
        // The base teardown runs before the test's resources are dropped.
        ToolboxTest::TearDown();
        resources_.reset();
    }
    std::unique_ptr<TestResources> resources_;
    DialogPtr dialog_ = nullptr;
};

// before is the value passed in, ok the expected result of FetchNumber, after the value expected
// back.
struct FetchCase {
    const char *text;
    int32_t min, max, before;
    bool ok;
    int32_t after;
};

class FetchNumberTest : public UtilitiesTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchNumberTest, AnswersAndClampsAndAlertsOutOfRange)
{
    Open();
    const FetchCase &c = GetParam();
    StuffText(dialog_, 4, P(c.text));
    // The alert of a refused number is dismissed by the script's `ok`.
    auto script = Script("ok");
    int32_t value = c.before;
    EXPECT_EQ(FetchNumber(dialog_, 4, c.min, c.max, &value) != 0, c.ok);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(script->UnusedSteps().empty(), !c.ok) << "an alert only for a refused number";
    EXPECT_FALSE(ridedu::events::RunStopped());
    EXPECT_EQ(FrontWindow(), dialog_);
    if (!c.ok) {
        TEHandle te = reinterpret_cast<DialogPeek>(dialog_)->textH;
        EXPECT_EQ((**te).selStart, 0);
        EXPECT_EQ((**te).selEnd, (**te).teLength) << "the field is selected again";
    }
}

// 150 and -3 come back clamped to 100 and 0, "abc" gives the minimum 10, and an empty field or an
// overflowing number leaves the value passed in (55, 7). Every refusal shows the alert.
INSTANTIATE_TEST_SUITE_P(Values, FetchNumberTest,
                         ::testing::Values(FetchCase{"42", 0, 100, 7, true, 42}, FetchCase{" -5 ", -10, 10, 7, true, -5},
                                           FetchCase{"150", 0, 100, 7, false, 100},
                                           FetchCase{"-3", 0, 100, 7, false, 0},
                                           FetchCase{"abc", 10, 20, 7, false, 10},
                                           FetchCase{"", 0, 100, 55, false, 55},
                                           FetchCase{"99999999999", 0, 100, 7, false, 7}));

TEST(StringToNumber, WholeNumbersOnly)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {{"0", true, 0},          {"+12", true, 12},         {"-2147483648", true, INT32_MIN},
                 {"2147483647", true, INT32_MAX}, {"2147483648", false, 0}, {"1.5", false, 0},
                 {"", false, 0},           {"-", false, 0},           {"1 2", false, 0}};
    for (const Case &c : cases) {
        int32_t v = 0;
        EXPECT_EQ(StringToNumber(P(c.text), &v) != 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(UtilitiesTest, TheAlertKeepsTheModulesParamTextAndResourceFile)
{
    Open();
    ParamText(P("mine"), nullptr, nullptr, nullptr);
    const int16_t file = CurResFile();
    StuffText(dialog_, 4, P("x"));
    // The out-of-range "x" makes FetchNumber alert, and the script's ok dismisses it.
    Script("ok");
    int32_t v = 1;
    FetchNumber(dialog_, 4, 0, 9, &v);
    EXPECT_EQ(CurResFile(), file);
    // The about box shows ^0 = "mine" again: draw it and compare with a
    // fresh ParamText of the same string.
    ParamText(P("mine"), nullptr, nullptr, nullptr);
    // The first about box is drawn with "mine" and closed by clicking OK; the second is drawn with
    // "other" and closed by a key.
    Script("snapshot " + (resources_->dir() / "a.png").string() + "; click 1");
    ShowAbout(16000);
    ParamText(P("other"), nullptr, nullptr, nullptr);
    Script("snapshot " + (resources_->dir() / "b.png").string() + "; key x");
    ShowAbout(16000);
    ridedu::screen::Pixels a, b;
    std::string error;
    ASSERT_TRUE(ridedu::screen::ReadPNG((resources_->dir() / "a.png").string(), a, error)) << error;
    ASSERT_TRUE(ridedu::screen::ReadPNG((resources_->dir() / "b.png").string(), b, error)) << error;
    EXPECT_EQ(a.width, 260);
    // Pixels that differ show that ^0 took the current ParamText, and so that the alert gave back
    // the module's text.
    EXPECT_NE(a.rgb, b.rgb) << "^0 is drawn";
    EXPECT_EQ(FrontWindow(), dialog_) << "the about box went away on a click and on a key";
}

TEST_F(UtilitiesTest, CenterDialogPlacesTheTemplateBeforeTheDialogIsMade)
{
    resources_ = std::make_unique<TestResources>(Resources(0x300A));
    Handle tmpl = GetResource(FourCC("DLOG"), kDialog);
    ASSERT_NE(tmpl, nullptr);
    // The template is centred and made moveable-modal before GetNewDialog, which then builds the
    // window from the changed template.
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, FourCC("8BIM"));
    DialogPtr d = GetNewDialog(kDialog, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(d, nullptr);
    // 748 pixels below the menu bar, 548 of them free: 182 above.
    EXPECT_EQ(ridedu::windows::ContentRect(d), (Rect{202, 362, 402, 662}));
    EXPECT_EQ(reinterpret_cast<WindowPeek>(d)->procID, movableDBoxProc);
    EXPECT_EQ(ridedu::utils::CenteredBounds(300, 740), (Rect{40, 362, 780, 662})) << "at least 20 below the menu bar";
}

TEST_F(UtilitiesTest, MoveableModalDialogPassesOtherEventsOnAndLetsTheDialogMove)
{
    const Rect other{400, 600, 500, 800};
    WindowPtr behind = NewCWindow(nullptr, &other, P("Doc"), 1, documentProc, nullptr, 0, 0);
    Open();
    static std::vector<uint16_t> given;
    given.clear();
    // The lambda captures nothing so that + can turn it into a plain procedure pointer. This is
    // also why given is static.
    auto eventProc = [](EventRecord *e) {
        given.push_back(e->what);
        RideduHostEventProc(e);
    };
    ServeUpdates();
    SetPort(behind);
    const Rect bad{0, 0, 10, 10};
    InvalRect(&bad);
    // idle 3 gives null events. The drag at v = -5 is above the content, in the title bar, and
    // moves it 20 to the right in 2 steps. Escape ends the loop.
    Script("idle 3; drag 150,-5 170,-5 2; key escape");
    const Rect start = ridedu::windows::ContentRect(dialog_);
    int16_t item = 0;
    MoveableModalDialog(dialog_, +eventProc, nullptr, &item);
    EXPECT_EQ(item, 2) << "Escape is the cancel item";
    EXPECT_NE(std::count(given.begin(), given.end(), updateEvt), 0) << "the other window's update";
    EXPECT_GE(std::count(given.begin(), given.end(), nullEvent), 3);
    // The update of the window behind was passed to the event procedure and served there, so
    // nothing of it is left invalid.
    EXPECT_TRUE(RectIsEmpty(ridedu::windows::UpdateRect(behind)));
    const Rect moved = ridedu::windows::ContentRect(dialog_);
    EXPECT_EQ(moved.left - start.left, 20);
    EXPECT_EQ(moved.top, start.top);
    // Return gives the default item, 1.
    Script("key return");
    MoveableModalDialog(dialog_, +eventProc, nullptr, &item);
    EXPECT_EQ(item, 1);
}

TEST_F(UtilitiesTest, OutlineAndGroupItemsDrawAroundTheirRectangles)
{
    Open();
    // Item 3, a disabled user item around OK, becomes the outline; item 7 becomes the group box.
    SetOutlineOKHook(dialog_, 3);
    SetOutlineGroup(dialog_, 7);
    ServeUpdates();
    // Item 1 is 160..180 x 220..290; the 3-pixel outline is 4 outside.
    EXPECT_EQ(PixelAt(dialog_, 255, 156), kBlack);
    EXPECT_EQ(PixelAt(dialog_, 255, 158), kBlack);
    EXPECT_EQ(PixelAt(dialog_, 255, 159), kWhite);
    EXPECT_EQ(PixelAt(dialog_, 255, 155), kWhite);
    // The group item's top edge, at row 90, is drawn grey; the row inside it stays white.
    EXPECT_EQ(PixelAt(dialog_, 50, 90), (RGB{0x88, 0x88, 0x88}));
    EXPECT_EQ(PixelAt(dialog_, 50, 91), kWhite);
}

TEST_F(ToolboxTest, DrawPISliderPutsAThumbBelowThePen)
{
    GrafPort port;
    const Rect r{0, 0, 20, 20};
    ASSERT_TRUE(CreateOffscreenBitMap(&port, &r));
    SetPort(&port);
    MoveTo(10, 5);
    // The thumb hangs below the pen, from a single pixel at (10, 5) to 6..14 on row 9, with
    // nothing on row 10; the pen is put back where it was.
    DrawPISlider();
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 10);
    EXPECT_EQ(pen.v, 5);
    EXPECT_TRUE(GetPixel(10, 5));
    EXPECT_FALSE(GetPixel(9, 5));
    EXPECT_TRUE(GetPixel(6, 9));
    EXPECT_TRUE(GetPixel(14, 9));
    EXPECT_FALSE(GetPixel(5, 9));
    EXPECT_FALSE(GetPixel(10, 10));
    DestroyOffscreenBitMap(&port);
}

struct ProxyCase {
    Rect target;
    Rect proxy;
    int step;
};

class CalcProxyRectTest : public UtilitiesTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(CalcProxyRectTest, PicksTheSmallestStepThatFits)
{
    // Only the resources are loaded: CalcProxyRect must read the rectangle without a dialog.
    resources_ = std::make_unique<TestResources>(Resources());
    const ProxyCase &c = GetParam();
    Rect proxy{};
    Fixed rate = 0;
    // For target {7, 7, 307, 207}: s = max(ceil(200 / 100), ceil(300 / 100)) = 3, top = left =
    // floor(7 / 3) = 2, sh = 100, sw = ceil(200 / 3) = 67, which gives {2, 2, 102, 69}.
    CalcProxyRect(kDialog, 5, &c.target, &proxy, &rate);
    EXPECT_EQ(proxy, c.proxy);
    EXPECT_EQ(rate, Fixed(c.step) << 16);
    EXPECT_TRUE(ridedu::windows::WindowList().empty()) << "no dialog is made";
}

// The item is 100 x 100.
INSTANTIATE_TEST_SUITE_P(Sizes, CalcProxyRectTest,
                         ::testing::Values(ProxyCase{Rect{0, 0, 80, 60}, Rect{0, 0, 80, 60}, 1},
                                           ProxyCase{Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, 1},
                                           ProxyCase{Rect{0, 0, 101, 50}, Rect{0, 0, 51, 25}, 2},
                                           ProxyCase{Rect{10, 20, 610, 320}, Rect{1, 3, 101, 53}, 6},
                                           ProxyCase{Rect{0, 0, 1000, 2000}, Rect{0, 0, 50, 100}, 20},
                                           ProxyCase{Rect{7, 7, 307, 207}, Rect{2, 2, 102, 69}, 3}));

TEST_F(UtilitiesTest, OldCalcProxyRectCropsTheMiddleAtFullSize)
{
    resources_ = std::make_unique<TestResources>(Resources());
    Rect proxy{};
    const Rect big{0, 0, 300, 500};
    OldCalcProxyRect(kDialog, 5, &big, &proxy);
    EXPECT_EQ(proxy, (Rect{100, 200, 200, 300}));
    const Rect small{10, 10, 50, 250};
    // The 40-high target is kept whole, and its 240-wide span is cropped from 10 + (240 - 100) / 2
    // = 80.
    OldCalcProxyRect(kDialog, 5, &small, &proxy);
    EXPECT_EQ(proxy, (Rect{10, 80, 50, 180}));
    // Item 99 is not in the list, so the proxy is empty and ResError is resNotFound.
    OldCalcProxyRect(kDialog, 99, &small, &proxy);
    EXPECT_TRUE(RectIsEmpty(proxy));
    EXPECT_EQ(ResError(), resNotFound);
}

TEST_F(UtilitiesTest, TheOutputProxyShowsDstPixelsAsTheyAreWhenDrawn)
{
    Open();
    // 60 x 40 RGB output, interleaved as the host delivers it.
    std::vector<uint8_t> pixels(60 * 40 * 3);
    auto fill = [&](uint8_t r, uint8_t g, uint8_t b) {
        for (size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
        }
    };
    fill(10, 200, 30);
    // Value-initialised, so every field not set below is zero or null.
    FilterRecord rec{};
    rec.dstRect = Rect{5, 5, 45, 65};
    rec.dstFirstPlane = 0;
    rec.dstLastPlane = 2;
    rec.dstPixels = pixels.data();
    rec.dstRowStride = 60 * 3;
    // A column stride of 3 matches the three interleaved planes.
    rec.dstColumnStride = 3;
    rec.colorMode = kModeRGBColor;
    rec.pixelDisplayProc = RideduDisplayPixelMap;
    ASSERT_TRUE(CheckProxiesSupported(rec.pixelDisplayProc));
    SetUpDialogForProxies(dialog_, &rec);
    MakeOutputProxy(dialog_, 5);
    ServeUpdates();
    // Centred in the 100 x 100 item at (40, 180): rows 70..110, columns 200..260.
    EXPECT_EQ(PixelAt(dialog_, 230, 90), (RGB{10, 200, 30}));
    EXPECT_EQ(PixelAt(dialog_, 199, 90), kWhite);
    EXPECT_EQ(PixelAt(dialog_, 200, 70), (RGB{10, 200, 30}));
    EXPECT_EQ(PixelAt(dialog_, 200, 69), kWhite);
    // The buffer changes, but the item draws only on an update; InvalItem then shows the new
    // colour.
    fill(250, 0, 0);
    EXPECT_EQ(PixelAt(dialog_, 230, 90), (RGB{10, 200, 30})) << "drawn again only when invalid";
    InvalItem(dialog_, 5);
    ServeUpdates();
    EXPECT_EQ(PixelAt(dialog_, 230, 90), (RGB{250, 0, 0}));
}

TEST_F(UtilitiesTest, PopUpAndCheckBoxValuesThroughTheirItems)
{
    Open();
    EXPECT_FALSE(GetCheckBoxState(dialog_, 6));
    SetCheckBoxState(dialog_, 6, 1);
    EXPECT_TRUE(GetCheckBoxState(dialog_, 6));
    // Item 4 is an edit field, so the pop-up value reads 0.
    EXPECT_EQ(GetPopUpMenuValue(dialog_, 4), 0) << "not a control";
    StuffNumber(dialog_, 4, -1234);
    Str255 text;
    FetchText(dialog_, 4, text);
    EXPECT_EQ(PStrToString(text), "-1234");
}

TEST_F(ToolboxTest, TheHostEventProcedureCountsAndServesUpdates)
{
    const Rect r{100, 100, 200, 300};
    WindowPtr w = NewCWindow(nullptr, &r, P("W"), 1, documentProc, reinterpret_cast<WindowPtr>(-1), 0, 0);
    ridedu::windows::ResetHostEventCounts();
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(updateMask, &e));
    // The host procedure counts each event by kind and serves the update, so nothing of the window
    // is left invalid.
    RideduHostEventProc(&e);
    e.what = nullEvent;
    RideduHostEventProc(&e);
    EXPECT_EQ(ridedu::windows::HostEventCount(updateEvt), 1);
    EXPECT_EQ(ridedu::windows::HostEventCount(nullEvent), 1);
    EXPECT_TRUE(RectIsEmpty(ridedu::windows::UpdateRect(w)));
}

}  // namespace
