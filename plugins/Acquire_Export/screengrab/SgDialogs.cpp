// screengrab's Motif boxes: the about box (dialog shell "AboutShell",
// message box "AboutBox") and the error box ("ErrorShell", "ErrorBox",
// titled "Error Dialog", 500 x 200). Each runs its own loop of
// XtAppNextEvent and the host's dispatcher until it is dismissed, or its
// shell is destroyed under it.
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "ScreenGrab.h"
#include "ridedu/x11/X11Natives.h"

namespace screengrab {

namespace {

// done ends RunBox's loop; destroyed records that the shell is already gone, so RunBox must not
// destroy it a second time.
struct Box {
    bool done = false, destroyed = false;
};

void Dismiss(Widget, XtPointer data, XtPointer) { static_cast<Box *>(data)->done = true; }

// Runs when the shell is destroyed while the loop is still running: it ends the loop and marks the
// shell as gone, so RunBox skips its own XtDestroyWidget.
void Destroyed(Widget, XtPointer data, XtPointer)
{
    auto *b = static_cast<Box *>(data);
    b->destroyed = b->done = true;
}

// Event handler for a press anywhere on the box; only the error box installs it.
void Pressed(Widget, XtPointer data, XEvent *, Boolean *) { static_cast<Box *>(data)->done = true; }

// A message box of `type` in a dialog shell, OK only, run until dismissed.
void RunBox(const char *shellName, const char *boxName, const char *title, const std::string &text,
            unsigned char type, int width, int height, bool pressDismisses)
{
    Display *display = ql_ridedu_get_display();
    Widget top = ql_ridedu_get_top_shell();
    XtAppContext app = ql_ridedu_get_app_context();
    if (!display || !top || !app) return;
    Box b;
    Arg args[6];
    int n = 0;
    XtSetArg(args[n], XmNtitle, const_cast<char *>(title)), ++n;
    // The window manager's close does nothing on its own. The WM_DELETE_WINDOW callback below ends
    // the loop, and RunBox then destroys the shell.
    XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), ++n;
    Widget shell = XmCreateDialogShell(top, const_cast<char *>(shellName), args, Cardinal(n));
    XtAddCallback(shell, XmNdestroyCallback, Destroyed, &b);
    XmAddWMProtocolCallback(shell, XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False), Dismiss, &b);

    XmString s = XmStringCreateLtoR(const_cast<char *>(text.c_str()), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    n = 0;
    XtSetArg(args[n], XmNmessageString, s), ++n;
    XtSetArg(args[n], XmNdialogType, type), ++n;
    // A width of 0, as the about box passes, leaves the box at its natural size. Otherwise the
    // size is fixed and the box does not resize to fit its text.
    if (width > 0) {
        XtSetArg(args[n], XmNwidth, Dimension(width)), ++n;
        XtSetArg(args[n], XmNheight, Dimension(height)), ++n;
        XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
    }
    Widget box = XmCreateMessageBox(shell, const_cast<char *>(boxName), args, Cardinal(n));
    XmStringFree(s);
    // Only the OK button remains.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, Dismiss, &b);
    if (pressDismisses) XtAddEventHandler(box, ButtonPressMask, False, Pressed, &b);
    XtManageChild(box);
    // XtAppNextEvent also runs timers that are due, but it returns only with an event. So done is
    // checked after each dispatched event, not as soon as a timer's callback sets it.
    while (!b.done) {
        XEvent ev;
        XtAppNextEvent(app, &ev);
        ql_ridedu_dispatch_event(&ev);
    }
    if (!b.destroyed) {
        // The callback is removed first because b lives on this stack frame, and a destroy
        // callback that runs later must not write to it.
        XtRemoveCallback(shell, XmNdestroyCallback, Destroyed, &b);
        XtDestroyWidget(shell);
    }
    // Sends the destroy requests to the server now.
    XFlush(display);
}

}  // namespace

void ShowAbout()
{
    static const char kText[] =
        "screengrab\n"
        "Captures a rectangle of the screen as a new RGB image.\n"
        "\n"
        "Button 1 = Select region\n"
        "Button 2 = Move region\n"
        "Button 3 = Acquire region\n"
        "\n"
        "Escape cancels; the arrow keys move the region one pixel.";
    // Without a top shell, the text goes to standard output instead of a box.
    if (!ql_ridedu_get_top_shell()) {
        std::puts(kText);
        return;
    }
    RunBox("AboutShell", "AboutBox", "About screengrab", kText, XmDIALOG_MESSAGE, 0, 0, false);
}

void DoErrorBox(const std::string &message)
{
    // The message always reaches the error output, whether a box follows or not.
    std::fprintf(stderr, "screengrab: %s\n", message.c_str());
    if (!ql_ridedu_get_top_shell()) return;
    RunBox("ErrorShell", "ErrorBox", "Error Dialog", message + "\n", XmDIALOG_INFORMATION, 500, 200, true);
}

}  // namespace screengrab
