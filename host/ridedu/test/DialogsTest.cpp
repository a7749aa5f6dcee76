// Dialogs made from resources and driven by scripts through the real
// Dialog Manager: typing, fields, check boxes, ParamText, pop-ups changed
// at run time, disabled items, the keyboard's default and cancel items,
// alerts over dialogs, snapshots, module control definitions, user items,
// and scripts that fail or run out.
#include <cstdlib>

#include "ToolboxTestSupport.h"
#include "ridedu/quickdraw/Screen.h"

using namespace uitest;

namespace {

// ID of both the test dialog's DLOG and the DITL that the DLOG names as its item list.
constexpr int16_t kDialog = 500;
// ID of both the alert's ALRT and the DITL it names.
constexpr int16_t kAlert = 800;

// Items are numbered by their place in the list. 1 is OK and 2 is Cancel. 3 and 4 are edit fields
// holding 50 and abc. 5 is a check box, and 6 is a static text with a ^0 placeholder. 7 is a
// pop-up built from CNTL 600 whose menu is MENU 700, and 8 is a user item. 9 and 10 are a button
// and a text marked itemDisable. Every test addresses items by these numbers, so reordering the
// list breaks them.
std::vector<ridedu::rsrc::Resource> Resources()
{
    return {
        Res("DLOG", kDialog, Dlog(Rect{50, 50, 250, 370}, kDialog, "Test")),
        Res("DITL", kDialog,
            Ditl({
                {ctrlItem + btnCtrl, Rect{160, 220, 180, 290}, "OK"},
                {ctrlItem + btnCtrl, Rect{160, 130, 180, 200}, "Cancel"},
                {editText, Rect{20, 100, 36, 160}, "50"},
                {editText, Rect{50, 100, 66, 160}, "abc"},
                {ctrlItem + chkCtrl, Rect{80, 20, 98, 200}, "Preview"},
                {statText, Rect{110, 20, 126, 200}, "Zoom ^0%"},
                {ctrlItem + resCtrl, Rect{20, 170, 40, 310}, "", 600},
                {userItem, Rect{50, 200, 100, 300}, ""},
                {ctrlItem + btnCtrl + itemDisable, Rect{130, 220, 150, 290}, "Off"},
                {statText + itemDisable, Rect{130, 20, 146, 100}, "label"},
            })),
        Res("CNTL", 600, Cntl(Rect{0, 0, 20, 140}, 0, 50, 700, popupMenuProc, 0, "Mode:")),
        Res("MENU", 700, MenuRes(700, "", {"Red", "Green", "Blue"})),
        Res("ALRT", kAlert, Alrt(Rect{0, 0, 100, 300}, kAlert, 0x4444)),
        Res("DITL", kAlert,
            Ditl({{ctrlItem + btnCtrl, Rect{70, 220, 90, 290}, "OK"}, {statText, Rect{10, 60, 60, 290}, "^0"}})),
    };
}

// Each test starts with the dialog loaded from Resources() and already shown, so items can be
// clicked and drawn at once.
class DialogsTest : public ToolboxTest {
protected:
    void SetUp() override
    {
        ToolboxTest::SetUp();
        resources_ = std::make_unique<TestResources>(Resources());
        // A behind value of -1 puts the new window in front of all others, and a null storage
        // pointer leaves allocation to the Dialog Manager.
        dialog_ = GetNewDialog(kDialog, nullptr, reinterpret_cast<WindowPtr>(-1));
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_);
    }
    void TearDown() override
    {
        // The base teardown runs while the resources are still loaded; they are released only
        // after it.
        ToolboxTest::TearDown();
        resources_.reset();
    }
    // Reads an item's text through the handle GetDialogItem returns, so it is meaningful only for
    // edit and static text items.
    std::string Text(int16_t item)
    {
        int16_t type;
        Handle h;
        Rect r;
        GetDialogItem(dialog_, item, &type, &h, &r);
        Str255 s;
        GetDialogItemText(h, s);
        return PStrToString(s);
    }
    // Reinterprets the item's handle as a control, which holds only for ctrlItem entries such as
    // 1, 2, 5, 7 and 9.
    ControlHandle Control(int16_t item)
    {
        int16_t type;
        Handle h;
        Rect r;
        GetDialogItem(dialog_, item, &type, &h, &r);
        return reinterpret_cast<ControlHandle>(h);
    }

