// sgiimage's about box in process, on the natives' private server: each way
// it can end (OK, the window manager's close, the shell destroyed under
// it) ends its loop, and it runs again afterwards (`done` cleared each
// time). A timer on the shared context does what a person or the host
// would while the box's own loop runs.
// gtest first: X's headers define None and Bool as macros.
#include <gtest/gtest.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cstdlib>

#include "ridedu/x11/X11Natives.h"
#include "sgiimage.h"
#include "testsupport/XtDrive.h"

extern "C" void SgiImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

enum class Ending { ok, close, destroy };
Ending gEnding = Ending::ok;
int gTries = 0;

Widget AboutShell()
{
    Widget top = ql_ridedu_get_top_shell();
    return top ? XtNameToWidget(top, "AboutShell") : nullptr;
}

void EndTheBox(XtPointer, XtIntervalId *)
{
    Widget shell = AboutShell();
    Widget box = shell ? XtNameToWidget(shell, "AboutBox") : nullptr;
    if (!shell || !box || !XtIsRealized(shell)) {
        // Not up yet: look again (bounded: the test fails rather than hangs).
        if (++gTries < 2000) XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, EndTheBox, nullptr);
        else std::abort();
        return;
    }
    switch (gEnding) {
    case Ending::ok:
        // The callback as a click runs it; the click's own events are what
        // wake the loop, so an event follows it (a close would end it too,
        // so the message sent is not one).
        XtCallCallbacks(box, XmNokCallback, nullptr);
        xtdrive::Wake(shell);
        break;
    case Ending::close: xtdrive::SendDelete(shell); break;
    case Ending::destroy: XtDestroyWidget(shell); break;
    }
}

TEST(SgiAbout, EveryEndingEndsTheLoop)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    setenv("DISPLAY", ":9999", 1);  // never the caller's display: the natives start their own
    ASSERT_NE(ql_ridedu_get_display(), nullptr);
    for (Ending e : {Ending::ok, Ending::close, Ending::destroy, Ending::ok}) {
        gEnding = e;
        gTries = 0;
        XtAppAddTimeOut(ql_ridedu_get_app_context(), 5, EndTheBox, nullptr);
        sgiimage::do_about();
        xtdrive::PumpUntilIdle(ql_ridedu_get_app_context());
        EXPECT_EQ(AboutShell(), nullptr) << "ending " << int(e) << " left the shell";
    }
}

}  // namespace

namespace {

// Run alone with no Xvfb to be found (sgiimage.about_without_display):
// about shows nothing and answers 0.
TEST(SgiAboutWithoutDisplay, ShowsNothingAndAnswersZero)
{
    if (!std::getenv("SGIIMAGE_NO_SERVER")) GTEST_SKIP() << "run by sgiimage.about_without_display";
    EXPECT_EQ(ql_ridedu_get_display(), nullptr);
    // The record (the format block, which X's headers cannot share a file
    // with): about only keeps its address.
    alignas(8) unsigned char rec[1200] = {};
    intptr_t cell = 0;
    int16_t result = 1;
    SgiImageEntry(0, rec, &cell, &result);
    EXPECT_EQ(result, 0);
}

}  // namespace
