// PhotoCD's Motif windows: the resolution dialog and the about box. The
// dialog is a shell "PhotoCD" holding a "Container Box" with two "Group
// Box"es: the label "Select PhotoCD Resolution" above a "Radio Box" of one
// toggle per image in the pack, and the buttons Ok and Cancel. It runs its
// own loop on the host's application context until Ok or Cancel is
// pressed, the window manager closes it (as Cancel), or the shell is
// destroyed (as Cancel).
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdint>
#include <string>

#include "FormatMotif.h"
#include "ImageLib.h"
#include "PhotoCD.h"
#include "ridedu/x11/X11Natives.h"

namespace photocd {

namespace {

const char kAboutText[] =
    "A plug in to read Kodak PhotoCD images\n"
    "\n"
    "Opens an image pack at one of the resolutions it holds, from\n"
    "96x64 to 3072x2048, as an 8-bit RGB image, turned upright.\n"
    "PhotoCD files are read only.";

constexpr intptr_t kOk = 31;
constexpr intptr_t kCancel = 32;

ilFileImg *dialogFile = nullptr;
int selected = 0;
int maximages = 0;
bool done = false;
bool accepted = false;
bool destroyed = false;

// A toggle's state changed: the chosen index, when it was set.
void SetResolution(Widget, XtPointer client, XtPointer call)
{
    const auto *cb = static_cast<XmToggleButtonCallbackStruct *>(call);
    if (cb && cb->set) selected = int(reinterpret_cast<intptr_t>(client));
}

// Ok (31) makes the chosen image current, the first when none or one out
// of range was chosen; Cancel (32) refuses.
void DialogCB(Widget, XtPointer client, XtPointer)
{
    switch (reinterpret_cast<intptr_t>(client)) {
    case kOk:
        if (selected < 0 || selected > maximages) selected = 0;
        // An image that does not decode leaves the pack without a current
        // one: read start then finds no RGB image and says so.
        if (dialogFile) dialogFile->setCurrentImg(selected);
        accepted = true;
        done = true;
        break;
    case kCancel:
        accepted = false;
        done = true;
        break;
    default: break;
    }
}

void WindowClosed(Widget w, XtPointer, XtPointer call) { DialogCB(w, reinterpret_cast<XtPointer>(kCancel), call); }

void ShellDestroyed(Widget, XtPointer, XtPointer)
{
    destroyed = true;
    if (!done) accepted = false;
    done = true;
}

XmString Text(const char *s)
{
    return XmStringCreateLtoR(const_cast<char *>(s), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

Widget CreateGroup(Widget parent, unsigned char orientation)
{
    Arg args[2];
    XtSetArg(args[0], XmNorientation, orientation);
    return XmCreateRowColumn(parent, const_cast<char *>("Group Box"), args, 1);
}

// One toggle per image the pack holds, none set.
Widget CreateRadioButtons(Widget parent, int count)
{
    Widget radio = XmCreateRadioBox(parent, const_cast<char *>("Radio Box"), nullptr, 0);
    for (int i = 0; i < count && i < kMaxImages; ++i) {
        XmString label = Text(kResolutionLabels[i]);
        Arg args[2];
        XtSetArg(args[0], XmNlabelString, label);
        XtSetArg(args[1], XmNset, XmUNSET);
        const std::string name = "Resolution " + std::to_string(i);
        Widget toggle = XmCreateToggleButton(radio, const_cast<char *>(name.c_str()), args, 2);
        XmStringFree(label);
        XtAddCallback(toggle, XmNvalueChangedCallback, SetResolution, reinterpret_cast<XtPointer>(intptr_t(i)));
        XtManageChild(toggle);
    }
    XtManageChild(radio);
    return radio;
}

// The label over the radio box.
Widget CreateSelectionBox(Widget parent, int count)
{
    Widget group = CreateGroup(parent, XmVERTICAL);
    XmString text = Text("Select PhotoCD Resolution");
    Arg args[1];
    XtSetArg(args[0], XmNlabelString, text);
    Widget label = XmCreateLabel(group, const_cast<char *>("Label Box"), args, 1);
    XmStringFree(text);
    XtManageChild(label);
    CreateRadioButtons(group, count);
    XtManageChild(group);
    return group;
}

Widget CreatePushButton(Widget parent, const char *name, const char *text, intptr_t code)
{
    XmString label = Text(text);
    Arg args[1];
    XtSetArg(args[0], XmNlabelString, label);
    Widget button = XmCreatePushButton(parent, const_cast<char *>(name), args, 1);
    XmStringFree(label);
    XtAddCallback(button, XmNactivateCallback, DialogCB, reinterpret_cast<XtPointer>(code));
    XtManageChild(button);
    return button;
}

Widget CreatePushButtons(Widget parent)
{
    Widget group = CreateGroup(parent, XmHORIZONTAL);
    CreatePushButton(group, "Ok Button", "Ok", kOk);
    CreatePushButton(group, "Cancel Button", "Cancel", kCancel);
    XtManageChild(group);
    return group;
}

}  // namespace

int call_ui(ilFileImg *file)
{
    dialogFile = file;
    const int count = file ? file->getNumImgs() : 0;
    selected = count;
    maximages = count - 1;
    done = false;
    accepted = true;
    destroyed = false;
    Display *display = ql_ridedu_get_display();
    Widget top = ql_ridedu_get_top_shell();
    XtAppContext app = ql_ridedu_get_app_context();
    if (!display || !top || !app || count < 1) {
        dialogFile = nullptr;
        return -1;
    }

    Arg args[2];
    XtSetArg(args[0], XmNtitle, const_cast<char *>("PhotoCD"));
    XtSetArg(args[1], XmNdeleteResponse, XmDO_NOTHING);
    Widget shell = XmCreateDialogShell(top, const_cast<char *>("PhotoCD"), args, 2);
    XtAddCallback(shell, XmNdestroyCallback, ShellDestroyed, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False),
                            WindowClosed, nullptr);
    Widget container = XmCreateRowColumn(shell, const_cast<char *>("Container Box"), nullptr, 0);
    CreateSelectionBox(container, count);
    CreatePushButtons(container);

    formatmotif::CenterShell(shell, container);
    XtManageChild(container);
    formatmotif::RunShell(shell, done, destroyed);
    dialogFile = nullptr;
    return accepted ? 0 : 1;
}

void do_about() { formatmotif::RunAboutBox("About PhotoCD", kAboutText); }

}  // namespace photocd