    std::unique_ptr<TestResources> resources_;
    DialogPtr dialog_ = nullptr;
};

TEST_F(DialogsTest, TypingReplacesTheFieldAndEveryKeystrokeReportsIt)
{
    // Typing into field 3 replaces its selected 50, and delete then removes the final o.
    Script("type 3 hello; key delete; ok");
    const auto hits = RunModal();
    // Each of the five typed characters and the delete reports item 3; ok reports item 1.
    EXPECT_EQ(hits, (std::vector<int16_t>{3, 3, 3, 3, 3, 3, 1}));
    EXPECT_EQ(Text(3), "hell");
    EXPECT_EQ(Text(4), "abc");
}

TEST_F(DialogsTest, EditingKeysMoveTheCaretAndDeleteEitherSide)
{
    // Trace: after abcd the caret sits after d. Two lefts put it between b and c. Delete removes b
    // and forward-delete removes c, leaving ad with the caret between. X gives aXd, right moves
    // past d, and Y is appended.
    Script("type 3 abcd; key left; key left; key delete; key forward-delete; key X; key right; key Y; ok");
    RunModal();
    EXPECT_EQ(Text(3), "aXdY");
}

TEST_F(DialogsTest, TabMovesToTheNextFieldWithItsTextSelected)
{
    // Tab from field 3 selects all of field 4, so x replaces abc. The next tab wraps back to field
    // 3, where 7 replaces 50. The tabs themselves report no item.
    Script("key tab; key x; key tab; key 7; ok");
    const auto hits = RunModal();
    EXPECT_EQ(hits, (std::vector<int16_t>{4, 3, 1}));
    EXPECT_EQ(Text(4), "x");
    EXPECT_EQ(Text(3), "7");
    // editField holds the active field's item number minus one, so 2 means item 3, where the last
    // tab left the caret.
    EXPECT_EQ(reinterpret_cast<DialogPeek>(dialog_)->editField, 2);
}

TEST_F(DialogsTest, TheModuleTogglesItsCheckBoxTheDialogManagerOnlyReports)
{
    // The dialog is drawn first so the pixel read below shows the unchecked box.
    ServeUpdates();
    const RGB before = PixelAt(dialog_, 27, 88);
    Script("click 5; click 5; click 5; ok");
    ControlHandle box = Control(5);
    int16_t valueSeenAtFirstHit = -1;
    // The callback runs for every reported item and flips the box on each hit to item 5, taking it
    // 0, 1, 0, 1 over the three clicks. The value read at the first hit is still 0, so the Dialog
    // Manager itself did not toggle it.
    RunModal(nullptr, [&](int16_t item) {
        if (item != 5) return;
        if (valueSeenAtFirstHit < 0) valueSeenAtFirstHit = GetControlValue(box);
        SetControlValue(box, int16_t(!GetControlValue(box)));
    });
    EXPECT_EQ(valueSeenAtFirstHit, 0);
    EXPECT_EQ(GetControlValue(box), 1);
    // The cross of the checked box passes through its middle.
    EXPECT_EQ(before, kWhite);
    EXPECT_EQ(PixelAt(dialog_, 27, 88), kBlack);
}

