// MotifProbe's shell: Motif widgets at fixed places on a bulletin board
// (so that a test can click them by position too), a background of a known
// colour, and the module's own Xt loop on the host's application context.
#include <Xm/BulletinB.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdlib>

#include "MotifProbeShell.h"
#include "ridedu/x11/X11Natives.h"

namespace motifprobe {

namespace {

// running keeps RunShell's event loop going; a callback that moves it to ok or cancelled ends the
// loop.
enum class State { running, ok, cancelled };

// Shared by every callback through its client data: choices is the caller's Choices, written as
// the person acts, stubborn mirrors the Ignore close toggle, and amount and bright are the widgets
// that OnOk reads only when OK is pressed.
struct Shell {
    Choices *choices = nullptr;
    State state = State::running;
    bool stubborn = false;
    Widget amount = nullptr, bright = nullptr;
};

void OnOk(Widget, XtPointer data, XtPointer)
{
    Shell *s = static_cast<Shell *>(data);
    char *text = XmTextFieldGetString(s->amount);
    // atoi gives 0 for text that is not a number, and a null string also gives 0; the value is not
    // clamped here, because ColourOf clamps it to 0..255 later.
    s->choices->amount = text ? std::atoi(text) : 0;
    XtFree(text);
    // The bright toggle has no callback of its own, so its state counts only as it stands at the
    // moment OK is pressed.
    s->choices->bright = XmToggleButtonGetState(s->bright);
    s->state = State::ok;
}

void OnCancel(Widget, XtPointer data, XtPointer) { static_cast<Shell *>(data)->state = State::cancelled; }

// While stubborn is set, a close from the window manager is swallowed and the loop keeps running.
void OnClose(Widget, XtPointer data, XtPointer)
{
    Shell *s = static_cast<Shell *>(data);
    if (!s->stubborn) s->state = State::cancelled;
}

// Each activation adds one, so the number of clicks, not just whether there was one, reaches the
// blue channel.
void OnMore(Widget, XtPointer data, XtPointer) { ++static_cast<Shell *>(data)->choices->more; }

void OnStubborn(Widget w, XtPointer data, XtPointer) { static_cast<Shell *>(data)->stubborn = XmToggleButtonGetState(w); }

void OnChannel(Widget, XtPointer data, XtPointer call)
{
    // item_position counts from 1, so Red gives 1 and Blue 3; if nothing is ever selected, channel
    // keeps its default of 0.
    static_cast<Shell *>(data)->choices->channel = static_cast<XmListCallbackStruct *>(call)->item_position;
}

// Client data for one option-menu entry: the shared Shell and that entry's mode index, 0 to 2.
struct ModeChoice {
    Shell *shell;
    int mode;
};
void OnMode(Widget, XtPointer data, XtPointer)
{
    ModeChoice *c = static_cast<ModeChoice *>(data);
    c->shell->choices->mode = c->mode;
}

// Places a child at x, y with a fixed size.
void Place(Widget w, int x, int y, int width, int height)
{
    // With recomputeSize False, a label widget does not resize itself to fit its text, so each
    // child keeps exactly the size given here.
    XtVaSetValues(w, XmNx, x, XmNy, y, XmNwidth, width, XmNheight, height, XmNrecomputeSize, False, nullptr);
}

}  // namespace

Outcome RunShell(Choices &choices)
{
    XtAppContext app = ql_ridedu_get_app_context();
    Widget top = ql_ridedu_get_top_shell();
    // Without the host's application context or top shell there is no display to put the shell on.
    if (!app || !top) return Outcome::noDisplay;
    Display *d = XtDisplay(top);
    Shell s;
    s.choices = &choices;

    // XmDO_NOTHING leaves a close from the window manager to OnClose rather than letting Motif
    // destroy the shell.
    Widget shell = XtVaCreatePopupShell("MotifProbe", topLevelShellWidgetClass, top, XmNtitle, "MotifProbe",
                                        XmNdeleteResponse, XmDO_NOTHING, XmNwidth, 320, XmNheight, 240, nullptr);
    XColor blue{};
    blue.red = 0x3333;
    blue.green = 0x6666;
    blue.blue = 0x9999;
    // Asks the default colormap for a cell close to this colour; the pixel value it fills in
    // becomes the board's background.
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &blue);
    Widget board = XtVaCreateManagedWidget("board", xmBulletinBoardWidgetClass, shell, XmNmarginWidth, 0,
                                           XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE, XmNbackground,
                                           blue.pixel, XmNwidth, 320, XmNheight, 240, nullptr);

