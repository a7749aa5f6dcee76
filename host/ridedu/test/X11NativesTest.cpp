// The X natives in a headless run: a private Xvfb is started for them, and
// what they return works as Xt and Xlib objects (a window made on the
// display is mapped and its events come through the module-style loop and
// the dispatcher).
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <cstdlib>
#include <string>

#include "ridedu/x11/X11Natives.h"
#include "testsupport/XtDrive.h"

namespace {

void TimedOut(XtPointer flag, XtIntervalId *) { *static_cast<bool *>(flag) = true; }

TEST(X11Natives, HeadlessRunGetsARealDisplayContextAndShell)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    // A headless run never uses the person's display.
    setenv("DISPLAY", ":9999", 1);

    Display *display = ql_ridedu_get_display();
    ASSERT_NE(display, nullptr);
    EXPECT_STRNE(DisplayString(display), ":9999");
    XtAppContext app = ql_ridedu_get_app_context();
    Widget shell = ql_ridedu_get_top_shell();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(shell, nullptr);
    // One session: the same objects every time, tied together.
    EXPECT_EQ(ql_ridedu_get_display(), display);
    EXPECT_EQ(ql_ridedu_get_app_context(), app);
    EXPECT_EQ(ql_ridedu_get_top_shell(), shell);
    EXPECT_EQ(XtDisplay(shell), display);
    EXPECT_EQ(XtWidgetToApplicationContext(shell), app);
    EXPECT_EQ(XtDisplayToApplicationContext(display), app);
    EXPECT_TRUE(XtIsApplicationShell(shell));
    EXPECT_FALSE(XtIsRealized(shell));

    // A module's kind of loop: its own window, XtAppNextEvent, and every
    // event handed to the dispatcher.
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
    XSelectInput(display, w, StructureNotifyMask | ExposureMask);
    XMapWindow(display, w);
    bool timedOut = false, mapped = false, exposed = false;
    XtAppAddTimeOut(app, 10000, TimedOut, &timedOut);
    while (!(mapped && exposed) && !timedOut) {
        XEvent ev;
        XtAppNextEvent(app, &ev);
        if (ev.xany.window == w && ev.type == MapNotify) mapped = true;
        if (ev.xany.window == w && ev.type == Expose) exposed = true;
        ql_ridedu_dispatch_event(&ev);
    }
    EXPECT_TRUE(mapped && exposed) << "the window's events did not arrive";
    ql_ridedu_dispatch_event(nullptr);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
    EXPECT_EQ(a.width, 40);
    EXPECT_EQ(a.map_state, IsViewable);
    XDestroyWindow(display, w);
    XSync(display, False);
}

}  // namespace
