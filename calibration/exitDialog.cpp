// exitDialog: asks before the program ends.
#include <Xm/MessageB.h>

#include <cstdlib>

#include "CalGuts.h"

namespace {

// OK ends the process with status 0 straight from the callback.
void ExitOK(Widget, XtPointer, XtPointer) { exit(0); }
void ExitCancel(Widget box, XtPointer, XtPointer) { HideDialog(box); }

}  // namespace

void CreateExitDialog(Widget parent)
{
    Widget box = CreateMessageDialog(parent, "exitDialog", "exitMessageBox", XmDIALOG_QUESTION, "Monitor Calibration",
                                     "Exit Calibration App?", true);
    // Help is unmanaged; OK and Cancel stay, wired below to ExitOK and ExitCancel.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, ExitOK, nullptr);
    XtAddCallback(box, XmNcancelCallback, ExitCancel, nullptr);
    // ExitButtonCB shows exitMessageBox; the shell is kept alongside it.
    calWidgets.exitDialog = XtParent(box);
    calWidgets.exitMessageBox = box;
}
