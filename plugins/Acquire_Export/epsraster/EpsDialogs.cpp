// epsraster's Motif dialogs: the file selection box, the rasterisation
// preferences, the warning box and the about box. Each runs its own loop
// of XtAppNextEvent and the host's dispatcher until it is answered.
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "EpsRender.h"
#include "ridedu/x11/X11Natives.h"

namespace epsr {

namespace {

// Creates a new compound string from s; each caller here frees it with XmStringFree once the
// widget or resource has been set.
XmString Str(const std::string &s) { return XmStringCreateLocalized(const_cast<char *>(s.c_str())); }

// Converts a compound string to its text segments. A null string or a null result from
// XmStringUnparse gives an empty string, and the unparsed buffer is released with XtFree after
// copying.
std::string Text(XmString s)
{
    if (!s) return "";
    char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

bool IsDirectory(const std::string &p)
{
    struct stat st {};
    // An empty path is rejected before stat, so an empty saved line never counts as a directory.
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string &p)
{
    struct stat st {};
    // Only plain files pass; directories, missing paths and other file types fail, which is how
    // the file box refuses a selection.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Home()
{
    const char *h = std::getenv("HOME");
    // Falls back to the root directory when HOME is unset or empty, so the saved-directory path
    // always has a directory in front of it.
    return h && *h ? h : "/";
}

// A top-level shell whose close (as a window manager sends it) calls `onClose`.
Widget MakeShell(const char *name, const char *title, XtCallbackProc onClose, XtPointer data)
{
    // The shell is a popup child of the host's top shell. XmDO_NOTHING stops Motif from acting on
    // a window-manager close itself, so closing goes only through onClose and later CloseShell.
    Widget top = ql_ridedu_get_top_shell();
    Widget shell = XtVaCreatePopupShell(name, topLevelShellWidgetClass, top, XmNtitle, title, XmNdeleteResponse,
                                        XmDO_NOTHING, nullptr);
    Display *d = XtDisplay(top);
    XmAddWMProtocolCallback(shell, XmInternAtom(d, const_cast<char *>("WM_DELETE_WINDOW"), False), onClose, data);
    return shell;
}

// Runs the loop until *done.
void RunUntil(const bool &done)
{
    // done is a flag that some callback sets. It is re-read after each event is dispatched, so the
    // loop returns only after a handler set it, blocking in XtAppNextEvent in between. Events go
    // through the host's dispatcher rather than XtDispatchEvent.
    XtAppContext app = ql_ridedu_get_app_context();
    while (!done) {
        XEvent ev;
        XtAppNextEvent(app, &ev);
        ql_ridedu_dispatch_event(&ev);
    }
}

void CloseShell(Widget shell)
{
    XtPopdown(shell);
    // The display is read before the shell is destroyed, so the flush afterwards needs nothing
    // from the widget.
    Display *d = XtDisplay(shell);
    XtDestroyWidget(shell);
    XFlush(d);
}

// ---- Message boxes ----

void SetFlag(Widget, XtPointer data, XtPointer) { *static_cast<bool *>(data) = true; }

void MessageBox(const char *shellName, const std::string &title, const std::string &text)
{
    // Both the OK button and a window-manager close set this local flag, so either one ends the
    // wait. The flag can live on this frame because the callbacks run only inside RunUntil, and
    // the shell is closed before returning.
    bool done = false;
    Widget shell = MakeShell(shellName, title.c_str(), SetFlag, &done);
    XmString msg = Str(text);
    Arg args[1];
    XtSetArg(args[0], XmNmessageString, msg);
    Widget box = XmCreateMessageBox(shell, const_cast<char *>("MsgBox"), args, 1);
    XmStringFree(msg);
    // Cancel and Help are unmanaged, leaving OK as the only button.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, SetFlag, &done);
    XtManageChild(box);
    XtPopup(shell, XtGrabNone);
    RunUntil(done);
    CloseShell(shell);
}

// ---- The file selection box ----

struct FileBox {
    // done ends the loop. ok and path are set only when a regular file was chosen. fsb is kept so
    // the cancel callback can read the box's directory.
    bool done = false, ok = false;
    std::string path;
    Widget fsb = nullptr;
};

std::string CurrentDirectory(Widget fsb)
{
    XmString dir = nullptr;
    // A null value converts to an empty string. The value fetched is freed here after conversion.
    XtVaGetValues(fsb, XmNdirectory, &dir, nullptr);
    std::string s = Text(dir);
    if (dir) XmStringFree(dir);
    return s;
}

void RememberDirectory(Widget fsb)
{
    const std::string dir = CurrentDirectory(fsb);
    // Truncates ~/.epsraster and writes the directory with no newline, which InitialDirectory
    // reads back with getline. If the open fails, nothing is written and no error is reported.
    std::ofstream out(Home() + "/.epsraster", std::ios::binary | std::ios::trunc);
    out << dir;
}

void FileOk(Widget w, XtPointer data, XtPointer call)
{
    FileBox *b = static_cast<FileBox *>(data);
    // The directory is saved even when the selection is then refused. w is the file box itself,
    // since this callback is added to it.
    RememberDirectory(w);
    const auto *cb = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    const std::string path = Text(cb ? cb->value : nullptr);
    // A path that is not a regular file only gets a warning on stderr. done stays false, so the
    // box stays up for another choice.
    if (!IsRegular(path)) {
        std::fputs("Warning: unable to open selected file.\n", stderr);
        return;
    }
    b->path = path;
    b->ok = true;
    b->done = true;
}

void FileCancel(Widget, XtPointer data, XtPointer)
{
    FileBox *b = static_cast<FileBox *>(data);
    // Cancel also saves the directory, then ends the loop with ok false. A window-manager close
    // sets only done and skips this save.
    RememberDirectory(b->fsb);
    b->done = true;
}

std::string InitialDirectory()
{
    std::ifstream in(Home() + "/.epsraster");
    std::string line;
    // The saved directory is used only if it still exists. Otherwise it tries HOME, a slash, USER
    // and ".MacFiles" (for example /home/a/b.MacFiles), and otherwise returns empty, which leaves
    // the file box at its own default.
    if (in && std::getline(in, line) && IsDirectory(line)) return line;
    const char *user = std::getenv("USER");
    const std::string mac = Home() + "/" + (user ? user : "") + ".MacFiles";
    return IsDirectory(mac) ? mac : "";
}

// ---- The preferences ----

struct Prefs {
    // widthPts, heightPts and resolution hold stored values, while the fields show them divided by
    // the chosen unit's factor. srcW and srcH are the source size, used for proportions and
    // scales. updating marks a field write made by the code.
    RasterSettings *settings = nullptr;
    bool done = false, ok = false, updating = false;
    double srcW = 0, srcH = 0;
    double widthPts = 0, heightPts = 0, resolution = 75;
    int widthUnit = 0, heightUnit = 0, resUnit = 0;
    int depth = 24;
    Widget width = nullptr, height = nullptr, res = nullptr, constrain = nullptr, size = nullptr;
};

// Callback data for one menu button. The arrays live in GetRasterPrefs, whose frame outlives the
// dialog's loop.
struct MenuChoice {
    Prefs *prefs;
    int menu;  // 0 resolution, 1 width, 2 height, 3 mode
    int index;
};

void Show(Prefs &p, Widget field, double value)
{
    // While updating is raised, the change callbacks return at once. This keeps the one-decimal
    // text from being parsed back into the stored value and, with constrain on, from starting
    // another round of updates.
    p.updating = true;
    XmTextFieldSetString(field, const_cast<char *>(OneDecimal(value).c_str()));
    p.updating = false;
}

// Each factor converts between the two forms: stored = shown × factor and shown = stored / factor.
// The width and height factors also take the source side.
double ResFactor(const Prefs &p) { return kResolutionUnits[p.resUnit].factor; }
double WidthFactor(const Prefs &p) { return SizeFactor(p.widthUnit, p.srcW); }
double HeightFactor(const Prefs &p) { return SizeFactor(p.heightUnit, p.srcH); }

void ShowSize(Prefs &p)
{
    // The pixel line is recomputed from the stored sizes and resolution after every change.
    const int64_t w = PixelsFor(p.widthPts, p.resolution), h = PixelsFor(p.heightPts, p.resolution);
    XmString s = Str(SizeLine(w, h));
    XtVaSetValues(p.size, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

double FieldValue(Widget w)
{
    char *t = XmTextFieldGetString(w);
    double v = 0;
    // Text that ParseField rejects counts as 0.
    if (!ParseField(t ? t : "", v)) v = 0;
    XtFree(t);
    return v;
}

// Digits and at most one '.'.
void VerifyTyping(Widget w, XtPointer, XtPointer call)
{
    auto *cb = static_cast<XmTextVerifyCallbackStruct *>(call);
    // An edit with no text block passes unchecked.
    if (!cb || !cb->text) return;
    char *t = XmTextFieldGetString(w);
    std::string now = t ? t : "";
    XtFree(t);
    // Positions are clamped to the current length, and the end is never before the start. The
    // result is the current text before the start, then the typed text, then the current text from
    // the end onward. The edit is vetoed if ParseField rejects that result.
    const size_t start = std::min<size_t>(size_t(cb->startPos), now.size());
    const size_t end = std::min<size_t>(std::max<size_t>(size_t(cb->endPos), start), now.size());
    const std::string typed = cb->text->ptr ? std::string(cb->text->ptr, size_t(cb->text->length)) : "";
    const std::string after = now.substr(0, start) + typed + now.substr(end);
    double v;
    if (!ParseField(after, v)) cb->doit = False;
}

// A typed width (or height) in points; with the proportions constrained
// the other side follows.
void SideChanged(Prefs &p, bool width)
{
    // Field-to-value updates are skipped for writes made through Show.
    if (p.updating) return;
    double &mine = width ? p.widthPts : p.heightPts, &other = width ? p.heightPts : p.widthPts;
    const double mineSrc = width ? p.srcW : p.srcH, otherSrc = width ? p.srcH : p.srcW;
    mine = FieldValue(width ? p.width : p.height) * (width ? WidthFactor(p) : HeightFactor(p));
    // With constrain on, the other side follows the source ratio. For example, with a 200×100
    // source and a width stored as 300, the height becomes 300 × 100 / 200 = 150. A zero source
    // side skips this step rather than dividing by zero.
    if (XmToggleButtonGetState(p.constrain) && mineSrc > 0) {
        other = mine * otherSrc / mineSrc;
        Show(p, width ? p.height : p.width, other / (width ? HeightFactor(p) : WidthFactor(p)));
    }
    ShowSize(p);
}
void WidthChanged(Widget, XtPointer data, XtPointer) { SideChanged(*static_cast<Prefs *>(data), true); }
void HeightChanged(Widget, XtPointer data, XtPointer) { SideChanged(*static_cast<Prefs *>(data), false); }

void ResolutionChanged(Widget, XtPointer data, XtPointer)
{
    Prefs &p = *static_cast<Prefs *>(data);
    if (p.updating) return;
    p.resolution = FieldValue(p.res) * ResFactor(p);
    ShowSize(p);
}

void ConstrainChanged(Widget w, XtPointer data, XtPointer)
{
    Prefs &p = *static_cast<Prefs *>(data);
    // Turning constrain on resets both sides to the source size. Turning it off changes nothing.
    if (!XmToggleButtonGetState(w)) return;
    p.widthPts = p.srcW;
    p.heightPts = p.srcH;
    Show(p, p.width, p.widthPts / WidthFactor(p));
    Show(p, p.height, p.heightPts / HeightFactor(p));
    ShowSize(p);
}

void MenuChosen(Widget, XtPointer data, XtPointer)
{
    const MenuChoice &c = *static_cast<MenuChoice *>(data);
    Prefs &p = *c.prefs;
    // A unit change keeps the stored value and only redisplays it in the new unit. The mode menu
    // gives depth 24 for its first entry and 8 for the other.
    switch (c.menu) {
    case 0:
        p.resUnit = c.index;
        Show(p, p.res, p.resolution / ResFactor(p));
        break;
    case 1:
        p.widthUnit = c.index;
        Show(p, p.width, p.widthPts / WidthFactor(p));
        break;
    case 2:
        p.heightUnit = c.index;
        Show(p, p.height, p.heightPts / HeightFactor(p));
        break;
    default:
        p.depth = c.index == 0 ? 24 : 8;
        break;
    }
    ShowSize(p);
}

void PrefsOk(Widget, XtPointer data, XtPointer)
{
    Prefs &p = *static_cast<Prefs *>(data);
    double res = p.resolution, largest = 0;
    // CheckResolution may replace res and report the largest value. If the resolution is out of
    // range, the replacement is shown and the dialog stays open, so a second OK accepts it. If the
    // size is zero, nothing changes.
    switch (CheckResolution(p.widthPts, p.heightPts, res, largest)) {
    case ResolutionCheck::zeroSize:
        ShowWarning("Width and height must be greater than zero.");
        return;
    case ResolutionCheck::outOfRange:
        p.resolution = res;
        Show(p, p.res, res / ResFactor(p));
        ShowSize(p);
        ShowWarning(ResolutionMessage(largest));
        return;
    case ResolutionCheck::ok:
        break;
    }
    // Settings are written only here. The scales are relative to the source: for example, a
    // 144-wide result from a 72-wide source gives hScale 2.
    RasterSettings &s = *p.settings;
    s.resolution = float(p.resolution);
    s.hScale = float(p.widthPts / p.srcW);
    s.vScale = float(p.heightPts / p.srcH);
    s.depth = p.depth;
    p.ok = true;
    p.done = true;
}

void PrefsCancel(Widget, XtPointer data, XtPointer)
{
    // Also used as the window-manager close handler. The settings stay untouched and ok stays
    // false.
    Prefs &p = *static_cast<Prefs *>(data);
    p.done = true;
}

Widget Label(Widget form, const char *name, const std::string &text, int x, int y, int width = 110)
{
    XmString s = Str(text);
    // Every widget is attached to the form's top-left corner at fixed pixel offsets, so the layout
    // is by absolute position.
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, s, XmNalignment,
                                       XmALIGNMENT_BEGINNING, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x,
                                       XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, y, XmNwidth, width, nullptr);
    XmStringFree(s);
    return w;
}

Widget Field(Widget form, const char *name, int x, int y, Prefs &p, XtCallbackProc changed)
{
    Widget w = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XmNcolumns, 10, XmNleftAttachment,
                                       XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment, XmATTACH_FORM,
                                       XmNtopOffset, y, nullptr);
    XtAddCallback(w, XmNmodifyVerifyCallback, VerifyTyping, &p);
    XtAddCallback(w, XmNvalueChangedCallback, changed, &p);
    return w;
}

Widget Menu(Widget form, const char *name, const char *const *items, int count, int x, int y, int menu,
            MenuChoice *choices, Prefs &p)
{
    // The temporary name string lasts until the end of this full expression, so it covers the
    // call.
    Widget pulldown = XmCreatePulldownMenu(form, const_cast<char *>((std::string(name) + "Pulldown").c_str()),
                                           nullptr, 0);
    for (int i = 0; i < count; ++i) {
        XmString label = Str(items[i]);
        Widget b = XtVaCreateManagedWidget(items[i], xmPushButtonWidgetClass, pulldown, XmNlabelString, label,
                                           nullptr);
        XmStringFree(label);
        // choices must hold count entries and outlive the buttons, since each button keeps a
        // pointer to its own entry.
        choices[i] = MenuChoice{&p, menu, i};
        XtAddCallback(b, XmNactivateCallback, MenuChosen, &choices[i]);
    }
    Arg args[5];
    int n = 0;
    XtSetArg(args[n], XmNsubMenuId, pulldown), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNleftOffset, x), ++n;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNtopOffset, y), ++n;
    Widget m = XmCreateOptionMenu(form, const_cast<char *>(name), args, Cardinal(n));
    XtManageChild(m);
    return m;
}

}  // namespace

void ShowWarning(const std::string &text)
{
    // The warning always goes to stderr, with a newline added only if the text lacks one. The box
    // is shown only when the host has a top shell.
    std::fprintf(stderr, "epsraster: %s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
    if (!ql_ridedu_get_top_shell()) return;
    MessageBox("Lumograph Warning", "Lumograph Warning", text);
}

void ShowAbout()
{
    // With no top shell, the version goes to stdout instead.
    if (!ql_ridedu_get_top_shell()) {
        std::puts("epsraster 1.0");
        return;
    }
    MessageBox("About epsraster", "About epsraster", "epsraster 1.0\nEPS files rendered through Display PostScript");
}

bool GetFileName(std::string &path)
{
    // Blocks until OK on a regular file, Cancel, or a window close. path is changed only when true
    // is returned.
    if (!ql_ridedu_get_top_shell()) return false;
    FileBox b;
    Widget shell = MakeShell("File Selection", "File Selection", SetFlag, &b.done);
    Arg args[1];
    XmString pattern = Str("*");
    XtSetArg(args[0], XmNpattern, pattern);
    b.fsb = XmCreateFileSelectionBox(shell, const_cast<char *>("FileBox"), args, 1);
    XmStringFree(pattern);
    const std::string dir = InitialDirectory();
    if (!dir.empty()) {
        XmString d = Str(dir);
        XtVaSetValues(b.fsb, XmNdirectory, d, nullptr);
        XmStringFree(d);
    }
    XtUnmanageChild(XmFileSelectionBoxGetChild(b.fsb, XmDIALOG_HELP_BUTTON));
    XtAddCallback(b.fsb, XmNokCallback, FileOk, &b);
    XtAddCallback(b.fsb, XmNcancelCallback, FileCancel, &b);
    XtManageChild(b.fsb);
    XtPopup(shell, XtGrabNone);
    RunUntil(b.done);
    CloseShell(shell);
    if (!b.ok) return false;
    path = b.path;
    return true;
}

bool GetRasterPrefs(RasterSettings &settings, const std::string &baseName)
{
    // Starts from the source size at resolution 75. settings change only through PrefsOk, so the
    // return value is whether OK was accepted.
    if (!ql_ridedu_get_top_shell()) return false;
    Prefs p;
    p.settings = &settings;
    p.srcW = p.widthPts = settings.sourceWidth;
    p.srcH = p.heightPts = settings.sourceHeight;
    p.resolution = 75;
    Widget shell = MakeShell("Rasterization Preferences", "Rasterization Preferences", PrefsCancel, &p);
    Widget form = XtVaCreateWidget("ResolutionBox", xmFormWidgetClass, shell, XmNwidth, 420, XmNheight, 260,
                                   XmNfractionBase, 100, nullptr);
    Label(form, "File Name:", "File Name:", 10, 10);
    Label(form, "File Name Value", baseName, 120, 10, 290);
    Label(form, "Image Size:", "Image Size:", 10, 40);
    p.size = Label(form, "Image Size Value", "", 120, 40, 200);
    Label(form, "Width:", "Width:", 10, 75);
    Label(form, "Height:", "Height:", 10, 110);
    Label(form, "Resolution:", "Resolution:", 10, 145);
    Label(form, "Mode:", "Mode:", 10, 180);
    p.width = Field(form, "Width Field", 120, 70, p, WidthChanged);
    p.height = Field(form, "Height Field", 120, 105, p, HeightChanged);
    p.res = Field(form, "Resolution Field", 120, 140, p, ResolutionChanged);

    static const char *const kRes[] = {kResolutionUnits[0].name, kResolutionUnits[1].name};
    static const char *const kSize[] = {kSizeUnits[0].name, kSizeUnits[1].name, kSizeUnits[2].name,
                                        kSizeUnits[3].name};
    static const char *const kModes[] = {"RGB Color", "Gray Scale"};
    // These locals stay valid for the buttons because the shell is closed before returning.
    MenuChoice resChoices[2], widthChoices[4], heightChoices[4], modeChoices[2];
    Menu(form, "WidthMenu", kSize, 4, 240, 68, 1, widthChoices, p);
    Menu(form, "HeightMenu", kSize, 4, 240, 103, 2, heightChoices, p);
    Menu(form, "ResMenu", kRes, 2, 240, 138, 0, resChoices, p);
    Menu(form, "ModeMenu", kModes, 2, 120, 175, 3, modeChoices, p);

    XmString label = Str("Constrain Proportions");
    p.constrain = XtVaCreateManagedWidget("Constrain Proportions", xmToggleButtonWidgetClass, form, XmNlabelString,
                                          label, XmNset, True, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
                                          XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 215, nullptr);
    XmStringFree(label);
    XtAddCallback(p.constrain, XmNvalueChangedCallback, ConstrainChanged, &p);

    auto button = [&](const char *name, int x, XtCallbackProc proc) {
        XmString s = Str(name);
        Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, form, XmNlabelString, s, XmNwidth, 80,
                                           XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment,
                                           XmATTACH_FORM, XmNtopOffset, 210, nullptr);
        XmStringFree(s);
        XtAddCallback(b, XmNactivateCallback, proc, &p);
        return b;
    };
    button("OK", 230, PrefsOk);
    button("Cancel", 320, PrefsCancel);

    // The first values are written under updating, so they do not run the change callbacks.
    Show(p, p.width, p.widthPts);
    Show(p, p.height, p.heightPts);
    Show(p, p.res, p.resolution);
    ShowSize(p);
    XtManageChild(form);
    XtPopup(shell, XtGrabNone);
    RunUntil(p.done);
    CloseShell(shell);
    return p.ok;
}

}  // namespace epsr
