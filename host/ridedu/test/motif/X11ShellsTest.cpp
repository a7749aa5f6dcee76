// The shell steps against a real Motif shell on the session, with the
// session on an Xvfb of each depth (8-bit PseudoColor, 16 and 24 bits):
// each step reaches the widget's own callbacks, a failure names what is
// missing, and the captured pixels are the colours the server holds.
#include <gtest/gtest.h>  // before X, whose None is a macro
#include <Xm/BulletinB.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <X11/Shell.h>

#include <memory>
#include <string>

#include "ridedu/x11/X11Display.h"
#include "ridedu/x11/X11Natives.h"
#include "ridedu/x11/X11Shells.h"
#include "testsupport/XtDrive.h"

namespace {

// Filled by the widgets' callbacks. modeChosen stays -1 until a mode button activates, then
// becomes 0 or 1. listPosition is the list's 1-based position, so "Blue" gives 3.
struct Seen {
    int textChanges = 0, listPosition = 0, modeChosen = -1, more = 0, closes = 0;
};

// One callback for the text field, the More gadget and the close protocol: it increments the int
// the client data points at.
void Count(Widget, XtPointer counter, XtPointer) { ++*static_cast<int *>(counter); }
// Keeps the 1-based position that a browse selection reports.
void ListChosen(Widget, XtPointer seen, XtPointer call)
{
    static_cast<Seen *>(seen)->listPosition = static_cast<XmListCallbackStruct *>(call)->item_position;
}

// The parameter is the Xvfb depth (8, 16 or 24), so each test runs once per visual.
class X11ShellsTest : public ::testing::TestWithParam<int> {
protected:
    // Each test gets a fresh server. An empty server name means it did not start, and Error says
    // why. Any earlier session is closed before the user display is opened on this server, so the
    // context and display read afterwards belong to it.
    void SetUp() override
    {
        if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        server_ = std::make_unique<xtdrive::Xvfb>(GetParam());
        ASSERT_FALSE(server_->Name().empty()) << server_->Error();
        ridedu::x11::CloseSession();
        std::string error;
        ASSERT_TRUE(ridedu::x11::OpenUserDisplay(server_->Name(), error)) << error;
        app_ = ql_ridedu_get_app_context();
        display_ = ql_ridedu_get_display();
        Build();
    }
    // The session is closed before the server is dropped, so the connection goes before its server
    // does.
    void TearDown() override
    {
        ridedu::x11::CloseSession();
        server_.reset();
    }

