// prnsetup PRINTER: lets the user pick the type of a printer from the list
// in $PPDDIR/Filename.MAP and writes $PPDDIR/PRINTER.ppd, one line that
// includes the chosen description file. The file rules are in
// PrinterList.cpp; this file holds the Motif dialog.
#include <Xm/Display.h>
#include <Xm/Protocols.h>
#include <Xm/SelectioB.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PrinterList.h"

namespace {

std::vector<prnsetup::Entry> gList;  // in the list's order
std::string gDirectory;              // $PPDDIR
std::string gPrinter;                // the printer's name
Widget gDialog;

const char kHelp[] =
    "Lets you pick the type of printer PRINTERNAME from the printer descriptions\n"
    "listed in $PPDDIR/Filename.MAP (one a line: file name, a second word, the\n"
    "description) and writes $PPDDIR/PRINTERNAME.ppd, which includes the chosen\n"
    "file:\n"
    "    *Include: \"FILE\"\n"
    "Cancel leaves everything as it was. The dialog opens on $DISPLAY (or\n"
    "-display NAME). Exit status 0 after writing or on Cancel, 1 on any error.\n";

[[noreturn]] void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    exit(1);
}

// Reads the map of $PPDDIR into the dialog's list, ordered by description.
void FillList(Widget dialog)
{
    const char *directory = getenv("PPDDIR");
    if (directory == nullptr || *directory == '\0')
        Fail("You must set your PPDDIR environment variable to the directory\nthat contains your PPD files.\n");
    gDirectory = directory;
    const std::string mapPath = gDirectory + "/" + prnsetup::kMapName;
    FILE *map = fopen(mapPath.c_str(), "r");
    if (map == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            Fail("There was no Filename.MAP file in the %s directory\n", directory);
        Fail("Could not read %s: %s\n", mapPath.c_str(), strerror(errno));
    }
    const bool read = prnsetup::ReadMap(map, gList);
    const int error = errno;
    fclose(map);
    if (!read) Fail("Could not read %s: %s\n", mapPath.c_str(), strerror(error));
    prnsetup::SortList(gList);

    // The selection box keeps copies of the items. Plain text is taken as
    // it is; only text with a tab goes through the parser, which turns
    // tabs into tab components (parsing every item costs a millisecond
    // per thousand items at start).
    std::vector<XmString> items;
    items.reserve(gList.size());
    for (const prnsetup::Entry &entry : gList) {
        char *text = const_cast<char *>(entry.description.c_str());
        items.push_back(strchr(text, '\t') != nullptr ? XmStringCreateLocalized(text)
                                                      : XmStringCreate(text, const_cast<char *>(XmFONTLIST_DEFAULT_TAG)));
    }
    XtVaSetValues(dialog, XmNlistItems, items.data(), XmNlistItemCount, static_cast<int>(items.size()), nullptr);
    for (XmString item : items) XmStringFree(item);
}

// OK (or Return, or a double click in the list): the first entry whose
// description is the chosen one gives the file to include.
void OKCallback(Widget, XtPointer, XtPointer)
{
    Widget list = XmSelectionBoxGetChild(gDialog, XmDIALOG_LIST);
    int *positions = nullptr;
    int count = 0;
    const prnsetup::Entry *entry = nullptr;
    if (XmListGetSelectedPos(list, &positions, &count) && count > 0) {
        const int position = positions[0];  // 1 is the first item
        if (position >= 1 && static_cast<size_t>(position) <= gList.size())
            entry = prnsetup::FindDescription(gList, gList[position - 1].description);
    }
    XtFree(reinterpret_cast<char *>(positions));
    if (entry == nullptr) Fail("Could not find name in printer list\n");

    const std::string path = prnsetup::PpdPath(gDirectory, gPrinter);
    if (!prnsetup::ReplaceFile(path, prnsetup::IncludeLine(entry->file)))
        Fail("Could not create file for writing: %s\n", path.c_str());
    exit(0);
}

// Cancel, or the window closed: nothing is written.
void CancelCallback(Widget, XtPointer, XtPointer) { exit(0); }

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("Usage: %s printername\n%s", argv[0], kHelp);
        return 0;
    }

    XtAppContext app;
    String fallbacks[] = {const_cast<char *>("*background: #ccc"), nullptr};
    Widget toplevel = XtVaAppInitialize(&app, "PrinterConfig", nullptr, 0, &argc, argv, fallbacks, nullptr);

    // The name becomes a file directly inside $PPDDIR: a '/' in it would
    // reach elsewhere.
    if (argc != 2 || !prnsetup::ValidPrinterName(argv[1])) Fail("Usage: %s printername\n", argv[0]);
    gPrinter = argv[1];

    // Nothing is dragged into or out of this dialog: without drag and drop,
    // the list and the text field register no drop sites, which saves a
    // dozen round trips to the server at start.
    XtVaSetValues(XmGetXmDisplay(XtDisplay(toplevel)), XmNdragInitiatorProtocolStyle, XmDRAG_NONE,
                  XmNdragReceiverProtocolStyle, XmDRAG_NONE, nullptr);

    const std::string labelText = "Select type of printer " + gPrinter;
    XmString label = XmStringCreateLocalized(const_cast<char *>(labelText.c_str()));
    XmString title = XmStringCreateLocalized(const_cast<char *>("Printer Setup"));
    Arg args[2];
    XtSetArg(args[0], XmNlistLabelString, label);
    XtSetArg(args[1], XmNdialogTitle, title);
    gDialog = XmCreateSelectionDialog(toplevel, const_cast<char *>("printerSelection"), args, 2);
    XmStringFree(label);
    XmStringFree(title);

    FillList(gDialog);

    XtUnmanageChild(XmSelectionBoxGetChild(gDialog, XmDIALOG_APPLY_BUTTON));
    XtUnmanageChild(XmSelectionBoxGetChild(gDialog, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmSelectionBoxGetChild(gDialog, XmDIALOG_SELECTION_LABEL));
    XtUnmanageChild(XmSelectionBoxGetChild(gDialog, XmDIALOG_TEXT));
    XtAddCallback(gDialog, XmNokCallback, OKCallback, nullptr);
    XtAddCallback(gDialog, XmNcancelCallback, CancelCallback, nullptr);

    // A window manager's close is a Cancel; without this the dialog would
    // only be unmapped and the program would wait on, unseen.
    Widget shell = XtParent(gDialog);
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False),
                            CancelCallback, nullptr);

    XtManageChild(gDialog);
    XtAppMainLoop(app);
    return 0;
}
