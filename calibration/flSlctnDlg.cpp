// flSlctnDlg: the file selection through which settings files are opened
// and saved.
#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <cstring>

#include "CalGuts.h"

namespace {

// OK: the chosen name becomes the current file before it is touched,
// whether or not the load or save then succeeds.
void FileOK(Widget box, XtPointer, XtPointer call)
{
    HideDialog(box);
    char *name = nullptr;
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    if (cbs != nullptr && cbs->value != nullptr)
        name = static_cast<char *>(XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                   XmOUTPUT_ALL));
    else
        name = XmTextGetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT));
    free(curFileName);
    curFileName = strdup(name != nullptr ? name : "");
    XtFree(name);
    LoadOrSaveFile(curFileName, saving);
}

void FileCancel(Widget box, XtPointer, XtPointer) { HideDialog(box); }

}  // namespace

void CreateFileSelectionDialog(Widget parent)
{
    Widget shell = XmCreateDialogShell(parent, const_cast<char *>("fileSelectionDialog"), nullptr, 0);
    XmString title = XmStringCreateLocalized(const_cast<char *>("Calibration Settings"));
    Widget box = XtVaCreateWidget("fileSelectionBox", xmFileSelectionBoxWidgetClass, shell, XmNdialogTitle, title,
                                  XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    XmStringFree(title);
    XtUnmanageChild(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, FileOK, nullptr);
    XtAddCallback(box, XmNcancelCallback, FileCancel, nullptr);
    calWidgets.fileSelectionDialog = shell;
    calWidgets.fileSelectionBox = box;
}