    // A shell "Drive" with a board of a known colour, a text field, a
    // list, an option menu and a gadget labelled with leading blanks.
    void Build()
    {
        // XmDO_NOTHING keeps the shell alive when a close is asked for; only the protocol callback
        // added below sees it. The title "Drive" is what FrontShellName and the failure messages
        // report.
        shell_ = XtVaCreatePopupShell("drive", topLevelShellWidgetClass, ql_ridedu_get_top_shell(), XmNtitle, "Drive",
                                      XmNdeleteResponse, XmDO_NOTHING, XmNwidth, 200, XmNheight, 150, nullptr);
        // XAllocColor writes the pixel and the server's actual component values back into colour_.
        // Those written-back values are what the capture test compares, at every depth.
        colour_.red = 0x3333;
        colour_.green = 0x6666;
        colour_.blue = 0x9999;
        XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &colour_);
        // Zero margins, a fixed size and no resizing make the board fill the whole 200 by 150
        // shell. That keeps (190, 140) on bare board colour.
        Widget board = XtVaCreateManagedWidget("board", xmBulletinBoardWidgetClass, shell_, XmNmarginWidth, 0,
                                               XmNmarginHeight, 0, XmNbackground, colour_.pixel, XmNwidth, 200,
                                               XmNheight, 150, XmNresizePolicy, XmRESIZE_NONE, nullptr);
        Widget text = XtVaCreateManagedWidget("amount", xmTextFieldWidgetClass, board, XmNx, 10, XmNy, 10, nullptr);
        XtAddCallback(text, XmNvalueChangedCallback, Count, &seen_.textChanges);
        // The list is made unmanaged, filled in the order Red, Green, Blue, positioned, and only
        // then managed.
        Widget list = XmCreateList(board, const_cast<char *>("channel"), nullptr, 0);
        for (const char *n : {"Red", "Green", "Blue"}) {
            XmString item = XmStringCreateLocalized(const_cast<char *>(n));
            XmListAddItem(list, item, 0);
            XmStringFree(item);
        }
        XtVaSetValues(list, XmNx, 120, XmNy, 10, XmNvisibleItemCount, 3, nullptr);
        XtAddCallback(list, XmNbrowseSelectionCallback, ListChosen, &seen_);
        XtManageChild(list);
        // Each pulldown button's activate callback records its index (First 0, Second 1). Their
        // labels are what ChooseWidgetItem matches and what its failure message lists.
        Widget pulldown = XmCreatePulldownMenu(board, const_cast<char *>("modes"), nullptr, 0);
        for (int i = 0; i < 2; ++i) {
            XmString label = XmStringCreateLocalized(const_cast<char *>(i ? "Second" : "First"));
            Widget b = XtVaCreateManagedWidget(i ? "second" : "first", xmPushButtonWidgetClass, pulldown,
                                               XmNlabelString, label, nullptr);
            XmStringFree(label);
            XtAddCallback(b, XmNactivateCallback, i ? ModeSecond : ModeFirst, &seen_);
        }
        Arg args[1];
        XtSetArg(args[0], XmNsubMenuId, pulldown);
        // The option menu takes the pulldown as its submenu. Its menuHistory shows which button
        // was last chosen.
        mode_ = XmCreateOptionMenu(board, const_cast<char *>("mode"), args, 1);
        XtVaSetValues(mode_, XmNx, 10, XmNy, 60, nullptr);
        XtManageChild(mode_);
        // The gadget's label has leading blanks and its name is lowercase "more". The test below
        // still reaches it with ClickWidget("More").
        XmString label = XmStringCreateLocalized(const_cast<char *>("   More"));
        Widget more = XtVaCreateManagedWidget("more", xmPushButtonGadgetClass, board, XmNlabelString, label, XmNx,
                                              10, XmNy, 110, XmNwidth, 80, XmNheight, 30, nullptr);
        XmStringFree(label);
        XtAddCallback(more, XmNactivateCallback, Count, &seen_.more);
        XmAddWMProtocolCallback(shell_, XmInternAtom(display_, const_cast<char *>("WM_DELETE_WINDOW"), False), Count,
                                &seen_.closes);
        // Pops up without a grab, then pumps events until the server is idle. The ASSERT ends
        // Build, and the test, if the events never settle.
        XtPopup(shell_, XtGrabNone);
        ASSERT_TRUE(xtdrive::PumpUntilIdle(app_)) << "the shell's events never settled";
    }
    // Mode callbacks write the chosen index into the Seen passed as client data.
    static void ModeFirst(Widget, XtPointer seen, XtPointer) { static_cast<Seen *>(seen)->modeChosen = 0; }
    static void ModeSecond(Widget, XtPointer seen, XtPointer) { static_cast<Seen *>(seen)->modeChosen = 1; }

    // Owns the Xvfb process for the test's length; resetting it ends the server.
    std::unique_ptr<xtdrive::Xvfb> server_;
    XtAppContext app_ = nullptr;
    Display *display_ = nullptr;
    Widget shell_ = nullptr, mode_ = nullptr;
    XColor colour_{};
    Seen seen_;
};

