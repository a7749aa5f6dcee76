/*
 * Runs a Motif message box with its own event loop until the user ends it. RunAboutBox builds the
 * shell and the box, ties OK, Cancel, the window manager's close and the shell's destruction to
 * the file's two flags, places the shell with CenterShell and hands it to RunShell, which passes
 * events to the host until done is set. The flags are shared by every box run here, so RunAboutBox
 * clears them before anything else.
 */
#include "FormatMotif.h"

#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <X11/Shell.h>

#include "ridedu/x11/X11Natives.h"

namespace formatmotif {

namespace {

bool done = false;
bool destroyed = false;

// OK, Cancel and the window manager's close all end the box.
void about_callback(Widget, XtPointer, XtPointer) { done = true; }

// A shell destroyed from elsewhere ends the loop too, and tells RunShell not to destroy it a
// second time.
void about_destroyed(Widget, XtPointer, XtPointer)
{
    destroyed = true;
    done = true;
}

}  // namespace

void CenterShell(Widget shell, Widget child)
{
    XtWidgetGeometry preferred{};
    XtQueryGeometry(child, nullptr, &preferred);
    // The border counts on both sides.
    const int w = int(preferred.width) + 2 * int(preferred.border_width);
    const int h = int(preferred.height) + 2 * int(preferred.border_width);
    Screen *screen = XtScreen(shell);
    const int freeW = WidthOfScreen(screen) - w, freeH = HeightOfScreen(screen) - h;
    // Example: a 400-pixel box on a 1920-pixel screen goes to x = 760; a box larger than the
    // screen goes to 0.
    const Position x = Position(freeW > 0 ? freeW / 2 : 0), y = Position(freeH > 0 ? freeH / 3 : 0);
    XtVaSetValues(shell, XmNx, x, XmNy, y, nullptr);
}

void RunAboutBox(const char *title, const char *text)
{
    done = false;
    destroyed = false;
    Display *display = ql_ridedu_get_display();
    Widget top = ql_ridedu_get_top_shell();
    XtAppContext app = ql_ridedu_get_app_context();
    if (!display || !top || !app) return;

    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNtitle, const_cast<char *>(title));
    ++n;
    // The window manager's close leaves the shell alone; the WM_DELETE_WINDOW callback ends the
    // loop and RunShell destroys the shell.
    XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING);
    ++n;
    Widget shell = XmCreateDialogShell(top, const_cast<char *>("AboutShell"), args, n);
    XtAddCallback(shell, XmNdestroyCallback, about_destroyed, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False),
                            about_callback, nullptr);

    XmString message = XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    n = 0;
    XtSetArg(args[n], XmNmessageString, message);
    ++n;
    XtSetArg(args[n], XmNdefaultPosition, False);
    ++n;
    XtSetArg(args[n], XmNdialogType, XmDIALOG_MESSAGE);
    ++n;
    Widget box = XmCreateMessageBox(shell, const_cast<char *>("AboutBox"), args, n);
    XmStringFree(message);
    // Only OK is shown; Cancel keeps its callback although it is hidden.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, about_callback, nullptr);
    XtAddCallback(box, XmNcancelCallback, about_callback, nullptr);

    CenterShell(shell, box);
    XtManageChild(box);
    RunShell(shell, done, destroyed);
}

void RunShell(Widget shell, const bool &done, const bool &destroyed)
{
    Display *display = XtDisplay(shell);
    XtAppContext app = ql_ridedu_get_app_context();
    // done is read by reference, so the callbacks dispatched below can end the loop.
    while (!done) {
        XEvent event;
        XtAppNextEvent(app, &event);
        ql_ridedu_dispatch_event(&event);
    }
    if (!destroyed) XtDestroyWidget(shell);
    XFlush(display);
}

}  // namespace formatmotif