TEST_F(DialogsTest, ParamTextIsReadWhenTheStaticTextIsDrawn)
{
    // The static text takes its ^0 from ParamText only when drawn, so its pixels follow the
    // parameter current at the last redraw.
    ParamText(P("100"), nullptr, nullptr, nullptr);
    ServeUpdates();
    const Rect text{110, 20, 126, 200};
    const auto first = Pixels(dialog_, text);
    ParamText(P("12345678"), nullptr, nullptr, nullptr);
    EXPECT_EQ(Pixels(dialog_, text), first) << "nothing changes until the item is drawn";
    // Invalidating item 6 and serving the update redraws the static text with the new parameter.
    InvalItem(dialog_, 6);
    ServeUpdates();
    const auto second = Pixels(dialog_, text);
    EXPECT_NE(second, first);
    // Going back to 100 redraws exactly the first pixels, so nothing of the longer text is left
    // behind.
    ParamText(P("100"), nullptr, nullptr, nullptr);
    InvalItem(dialog_, 6);
    ServeUpdates();
    EXPECT_EQ(Pixels(dialog_, text), first);
}

TEST_F(DialogsTest, APopUpShowsItemsAddedAtRunTime)
{
    ControlHandle popup = Control(7);
    // The pop-up's menu is reached three ways: PopUpMenuOf, GetMenu on ID 700, and the control's
    // private data. All three give the same handle, and the maximum starts at its three entries.
    MenuHandle menu = ridedu::controls::PopUpMenuOf(popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenu(700), menu) << "the module reaches the control's own menu";
    EXPECT_EQ(menu, (**reinterpret_cast<PopupPrivateDataHandle>((**popup).contrlData)).mHandle);
    EXPECT_EQ(GetControlMaximum(popup), 3);
    ServeUpdates();
    const Rect box{20, 230, 40, 310};
    const auto red = Pixels(dialog_, box);
    // Semicolons split the string into three new entries and the parenthesis disables Dim, making
    // Cyan entry 4, Dim entry 5 and Magenta entry 6.
    AppendMenu(menu, P("Cyan;(Dim;Magenta"));
    // The maximum is raised to six so the control's range takes the value 6 chosen below.
    SetControlMaximum(popup, CountMItems(menu));
    Script("choose 7 6; ok");
    const auto hits = RunModal();
    EXPECT_EQ(hits, (std::vector<int16_t>{7, 1}));
    EXPECT_EQ(GetControlValue(popup), 6);
    Str255 text;
    GetMenuItemText(menu, GetControlValue(popup), text);
    EXPECT_EQ(PStrToString(text), "Magenta");
    EXPECT_NE(Pixels(dialog_, box), red);
    int16_t mark = -1;
    GetItemMark(menu, 1, &mark);
    EXPECT_EQ(mark, 0) << "the mark shown while the menu was open is gone";
}

TEST_F(DialogsTest, DisabledItemsReportNothing)
{
    // A hilite of 255 makes the check box inactive, and items 9 and 10 carry itemDisable. Of the
    // four clicks only the enabled user item 8 reports.
    HiliteControl(Control(5), 255);
    Script("click 9; click 10; click 5; click 8; ok");
    EXPECT_EQ(RunModal(), (std::vector<int16_t>{8, 1}));
}

TEST_F(DialogsTest, ReturnPicksTheDefaultItemAndEscapeTheCancelItemOnceSet)
{
    Script("key return");
    EXPECT_EQ(RunModal(), (std::vector<int16_t>{1}));
    EXPECT_EQ((**Control(1)).contrlHilite, 0) << "the flash is over";
    Script("key escape; key enter");
    // With no cancel item set, escape reports nothing, so the enter after it gives the default
    // item 1.
    EXPECT_EQ(RunModal(), (std::vector<int16_t>{1})) << "no cancel item yet";
    SetDialogCancelItem(dialog_, 2);
    Script("key escape");
    EXPECT_EQ(RunModal(), (std::vector<int16_t>{2}));
    Script("key cmd-period");
    EXPECT_EQ(RunModal(), (std::vector<int16_t>{2}));
}

