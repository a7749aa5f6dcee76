/*
 * Answers the PhotoCD resolution dialog from an Xt timer while the module's own loop runs.
 * Schedule stores the answer and toggle index, resets the retry count and adds a 5 ms timeout.
 * Answer_ looks for the shell named "PhotoCD" under the top shell, re-arms itself until that shell
 * is realized, then clicks, closes or destroys it. DialogLeft pumps pending events before checking
 * that the shell is gone.
 */
#include "DialogAnswers.h"

#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

#include "ridedu/x11/X11Natives.h"
#include "testsupport/XtDrive.h"

namespace dialogtest {

namespace {

Answer gAnswer = Answer::ok;
int gIndex = 0;
// Retries of Answer_ for the current answer: 2000 tries 5 ms apart give about ten seconds before
// abort.
int gTries = 0;

Widget Dialog()
{
    Widget top = ql_ridedu_get_top_shell();
    return top ? XtNameToWidget(top, "PhotoCD") : nullptr;
}

void Press(Widget shell, const char *button)
{
    Widget w = XtNameToWidget(shell, button);
    if (!w) std::abort();
    XtCallCallbacks(w, XmNactivateCallback, nullptr);
    // Without this wake, the module's loop might not notice that done was set.
    xtdrive::Wake(shell);  // the callback itself causes no event
}

void Answer_(XtPointer, XtIntervalId *)
{
    Widget shell = Dialog();
    if (!shell || !XtIsRealized(shell)) {
        // Not up yet: look again (bounded: the test fails rather than hangs).
        if (++gTries < 2000) XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, Answer_, nullptr);
        else std::abort();
        return;
    }
    switch (gAnswer) {
    case Answer::choose: {
        // The leading "*" lets XtNameToWidget find the toggle nested under the container, group
        // and radio boxes.
        const std::string name = "*Resolution " + std::to_string(gIndex);
        Widget toggle = XtNameToWidget(shell, name.c_str());
        if (!toggle) std::abort();
        // Notify is True so SetResolution runs and records the index as a real click would.
        XmToggleButtonSetState(toggle, True, True);
        Press(shell, "*Ok Button");
        break;
    }
    case Answer::ok: Press(shell, "*Ok Button"); break;
    case Answer::cancel: Press(shell, "*Cancel Button"); break;
    case Answer::close: xtdrive::SendDelete(shell); break;
    case Answer::destroy: XtDestroyWidget(shell); break;
    }
}

}  // namespace

bool StartDisplay()
{
    if (!xtdrive::Installed("Xvfb")) return false;
    setenv("DISPLAY", ":9999", 1);  // never the caller's display: the natives start their own
    return ql_ridedu_get_display() != nullptr;
}

bool HaveDisplay() { return ql_ridedu_get_display() != nullptr; }

void Schedule(Answer answer, int index)
{
    gAnswer = answer;
    gIndex = index;
    gTries = 0;
    XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, Answer_, nullptr);
}

bool DialogLeft()
{
    // Pending events run first, so a destroyed shell is fully gone before it is looked up by name.
    xtdrive::PumpUntilIdle(ql_ridedu_get_app_context());
    return Dialog() != nullptr;
}

}  // namespace dialogtest
