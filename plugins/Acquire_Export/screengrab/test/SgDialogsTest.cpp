// The about and error boxes in process, on the natives' private server:
// found by widget name while their own loops run (a timer on the shared
// context acts as the person), each way of dismissing them ends the loop
// and leaves no shell.
#include <gtest/gtest.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

#include "ScreenGrab.h"
#include "ridedu/x11/X11Natives.h"
#include "testsupport/XtDrive.h"

namespace {

// How Act dismisses the box: through its OK callback, a WM_DELETE_WINDOW from the window manager,
// or a button press.
enum class Ending { ok, close, press };
struct Drive {
    const char *shell = nullptr, *box = nullptr;
    Ending ending = Ending::ok;
    int tries = 0;
    std::string text, title;
    int width = 0, height = 0;
};
// Shared between the test body, which names the target and the ending, and Act, which records what
// it found in the box.
Drive gDrive;

// Timer callback that runs inside the box's own loop. It retries every 5 ms until the shell and
// box exist and are realized, at most 4000 times, then reads the box and dismisses it.
void Act(XtPointer, XtIntervalId *)
{
    Widget top = ql_ridedu_get_top_shell();
    Widget shell = XtNameToWidget(top, gDrive.shell);
    Widget box = shell ? XtNameToWidget(shell, gDrive.box) : nullptr;
    if (!shell || !box || !XtIsRealized(shell) || !XtIsRealized(box)) {
        if (++gDrive.tries < 4000) XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, Act, nullptr);
        else std::abort();  // fails rather than hangs
        return;
    }
    XmString s = nullptr;
    char *title = nullptr;
    Dimension w = 0, h = 0;
    // The message string comes back as a copy, which is freed below with XmStringFree; the
    // unparsed text is freed with XtFree.
    XtVaGetValues(box, XmNmessageString, &s, XmNwidth, &w, XmNheight, &h, nullptr);
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    gDrive.text = t ? t : "";
    gDrive.title = title ? title : "";
    gDrive.width = w;
    gDrive.height = h;
    XtFree(t);
    XmStringFree(s);
    Display *d = XtDisplay(shell);
    switch (gDrive.ending) {
    case Ending::ok:
        XtCallCallbacks(box, XmNokCallback, nullptr);
        break;
    case Ending::close:
        xtdrive::SendDelete(shell);
        break;
    case Ending::press: {
        // A synthetic press sent to the box's window. Only the error box has a handler that turns
        // it into a dismissal.
        XEvent ev{};
        ev.xbutton.type = ButtonPress;
        ev.xbutton.window = XtWindow(box);
        ev.xbutton.button = Button1;
        ev.xbutton.same_screen = True;
        XSendEvent(d, XtWindow(box), False, ButtonPressMask, &ev);
        break;
    }
    }
    // An event that wakes the loop after a callback.
    XEvent nudge{};
    // XtAppNextEvent runs this timer but then keeps waiting for an X event. Without this message,
    // the loop would not see done until some other event arrived.
    nudge.xclient.type = ClientMessage;
    nudge.xclient.window = XtWindow(shell);
    nudge.xclient.message_type = XInternAtom(d, "SCREENGRAB_TEST_NUDGE", False);
    nudge.xclient.format = 32;
    XSendEvent(d, XtWindow(shell), False, NoEventMask, &nudge);
    XFlush(d);
}

bool Ready()
{
    if (!xtdrive::Installed("Xvfb")) return false;
    setenv("DISPLAY", ":9999", 1);  // never the caller's display: the natives start their own
    // Opening the display here lets the test skip when no server comes up.
    return ql_ridedu_get_display() != nullptr;
}

TEST(ScreenGrabBoxes, DismissedEveryWay)
{
    if (!Ready()) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char *name;
        bool about;
        Ending ending;
    } cases[] = {
        {"about, OK", true, Ending::ok},
        {"about, window manager's close", true, Ending::close},
        {"error, OK", false, Ending::ok},
        {"error, window manager's close", false, Ending::close},
        {"error, a press on the box", false, Ending::press},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gDrive = Drive{};
        gDrive.shell = c.about ? "AboutShell" : "ErrorShell";
        gDrive.box = c.about ? "AboutBox" : "ErrorBox";
        gDrive.ending = c.ending;
        // The timer is armed first because ShowAbout and DoErrorBox block until dismissed; Act
        // then fires inside their loops.
        XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, Act, nullptr);
        testing::internal::CaptureStderr();
        if (c.about) screengrab::ShowAbout();
        else screengrab::DoErrorBox("Overlay visual not found.");
        const std::string err = testing::internal::GetCapturedStderr();
        // Processes what is still pending, so the destroyed shell is gone before the name lookup.
        xtdrive::PumpUntilIdle(ql_ridedu_get_app_context());
        EXPECT_EQ(XtNameToWidget(ql_ridedu_get_top_shell(), gDrive.shell), nullptr) << "the shell is left";
        if (c.about) {
            for (const char *line : {"Button 1 = Select region", "Button 2 = Move region", "Button 3 = Acquire region"})
                EXPECT_NE(gDrive.text.find(line), std::string::npos) << line << " in " << gDrive.text;
        } else {
            // Checks only a prefix, because DoErrorBox appends a newline to the message.
            EXPECT_EQ(gDrive.text.rfind("Overlay visual not found.", 0), 0u) << gDrive.text;
            EXPECT_EQ(gDrive.title, "Error Dialog");
            EXPECT_EQ(gDrive.width, 500);
            EXPECT_EQ(gDrive.height, 200);
            // The error output holds the line DoErrorBox writes before it shows the box.
            EXPECT_NE(err.find("Overlay visual not found."), std::string::npos);
        }
    }
}

}  // namespace