TEST_F(DialogsTest, AFilterSeesEventsFirstAndMayTakeThem)
{
    // The filter must convert to a plain function pointer, so it captures nothing and keeps its
    // count in a static that is reset for each run.
    static int keysSeen;
    keysSeen = 0;
    auto filter = [](DialogPtr, EventRecord *ev, int16_t *item) -> Boolean {
        if (ev->what != keyDown) return 0;
        ++keysSeen;
        // z is claimed as a hit on item 5 and never reaches the field. q passes on and replaces
        // field 3's selected text. Only the two key steps arrive as keyDown events.
        if ((ev->message & charCodeMask) == 'z') {
            *item = 5;
            return 1;
        }
        return 0;
    };
    Script("key z; key q; ok");
    EXPECT_EQ(RunModal(filter), (std::vector<int16_t>{5, 3, 1}));
    EXPECT_EQ(keysSeen, 2);
    EXPECT_EQ(Text(3), "q");
}

TEST_F(DialogsTest, AnAlertOverTheDialogIsAnsweredByTheScript)
{
    // click 8 opens the alert from the item callback, ok answers the alert with its item 1, and
    // cancel then reaches the dialog as item 2.
    Script("click 8; ok; cancel");
    int16_t alertItem = 0;
    std::string frontDuringAlert;
    // The captureless filter reaches the test's string through this static pointer. It records the
    // first window it filters, which during the alert is the alert itself.
    static std::string *front;
    front = &frontDuringAlert;
    auto filter = [](DialogPtr d, EventRecord *, int16_t *) -> Boolean {
        if (front->empty()) *front = ridedu::windows::Describe(d);
        return 0;
    };
    const auto hits = RunModal(nullptr, [&](int16_t item) {
        if (item != 8) return;
        ParamText(P("Careful"), nullptr, nullptr, nullptr);
        alertItem = NoteAlert(kAlert, filter);
    });
    EXPECT_EQ(alertItem, 1);
    EXPECT_EQ(frontDuringAlert, "alert 800");
    EXPECT_EQ(hits, (std::vector<int16_t>{8, 2}));
    EXPECT_EQ(FrontWindow(), dialog_);
}

TEST_F(DialogsTest, AScriptThatRunsOutStopsTheDialogAndNamesIt)
{
    // Once field 3 holds 7, the script has nothing left. The run keeps giving null events until it
    // stops, and then the dialog ends on its cancel item.
    Script("type 3 7", 200);
    static int nulls;
    nulls = 0;
    auto countNulls = [](DialogPtr, EventRecord *ev, int16_t *) -> Boolean {
        if (ev->what == nullEvent) ++nulls;
        return 0;
    };
    const auto hits = RunModal(countNulls);
    EXPECT_EQ(hits.back(), 2) << "a stopped dialog ends with its cancel item";
    EXPECT_TRUE(ridedu::events::RunStopped());
    EXPECT_EQ(ridedu::events::StopMessage(), "the script ended while dialog 500 'Test' was waiting for input");
    EXPECT_GE(nulls, 200);
    EXPECT_LE(nulls, 202);
    EXPECT_EQ(Text(3), "7");
}

// A faulty script step and a fragment its stop message must contain.
struct StepError {
    const char *script;
    const char *message;
};

class DialogScriptErrors : public DialogsTest, public ::testing::WithParamInterface<StepError> {};

TEST_P(DialogScriptErrors, StopTheRunNamingTheStep)
{
    Script(GetParam().script);
    RunModal();
    ASSERT_TRUE(ridedu::events::RunStopped());
    EXPECT_NE(ridedu::events::StopMessage().find(GetParam().message), std::string::npos)
        << ridedu::events::StopMessage();
}

// The dialog has 10 items and the pop-up 3 entries, so item 42 and entry 9 are out of range. Item
// 5, a check box, is neither an edit field nor a pop-up. In the fourth case a harmless first step
// moves the fault to step 2.
INSTANTIATE_TEST_SUITE_P(
    Steps, DialogScriptErrors,
    ::testing::Values(
        StepError{"click 42", "script step 1 'click 42': dialog 500 'Test' has no item 42 (it has 10)"},
        StepError{"type 5 x", "script step 1 'type 5 x': item 5 of dialog 500 'Test' is not an edit field"},
        StepError{"choose 5 1", "script step 1 'choose 5 1': item 5 of dialog 500 'Test' is not a pop-up menu"},
        StepError{"key a; choose 7 9", "script step 2 'choose 7 9': the pop-up menu of item 7 has 3 entries"},
        StepError{"snapshot /nonexistent-dir/x.png",
                  "script step 1 'snapshot /nonexistent-dir/x.png': cannot write '/nonexistent-dir/x.png'"}));

