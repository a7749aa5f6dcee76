// sgiimage's about box: a Motif message box in a dialog shell on the
// host's display, centred with a third of the free height above it, run
// by its own loop until OK is pressed, the window manager closes it, or
// the shell is destroyed.
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "ridedu/x11/X11Natives.h"
#include "sgiimage.h"

namespace sgiimage {

namespace {

const char kAboutText[] =
    "A plug in to read and write SGI Image files\n"
    "\n"
    "Reads verbatim and run-length encoded files of one or two bytes\n"
    "a sample: grey, grey with alpha, RGB and RGBA.\n"
    "Writes verbatim files of one byte a sample: greyscale images as\n"
    "one channel, RGB images as three, or four with their first\n"
    "extra channel.";

bool done = false;
bool destroyed = false;

// OK, Cancel and the window manager's close all end the box.
void about_callback(Widget, XtPointer, XtPointer) { done = true; }

void about_destroyed(Widget, XtPointer, XtPointer)
{
    destroyed = true;
    done = true;
}

// Centres the shell horizontally on its screen with a third of the free
// height above it. The shell takes the size its box asks for when the box
// is managed, so that size is asked for first.
void CenterShell(Widget shell, Widget box)
{
    XtWidgetGeometry preferred{};
    XtQueryGeometry(box, nullptr, &preferred);
    const int w = int(preferred.width) + 2 * int(preferred.border_width);
    const int h = int(preferred.height) + 2 * int(preferred.border_width);
    Screen *screen = XtScreen(shell);
    const int freeW = WidthOfScreen(screen) - w, freeH = HeightOfScreen(screen) - h;
    const Position x = Position(freeW > 0 ? freeW / 2 : 0), y = Position(freeH > 0 ? freeH / 3 : 0);
    XtVaSetValues(shell, XmNx, x, XmNy, y, nullptr);
}

}  // namespace

void do_about()
{
    done = false;
    destroyed = false;
    Display *display = ql_ridedu_get_display();
    Widget top = ql_ridedu_get_top_shell();
    XtAppContext app = ql_ridedu_get_app_context();
    if (!display || !top || !app) return;

    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNtitle, const_cast<char *>("About SGI Image"));
    ++n;
    XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING);
    ++n;
    Widget shell = XmCreateDialogShell(top, const_cast<char *>("AboutShell"), args, n);
    XtAddCallback(shell, XmNdestroyCallback, about_destroyed, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False),
                            about_callback, nullptr);

    XmString text = XmStringCreateLtoR(const_cast<char *>(kAboutText), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    n = 0;
    XtSetArg(args[n], XmNmessageString, text);
    ++n;
    XtSetArg(args[n], XmNdefaultPosition, False);
    ++n;
    XtSetArg(args[n], XmNdialogType, XmDIALOG_MESSAGE);
    ++n;
    Widget box = XmCreateMessageBox(shell, const_cast<char *>("AboutBox"), args, n);
    XmStringFree(text);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, about_callback, nullptr);
    XtAddCallback(box, XmNcancelCallback, about_callback, nullptr);

    CenterShell(shell, box);
    XtManageChild(box);

    while (!done) {
        XEvent event;
        XtAppNextEvent(app, &event);
        ql_ridedu_dispatch_event(&event);
    }
    if (!destroyed) XtDestroyWidget(shell);
    XFlush(display);
}

}  // namespace sgiimage