    s.amount = XtVaCreateManagedWidget("amount", xmTextFieldWidgetClass, board, XmNvalue, "10", nullptr);
    Place(s.amount, 10, 10, 100, 32);

    // XmCreateList makes the list unmanaged, so the items and resources are set before
    // XtManageChild shows it.
    Widget list = XmCreateList(board, const_cast<char *>("channel"), nullptr, 0);
    const char *names[] = {"Red", "Green", "Blue"};
    for (const char *n : names) {
        XmString item = XmStringCreateLocalized(const_cast<char *>(n));
        XmListAddItem(list, item, 0);
        XmStringFree(item);
    }
    XtVaSetValues(list, XmNvisibleItemCount, 3, XmNselectionPolicy, XmBROWSE_SELECT, nullptr);
    XtAddCallback(list, XmNbrowseSelectionCallback, OnChannel, &s);
    XtManageChild(list);
    Place(list, 120, 10, 90, 80);

    Widget pulldown = XmCreatePulldownMenu(board, const_cast<char *>("modes"), nullptr, 0);
    static const char *const kModes[][2] = {{"plain", "Plain"}, {"striped", "Striped"}, {"solid", "Solid fill"}};
    // Lives on RunShell's stack; OnMode fires only inside the event loop below, while these
    // entries still exist.
    ModeChoice modeChoices[3];
    for (int i = 0; i < 3; ++i) {
        XmString label = XmStringCreateLocalized(const_cast<char *>(kModes[i][1]));
        Widget b = XtVaCreateManagedWidget(kModes[i][0], xmPushButtonWidgetClass, pulldown, XmNlabelString, label,
                                           nullptr);
        XmStringFree(label);
        modeChoices[i] = {&s, i};
        XtAddCallback(b, XmNactivateCallback, OnMode, &modeChoices[i]);
    }
    Arg args[1];
    XtSetArg(args[0], XmNsubMenuId, pulldown);
    Widget mode = XmCreateOptionMenu(board, const_cast<char *>("mode"), args, 1);
    XtManageChild(mode);
    // The option menu sizes itself; only its position is set.
    XtVaSetValues(mode, XmNx, 10, XmNy, 100, nullptr);

    auto toggle = [&](const char *name, const char *text, int y) {
        XmString label = XmStringCreateLocalized(const_cast<char *>(text));
        Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, board, XmNlabelString, label, nullptr);
        XmStringFree(label);
        Place(t, 220, y, 90, 28);
        return t;
    };
    s.bright = toggle("bright", "Bright", 10);
    // Only this toggle gets a callback, so the stubborn flag follows it at once, even between OK
    // presses.
    Widget stubborn = toggle("stubborn", "Ignore close", 40);
    XtAddCallback(stubborn, XmNvalueChangedCallback, OnStubborn, &s);

    auto button = [&](WidgetClass cls, const char *name, const char *text, int x, int y, XtCallbackProc proc) {
        XmString label = XmStringCreateLocalized(const_cast<char *>(text));
        Widget b = XtVaCreateManagedWidget(name, cls, board, XmNlabelString, label, nullptr);
        XmStringFree(label);
        Place(b, x, y, 80, 30);
        XtAddCallback(b, XmNactivateCallback, proc, &s);
        return b;
    };
    // A gadget whose label starts with blanks: found by "More".
    button(xmPushButtonGadgetClass, "more", "  More", 220, 80, OnMore);
    button(xmPushButtonWidgetClass, "ok", "OK", 20, 190, OnOk);
    button(xmPushButtonWidgetClass, "cancel", "Cancel", 120, 190, OnCancel);

    // Routes the window manager's close request to OnClose, which decides whether it cancels.
    XmAddWMProtocolCallback(shell, XmInternAtom(d, const_cast<char *>("WM_DELETE_WINDOW"), False), OnClose, &s);
    XtPopup(shell, XtGrabNone);

    // Each event from the host's application context goes to ql_ridedu_dispatch_event; the loop
    // ends only once a callback has moved state away from running.
    while (s.state == State::running) {
        XEvent ev;
        XtAppNextEvent(app, &ev);
        ql_ridedu_dispatch_event(&ev);
    }
    XtPopdown(shell);
    // Destroying the shell also destroys every widget on the board, so no callback can reach the
    // stack-held Shell or modeChoices after this function returns.
    XtDestroyWidget(shell);
    // Sends the pending unmap and destroy requests to the server before control goes back to the
    // host.
    XFlush(d);
    // noDisplay is returned only earlier on, so at this point the outcome is ok or cancelled.
    return s.state == State::ok ? Outcome::ok : Outcome::cancelled;
}

}  // namespace motifprobe