TEST_F(DialogsTest, HiddenItemsMoveAwayAndCannotBeClicked)
{
    // Hiding adds 16384 to the item's rect horizontally, taking field 3 from left 100 to 16484,
    // beyond the dialog.
    HideDialogItem(dialog_, 3);
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog_, 3, &type, &h, &r);
    EXPECT_EQ(r.left, 100 + 16384);
    // Point takes v before h, so {25,110} lies inside field 3's rect {20,100,36,160}.
    // FindDialogItem gives -1 while the field is hidden and, once it is shown, the item number
    // minus one, which is 2.
    EXPECT_EQ(FindDialogItem(dialog_, Point{25, 110}), -1);
    Script("click 3");
    RunModal();
    EXPECT_NE(ridedu::events::StopMessage().find("item 3 of dialog 500 'Test' is hidden"), std::string::npos);
    ShowDialogItem(dialog_, 3);
    GetDialogItem(dialog_, 3, &type, &h, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(FindDialogItem(dialog_, Point{25, 110}), 2);
}

TEST_F(DialogsTest, ASnapshotIsThePNGOfTheDialogAsDrawn)
{
    const std::string path = (resources_->dir() / "dialog.png").string();
    Script("type 3 12; snapshot " + path + "; ok");
    RunModal();
    ridedu::screen::Pixels png;
    std::string error;
    ASSERT_TRUE(ridedu::screen::ReadPNG(path, png, error)) << error;
    // The image has the dialog's content size: the DLOG rect {50,50,250,370} is 320 wide and 200
    // tall.
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    // at(h,v) reads row-major RGB, three bytes per pixel.
    auto at = [&](int h, int v) {
        const uint8_t *p = &png.rgb[(size_t(v) * size_t(png.width) + size_t(h)) * 3];
        return RGB{p[0], p[1], p[2]};
    };
    // The OK button's rect {160,220,180,290} puts h 255 on row 160 on its top edge. Field 3's left
    // edge is at 100, so its frame shows at 97 and white at 99.
    EXPECT_EQ(at(255, 160), kBlack) << "the OK button's top edge";
    EXPECT_EQ(at(230, 170), kWhite) << "inside the OK button, left of its title";
    EXPECT_EQ(at(97, 30), kBlack) << "the edit field's frame, 3 pixels out";
    EXPECT_EQ(at(99, 30), kWhite);
    // An independent reader agrees.
    if (std::system("test -x /usr/bin/convert") == 0) {
        const std::string cmd = "/usr/bin/convert '" + path + "' -format '%[pixel:p{255,160}]' info: > '" + path + ".txt'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        FILE *f = std::fopen((path + ".txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[64] = {};
        std::fgets(buf, sizeof buf, f);
        std::fclose(f);
        EXPECT_STREQ(buf, "srgb(0,0,0)");
    }
}

