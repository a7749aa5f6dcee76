// aboutShell: what the program is.
#include <Xm/MessageB.h>

#include "CalGuts.h"

namespace {

// Registered on OK below: hands the message box itself to HideDialog, so the same box can be shown
// again from the Info menu.
void AboutOK(Widget box, XtPointer, XtPointer) { HideDialog(box); }

}  // namespace

void CreateAboutShell(Widget parent)
{
    Widget box = CreateMessageDialog(parent, "aboutDialog", "aboutMsgBox", XmDIALOG_INFORMATION, "About Calibration",
                                     "Zelto Lumograph Monitor Calibration\n"
                                     "Sets the gamma, black and white points and colour balance of this display.",
                                     false);
    // Only the OK button stays visible: cancel and help are unmanaged, not destroyed.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, AboutOK, nullptr);
    // The dialog field keeps the box's parent shell and the msgBox field the box; AboutCB in the
    // main window passes aboutMsgBox to ShowDialog.
    calWidgets.aboutDialog = XtParent(box);
    calWidgets.aboutMsgBox = box;
}