TEST_P(X11ShellsTest, StepsReachTheWidgetsCallbacks)
{
    using namespace ridedu::x11;
    // The front shell is reported by its title, not by its widget name "drive".
    EXPECT_EQ(FrontShellName(), "Drive");
    std::string error;

    // Setting the text must reach valueChanged at least once. The test accepts more than one call.
    ASSERT_TRUE(SetWidgetText("amount", "42", error)) << error;
    char *value = XmTextFieldGetString(xtdrive::Find(shell_, "*amount"));
    EXPECT_STREQ(value, "42");
    XtFree(value);
    EXPECT_GE(seen_.textChanges, 1);

    // Choosing "Blue" must fire the browse callback with position 3.
    ASSERT_TRUE(ChooseWidgetItem("channel", "Blue", error)) << error;
    EXPECT_EQ(seen_.listPosition, 3);

    // Beyond the callback, the option menu's history must now be the "second" button.
    ASSERT_TRUE(ChooseWidgetItem("mode", "Second", error)) << error;
    EXPECT_EQ(seen_.modeChosen, 1);
    Widget history = nullptr;
    XtVaGetValues(mode_, XmNmenuHistory, &history, nullptr);
    EXPECT_EQ(history, xtdrive::Find(shell_, "*second"));

    // A real click: it arrives through the server like a person's.
    ASSERT_TRUE(ClickWidget("More", error)) << error;
    // The click comes back as real server events, so they are pumped before the counter can
    // change.
    ASSERT_TRUE(xtdrive::PumpUntilIdle(app_));
    EXPECT_EQ(seen_.more, 1);

    // The close request reaches the WM_DELETE_WINDOW callback once; XmDO_NOTHING leaves the shell
    // in place.
    ASSERT_TRUE(CloseFrontShell(error)) << error;
    ASSERT_TRUE(xtdrive::PumpUntilIdle(app_));
    EXPECT_EQ(seen_.closes, 1);
}

TEST_P(X11ShellsTest, FailuresNameWhatIsMissing)
{
    using namespace ridedu::x11;
    // Captureless lambdas convert to this plain function pointer. Each case expects the step to
    // fail with exactly this message.
    const struct {
        bool (*step)(std::string &);
        const char *message;
    } cases[] = {
        {[](std::string &e) { return ClickWidget("nothing", e); },
         "the shell 'Drive' has no widget named or labelled 'nothing'"},
        {[](std::string &e) { return SetWidgetText("channel", "x", e); },
         "'channel' in the shell 'Drive' is not a text field (it is a XmList)"},
        {[](std::string &e) { return ChooseWidgetItem("channel", "Pink", e); },
         "'channel' in the shell 'Drive' has no item 'Pink' (it lists Red, Green, Blue)"},
        {[](std::string &e) { return ChooseWidgetItem("amount", "Pink", e); },
         "'amount' in the shell 'Drive' is not a list or an option menu (it is a XmTextField)"},
        {[](std::string &e) { return ChooseWidgetItem("mode", "Third", e); },
         "'mode' in the shell 'Drive' has no item 'Third' (it offers First, Second)"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(c.step(error));
        EXPECT_EQ(error, c.message);
    }
}

// The capture converts whatever the visual is into the colours the server
// shows: the board's allocated colour, exactly, and what the colour map
// says of the same pixel.
TEST_P(X11ShellsTest, CaptureGivesTheServersColours)
{
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(ridedu::x11::CaptureFrontShell(false, rgb, width, height, error)) << error;
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 150);
    // RGB triples in rows of width pixels. Row 140, column 190 lies at (140 × 200 + 190) × 3 =
    // 84570.
    const size_t at = (size_t(140) * width + 190) * 3;  // a corner of the bare board
    // The capture's 8-bit value must be the high byte of the server's 16-bit component, e.g.
    // 0x3333 >> 8 = 0x33.
    EXPECT_EQ(rgb[at], colour_.red >> 8);
    EXPECT_EQ(rgb[at + 1], colour_.green >> 8);
    EXPECT_EQ(rgb[at + 2], colour_.blue >> 8);
    // The same pixel read from the window separately must match the capture byte for byte.
    const xtdrive::RGB seen = xtdrive::PixelAt(display_, XtWindow(shell_), 190, 140);
    EXPECT_EQ(seen.r, rgb[at]);
    EXPECT_EQ(seen.g, rgb[at + 1]);
    EXPECT_EQ(seen.b, rgb[at + 2]);
}

// The instances are named depth8, depth16 and depth24.
INSTANTIATE_TEST_SUITE_P(Depths, X11ShellsTest, ::testing::Values(8, 16, 24),
                         [](const ::testing::TestParamInfo<int> &info) { return "depth" + std::to_string(info.param); });

}  // namespace