TEST_F(DialogsTest, AnEnabledUserItemReportsItsClickAndTheModuleTracksTheDrag)
{
    // The draw procedure lives in the item's handle slot, so it must be a plain function; the
    // unary plus converts the captureless lambda, and statics carry what it saw.
    static DialogPtr drawnIn;
    static int draws;
    drawnIn = nullptr;
    draws = 0;
    auto draw = [](DialogPtr d, int16_t) {
        drawnIn = ::qd.thePort;
        ++draws;
        (void)d;
    };
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog_, 8, &type, &h, &r);
    // Storing the procedure as item 8's handle makes it a drawn user item. The following update
    // calls it once, with the dialog as the current port.
    SetDialogItem(dialog_, 8, userItem, reinterpret_cast<Handle>(+draw), &r);
    ServeUpdates();
    EXPECT_EQ(drawnIn, dialog_);
    EXPECT_EQ(draws, 1);
    // Script coordinates are local to the dialog. The press at 210,60 falls in item 8's rect
    // {50,200,100,300}, and two steps split the 40 pixels, giving 230 then 250.
    Script("drag 210,60 250,60 2; ok");
    std::vector<int> xs;
    RunModal(nullptr, [&](int16_t item) {
        if (item != 8) return;
        // GetMouse reports in the current port's coordinates, so the port is set to the dialog
        // before tracking.
        SetPort(dialog_);
        Point p;
        while (StillDown()) {
            GetMouse(&p);
            xs.push_back(p.h);
        }
    });
    EXPECT_EQ(xs, (std::vector<int>{230, 250}));
}

// A module's control definition, registered under id 129.
struct DefLog {
    // Every message the definition received, in order.
    std::vector<int16_t> messages;
    // Variation code passed with the most recent message.
    int16_t varCode = -1;
    // Horizontal mouse positions seen while dragCntl tracked the drag.
    std::vector<int> dragPositions;
};
// TestDefinition gets no context, so it logs through this pointer, which the test sets before use
// and clears after.
DefLog *gDefLog = nullptr;

// Answers testCntl with inThumb anywhere in the control's rect. On dragCntl it tracks the whole
// drag itself and leaves the value at 42. On calcCntlRgn it sets the given region to the rect.
// Every other message returns 0.
intptr_t TestDefinition(int16_t varCode, ControlHandle c, int16_t message, intptr_t param)
{
    gDefLog->messages.push_back(message);
    gDefLog->varCode = varCode;
    switch (message) {
    case testCntl: {
        // The point arrives packed in param, v in the upper 16 bits and h in the lower.
        const Point p{int16_t(uint32_t(param) >> 16), int16_t(param & 0xFFFF)};
        const Rect r = (**c).contrlRect;
        return PtInRect(p, &r) ? inThumb : 0;
    }
    case dragCntl: {
        Point p;
        while (StillDown()) {
            GetMouse(&p);
            gDefLog->dragPositions.push_back(p.h);
        }
        SetControlValue(c, 42);
        // A nonzero result tells the Control Manager the definition did its own dragging.
        return 1;
    }
    case calcCntlRgn:
        if (param) RectRgn(reinterpret_cast<RgnHandle>(param), &(**c).contrlRect);
        return 0;
    default:
        return 0;
    }
}

