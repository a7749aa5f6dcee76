// fileErrorDialog: a settings file could not be read or written.
#include <Xm/MessageB.h>

#include "CalGuts.h"

namespace {

// Both OK and Cancel are wired to this one callback, so either button just hides the box.
void Dismiss(Widget box, XtPointer, XtPointer) { HideDialog(box); }

}  // namespace

void CreateFileErrorDialog(Widget parent)
{
    // One message covers both reading and writing, since this single dialog serves loads and saves
    // alike.
    Widget box = CreateMessageDialog(parent, "fileErrorDialog", "fileErrorMsgBox", XmDIALOG_ERROR,
                                     "File Access Problem",
                                     "There has been a problem accessing the file.\n"
                                     "You may not have correct permissions to access\n"
                                     "the file, or if you are reading the file,\n"
                                     "it may have illegal contents.",
                                     true);
    XtAddCallback(box, XmNokCallback, Dismiss, nullptr);
    XtAddCallback(box, XmNcancelCallback, Dismiss, nullptr);
    // The shell is stored as fileErrorDialog and the box itself as fileErrorMsgBox.
    calWidgets.fileErrorDialog = XtParent(box);
    calWidgets.fileErrorMsgBox = box;
}