TEST_F(ToolboxTest, AModuleControlDefinitionGetsTheClassicMessages)
{
    DefLog log;
    gDefLog = &log;
    // The CNTL's procID 129*16+3 names definition 129 with variation 3, which the logged varCode
    // confirms.
    TestResources res({
        Res("DLOG", 510, Dlog(Rect{60, 60, 200, 300}, 510, "Slider")),
        Res("DITL", 510,
            Ditl({{ctrlItem + btnCtrl, Rect{100, 150, 120, 220}, "OK"},
                  {ctrlItem + btnCtrl, Rect{100, 60, 120, 130}, "Cancel"},
                  {ctrlItem + resCtrl, Rect{20, 20, 40, 220}, "", 610}})),
        Res("CNTL", 610, Cntl(Rect{0, 0, 20, 200}, 10, 100, 0, 129 * 16 + 3, 0, "")),
    });
    // Registering the function as CDEF 129 is what lets the control above find it; the lookup by
    // name returns the same function.
    ASSERT_EQ(RegisterCodeResource(FourCC("CDEF"), 129, "TestSlider", reinterpret_cast<ProcPtr>(&TestDefinition)),
              noErr);
    EXPECT_EQ(GetNamedRegisteredCode(FourCC("CDEF"), "TestSlider"), reinterpret_cast<ProcPtr>(&TestDefinition));
    DialogPtr d = GetNewDialog(510, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(log.varCode, 3);
    ASSERT_FALSE(log.messages.empty());
    // Building the dialog builds its control, whose first message is initCntl.
    EXPECT_EQ(log.messages.front(), initCntl);
    ShowWindow(d);
    // The press at 30,30 lies in item 3's rect {20,20,40,220}, and three steps over 60 pixels give
    // 50, 70 and 90.
    Script("drag 30,30 90,30 3; ok");
    const auto hits = RunModal();
    EXPECT_EQ(hits, (std::vector<int16_t>{3, 1}));
    EXPECT_EQ(log.dragPositions, (std::vector<int>{50, 70, 90}));
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(d, 3, &type, &h, &r);
    EXPECT_EQ(GetControlValue(reinterpret_cast<ControlHandle>(h)), 42);
    DisposeDialog(d);
    // Disposing the dialog disposes its control, and dispCntl is the last message.
    EXPECT_EQ(log.messages.back(), dispCntl);
    gDefLog = nullptr;
}

TEST_F(ToolboxTest, MissingOrDamagedResourcesMakeNoDialog)
{
    // Cutting two bytes off the item list leaves it damaged.
    Bytes truncated = Ditl({{ctrlItem + btnCtrl, Rect{1, 2, 3, 4}, "OK"}});
    truncated.resize(truncated.size() - 2);
    TestResources res({
        Res("DLOG", 520, Dlog(Rect{60, 60, 200, 300}, 521, "No list")),
        Res("DLOG", 522, Dlog(Rect{60, 60, 200, 300}, 523, "Damaged")),
        Res("DITL", 523, truncated),
    });
    // 519 has no DLOG and reports resNotFound. 520 names list 521, which is absent, and 522 names
    // the damaged list 523. No attempt leaves a window behind.
    EXPECT_EQ(GetNewDialog(519, nullptr, nullptr), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(GetNewDialog(520, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetNewDialog(522, nullptr, nullptr), nullptr);
    EXPECT_TRUE(ridedu::windows::WindowList().empty());
}

TEST_F(ToolboxTest, AlertStagesDecideBeepsAndWhetherTheAlertShows)
{
    TestResources res({
        // Stage 1: shown, item 2 default, no beep; stage 2: not shown, two beeps.
        Res("ALRT", 900, Alrt(Rect{0, 0, 100, 300}, 900, 0x002C)),
        Res("DITL", 900,
            Ditl({{ctrlItem + btnCtrl, Rect{70, 130, 90, 200}, "Yes"},
                  {ctrlItem + btnCtrl, Rect{70, 220, 90, 290}, "No"}})),
    });
    // Staging restarts at stage 1 so the result does not depend on alerts shown in earlier tests.
    ResetAlertStage();
    const int beeps = ridedu::sound::BeepCount();
    Script("key return");
    EXPECT_EQ(Alert(900, nullptr), 2);
    EXPECT_EQ(ridedu::sound::BeepCount(), beeps);
    // The second call shows no window and returns -1.
    EXPECT_EQ(Alert(900, nullptr), -1);
    EXPECT_EQ(ridedu::sound::BeepCount(), beeps + 2);
    EXPECT_TRUE(ridedu::windows::WindowList().empty());
}

}  // namespace

namespace {

TEST_F(ToolboxTest, ADialogNeverShownDoesNotMakeTheRunWaitForEver)
{
    TestResources res(Resources());
    DialogPtr d = GetNewDialog(kDialog, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(d, nullptr);
    Script("ok", 50);
    const auto hits = RunModal();
    // With the dialog never shown, ok has no window to reach. The run stops rather than waiting,
    // ends on cancel item 2, and its message marks the dialog as hidden.
    EXPECT_EQ(hits.back(), 2);
    EXPECT_EQ(ridedu::events::StopMessage(),
              "script step 1 'ok': no window shows to take it while dialog 500 'Test' (hidden) waits for input");
}

}  // namespace
