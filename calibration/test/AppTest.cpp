// The calibration window in process, on a private server per test (ctest
// runs each test on its own; the toolkit is set up once a process): the
// file menu's paths, a failed load, Reset, the adjust type, redraws on a
// TrueColor screen, colormap cells on a PseudoColor one, -privMap True.
#include <gtest/gtest.h>
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CalGuts.h"
#include "testsupport/TempDir.h"
#include "testsupport/XtDrive.h"

namespace {

using Clock = std::chrono::steady_clock;

struct App {
    std::unique_ptr<xtdrive::Xvfb> xvfb;
    testsupport::TempDir home;
    XtAppContext app = nullptr;
    Display *display = nullptr;
    std::string skip;

    // Builds one application per process: the static flag refuses a second App, and each skip
    // reason is kept in skip for START to report instead of failing. DISPLAY points at the new
    // Xvfb and HOME at a fresh temporary folder, so the settings files the test reads and writes
    // land there.
    explicit App(int depth, std::vector<std::string> args = {})
    {
        // Stays set for the life of the process, so only the first App in a process gets a server
        // and a window.
        static bool started = false;
        if (!xtdrive::Installed("Xvfb")) {
            skip = "Xvfb is not installed";
            return;
        }
        if (started) {
            skip = "one window a process: run each test on its own (ctest does)";
            return;
        }
        started = true;
        xvfb = std::make_unique<xtdrive::Xvfb>(depth);
        if (xvfb->Name().empty()) {
            skip = xvfb->Error();
            return;
        }
        setenv("DISPLAY", xvfb->Name().c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        // keep and argv are static so the argument strings and the pointer array handed to
        // CalAppStart stay alive after the constructor returns; keep is filled completely before
        // argv takes pointers into its strings.
        static std::vector<std::string> keep;
        keep = {"calibrate"};
        keep.insert(keep.end(), args.begin(), args.end());
        static std::vector<char *> argv;
        for (std::string &a : keep) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(keep.size());
        // argc counts the program name plus the extra arguments, for example 3 for {"-privMap",
        // "True"}; the trailing null in argv is not counted.
        CalAppStart(&argc, argv.data(), &app);
        display = XtDisplay(calWidgets.mainWindowShell);
        // Runs the event loop until it has been quiet for 50 ms, so the window is mapped and drawn
        // before any check.
        Pump();
    }
    void Pump(int quietMs = 50) { xtdrive::PumpUntilIdle(app, quietMs); }
};

// Skips the test with the stored reason when the App could not start, and otherwise stops it if no
// display was opened.
#define START(app)                                   \
    if (!(app).skip.empty()) GTEST_SKIP() << (app).skip; \
    ASSERT_NE((app).display, nullptr)

// The leading "*" makes XtNameToWidget match the name at any depth below the main window. The
// EXPECT reports a missing name without ending the test, and the caller gets null.
Widget Menu(const char *name)
{
    Widget w = XtNameToWidget(calWidgets.mainWindow, (std::string("*") + name).c_str());
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs the button's activate callbacks directly with a zeroed struct whose only field set is the
// reason, as a click would, with no event attached.
void Activate(Widget w)
{
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, XmNactivateCallback, &cbs);
}

// OK in the file selection with the name typed in.
void ChooseFile(const std::string &path)
{
    // Asserts first, so a dialog that never appeared ends the test instead of firing OK on a
    // hidden box.
    ASSERT_TRUE(XtIsManaged(calWidgets.fileSelectionBox)) << "the file selection is not shown";
    XmFileSelectionBoxCallbackStruct cbs{};
    cbs.reason = XmCR_OK;
    // The typed name is passed as the callback's value; the compound string is freed once the
    // callbacks have run.
    cbs.value = XmStringCreateLocalized(const_cast<char *>(path.c_str()));
    XtCallCallbacks(calWidgets.fileSelectionBox, XmNokCallback, &cbs);
    XmStringFree(cbs.value);
}

// A person moving a scale to a value.
void Slide(Widget scale, int value)
{
    // The scale's own value is set before the callback, so code that reads the widget back during
    // the callback sees the new position.
    XmScaleSetValue(scale, value);
    XmScaleCallbackStruct cbs{};
    cbs.reason = XmCR_VALUE_CHANGED;
    cbs.value = value;
    XtCallCallbacks(scale, XmNvalueChangedCallback, &cbs);
}

int ScaleValue(Widget scale)
{
    int v = 0;
    XmScaleGetValue(scale, &v);
    return v;
}

// The text of a compound string, its separators as newlines.
std::string Unparse(XmString s)
{
    // The mapping turns each separator segment into the text "\n" on output, so a multi-line label
    // such as the file error message compares as one string with newlines.
    Arg args[3];
    XtSetArg(args[0], XmNincludeStatus, XmINSERT);
    XtSetArg(args[1], XmNsubstitute, XmStringSeparatorCreate());
    XtSetArg(args[2], XmNpattern, const_cast<char *>("\n"));
    XmParseMapping newline = XmParseMappingCreate(args, 3);
    char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, &newline, 1,
                                                  XmOUTPUT_ALL));
    XmParseMappingFree(newline);
    // A null result becomes an empty string before XtFree.
    std::string text = t ? t : "";
    XtFree(t);
    return text;
}

std::string LabelText(Widget w)
{
    XmString s = nullptr;
    // Motif returns a copy of the label string here, which is why it is freed after unparsing.
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    std::string text = Unparse(s);
    XmStringFree(s);
    return text;
}

Adjustments ReadFile(const std::string &path)
{
    // The EXPECT marks a failed read but the record is still returned, zeroed where nothing was
    // read.
    Adjustments a{};
    EXPECT_TRUE(TryFile(path.c_str(), false, &a)) << path;
    return a;
}

bool Same(const Adjustments &a, const Adjustments &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Encodes which gamma toggles are set as decimal digits of their 1-based positions: only the third
// set gives 3, the first and third give 13, and none gives 0.
int SetToggle()
{
    int set = 0;
    for (int i = 0; i < 4; ++i)
        if (XmToggleButtonGetState(calWidgets.gamma[i])) set = set * 10 + i + 1;
    return set;
}

TEST(CalibrationWindow, FileMenuPaths)
{
    App app(24);
    START(app);
    const std::string dir = app.home.path.string();
    // With the defaults, gamma[2] (the 1.8 toggle) is the only one set, and the adjust type starts
    // at 3, the white point, whose red value shows 255.
    EXPECT_EQ(SetToggle(), 3) << "1.8 from the defaults";
    EXPECT_EQ(curAdjustType, 3);
    EXPECT_EQ(LabelText(calWidgets.valText[0]), "255");

    // Save with no file yet asks for one; the selection starts at the
    // system settings file.
    Activate(Menu("saveButton"));
    EXPECT_TRUE(XtIsManaged(calWidgets.fileSelectionBox));
    // saving records that the file selection was opened for writing; the Open path below expects
    // it cleared.
    EXPECT_TRUE(saving);
    char *text = XmTextGetString(XmFileSelectionBoxGetChild(calWidgets.fileSelectionBox, XmDIALOG_TEXT));
    // DefaultFileName returns memory from malloc, freed with free; the text field holds HOME
    // joined to that name.
    char *name = DefaultFileName(app.display);
    EXPECT_EQ(std::string(text), dir + "/" + name);
    XtFree(text);
    free(name);
    XtCallCallbacks(calWidgets.fileSelectionBox, XmNcancelCallback, nullptr);
    EXPECT_FALSE(XtIsManaged(calWidgets.fileSelectionBox));

    // Save As writes there; Save then writes there again.
    const std::string first = dir + "/first.lgc";
    Activate(Menu("saveAsButton"));
    ChooseFile(first);
    EXPECT_STREQ(curFileName, first.c_str());
    // Save As both writes the file and makes it the current file, so the next Save writes there
    // without asking.
    EXPECT_TRUE(Same(ReadFile(first), adjustmentData));
    Slide(calWidgets.adjust[0], 200);
    EXPECT_EQ(adjustmentData.whitePoint[0], 200);
    EXPECT_EQ(LabelText(calWidgets.valText[0]), "200");
    Activate(Menu("saveButton"));
    EXPECT_FALSE(XtIsManaged(calWidgets.fileSelectionBox));
    EXPECT_EQ(ReadFile(first).whitePoint[0], 200);

    // Open of a missing file: the error, and Save writes that name.
    const std::string missing = dir + "/missing.lgc";
    Activate(Menu("openButton"));
    EXPECT_FALSE(saving);
    // The error box appears, yet the chosen name still becomes the current file, so the following
    // Save creates it.
    ChooseFile(missing);
    EXPECT_TRUE(XtIsManaged(calWidgets.fileErrorMsgBox));
    XtCallCallbacks(calWidgets.fileErrorMsgBox, XmNokCallback, nullptr);
    EXPECT_FALSE(XtIsManaged(calWidgets.fileErrorMsgBox));
    EXPECT_STREQ(curFileName, missing.c_str());
    Activate(Menu("saveButton"));
    EXPECT_TRUE(Same(ReadFile(missing), adjustmentData));

    // A file cut short after five fields changes nothing.
    const std::string shortFile = dir + "/short.lgc";
    std::ofstream(shortFile, std::ios::binary) << std::string("ILAC\xDC\x00\x32\x00\x10\x00\x10\x00\x10\x00", 14);
    // The engine test shows that ReadAdjustments keeps the fields it read before the end, yet
    // after this failed load the window's settings, toggles and scales must all still hold their
    // earlier values.
    const Adjustments before = adjustmentData;
    Activate(Menu("openButton"));
    ChooseFile(shortFile);
    EXPECT_TRUE(XtIsManaged(calWidgets.fileErrorMsgBox));
    XtCallCallbacks(calWidgets.fileErrorMsgBox, XmNcancelCallback, nullptr);
    EXPECT_TRUE(Same(adjustmentData, before));
    EXPECT_EQ(SetToggle(), 3);
    EXPECT_EQ(ScaleValue(calWidgets.adjust[0]), 200);
    // ... and the next change applies the old settings with it.
    Slide(calWidgets.adjust[1], 250);
    // 180 is still the 1.8 gamma and black red 0 is still the default, so the slide rewrote the
    // whole record from the window's old state, not from the partly read file.
    EXPECT_EQ(adjustmentData.gammaTarget, 180);
    EXPECT_EQ(adjustmentData.blackPoint[0], 0);

    // Reset reloads the file opened last, not the system settings.
    const std::string opened = dir + "/opened.lgc";
    // Fields in order: white point, black point, colour balance, gamma target, gamma offset. A
    // target of 140 selects the second toggle.
    Adjustments stored{{240, 230, 220}, {5, 6, 7}, {-20, 10, 30}, 140, -12};
    ASSERT_TRUE(TryFile(opened.c_str(), true, &stored));
    Activate(Menu("openButton"));
    ChooseFile(opened);
    EXPECT_FALSE(XtIsManaged(calWidgets.fileErrorMsgBox));
    EXPECT_TRUE(Same(adjustmentData, stored));
    EXPECT_EQ(SetToggle(), 2);
    EXPECT_EQ(ScaleValue(calWidgets.gammaAdjustment), -12);
    Slide(calWidgets.gammaAdjustment, 40);
    // The toggle's callbacks run (third argument True), so picking the fourth toggle sets
    // gammaTarget to 220.
    XmToggleButtonSetState(calWidgets.gamma[3], True, True);
    EXPECT_EQ(adjustmentData.gammaTarget, 220);
    EXPECT_EQ(adjustmentData.gammaOffset, 40);
    // Reset restores the record read from opened.lgc, toggles included, discarding the trim and
    // the gamma picked above.
    Activate(Menu("reset"));
    EXPECT_TRUE(Same(adjustmentData, stored));
    EXPECT_EQ(SetToggle(), 2);

    // The adjust type shows its triple and takes its range; the sliders
    // were on the white point after the load.
    struct Type {
        Widget button;
        int type, minimum, maximum;
        const short *triple;
    } types[] = {
        {calWidgets.blackPt, 1, 0, 255, stored.blackPoint},
        {calWidgets.balance, 2, -100, 100, stored.colorBalance},
        {calWidgets.whitePt, 3, 0, 255, stored.whitePoint},
    };
    // The blue scale shows the stored blue white point, 220, before any type is picked.
    EXPECT_EQ(ScaleValue(calWidgets.adjust[2]), 220);
    for (const Type &t : types) {
        SCOPED_TRACE(t.type);
        Activate(t.button);
        EXPECT_EQ(curAdjustType, t.type);
        for (int c = 0; c < 3; ++c) {
            int minimum = 0, maximum = 0;
            XtVaGetValues(calWidgets.adjust[c], XmNminimum, &minimum, XmNmaximum, &maximum, nullptr);
            EXPECT_EQ(minimum, t.minimum);
            EXPECT_EQ(maximum, t.maximum);
            EXPECT_EQ(ScaleValue(calWidgets.adjust[c]), t.triple[c]);
            char want[8];
            // The labels are right-aligned to three places, for example 5 shows as "  5" and -20
            // as "-20".
            snprintf(want, sizeof want, "%3d", t.triple[c]);
            EXPECT_EQ(LabelText(calWidgets.valText[c]), want);
        }
    }
    // With balance picked, moving the blue scale writes colorBalance[2] and leaves the white point
    // at its stored 220.
    Activate(calWidgets.balance);
    Slide(calWidgets.adjust[2], -64);
    EXPECT_EQ(adjustmentData.colorBalance[2], -64);
    EXPECT_EQ(adjustmentData.whitePoint[2], 220);

    // A base gamma no toggle offers: none is set, the pixels use it.
    Adjustments odd = stored;
    // 200 matches none of the four toggles (100, 140, 180, 220), so none is set, yet the ramps are
    // still built from 200.
    odd.gammaTarget = 200;
    const std::string oddFile = dir + "/odd.lgc";
    ASSERT_TRUE(TryFile(oddFile.c_str(), true, &odd));
    Activate(Menu("openButton"));
    ChooseFile(oddFile);
    EXPECT_EQ(SetToggle(), 0);
    EXPECT_EQ(adjustmentData.gammaTarget, 200);
    unsigned char r[256], g[256], b[256];
    MakeRamps(&odd, 1.0, r, g, b);
    // The check expects gray stripe i to show ramp index i*255/20, so stripe 7 of 21 reads index
    // 7*255/20 = 89. On a 24-bit screen GetGray returns the pixel packed as red, green, blue
    // bytes.
    const int k = 7 * 255 / 20;
    EXPECT_EQ(GetGray(colorAdjuster, 7), static_cast<unsigned long>(r[k] << 16 | g[k] << 8 | b[k]));

    // The system settings: none yet, then written where other programs
    // read them.
    Activate(Menu("readDefaultButton"));
    // No system settings file exists yet in the temporary HOME, so loading it shows the file
    // error.
    EXPECT_TRUE(XtIsManaged(calWidgets.fileErrorMsgBox));
    XtCallCallbacks(calWidgets.fileErrorMsgBox, XmNokCallback, nullptr);
    Activate(Menu("writeDefaultButton"));
    EXPECT_FALSE(XtIsManaged(calWidgets.fileErrorMsgBox));
    unsigned char r2[256], g2[256], b2[256];
    // LoadDefaultFile returns a record from malloc, freed with free, and fills the ramps; the red
    // ramp must equal the one MakeRamps built for the same settings.
    Adjustments *system = LoadDefaultFile(app.display, 1.0, r2, g2, b2);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(Same(*system, odd));
    EXPECT_EQ(memcmp(r, r2, 256), 0);
    free(system);

    // The window manager's close asks first.
    xtdrive::SendDelete(calWidgets.mainWindowShell);
    app.Pump();
    EXPECT_TRUE(XtIsManaged(calWidgets.exitMessageBox));
    EXPECT_TRUE(XtIsRealized(calWidgets.mainWindowShell));
    XtCallCallbacks(calWidgets.exitMessageBox, XmNcancelCallback, nullptr);
    EXPECT_FALSE(XtIsManaged(calWidgets.exitMessageBox));
}

// The names, texts and keys a person meets, and the dialogs' frames.
TEST(CalibrationWindow, MenusDialogsAndSession)
{
    App app(24);
    START(app);
    // One row per menu entry: widget name, label, mnemonic letter, accelerator translation and the
    // text shown for it; null means none is set.
    struct Entry {
        const char *name, *label;
        char mnemonic;
        const char *accelerator, *acceleratorText;
    } entries[] = {
        {"fileButton", "File", 'F', nullptr, nullptr},
        {"infoButton", "Info", 'I', nullptr, nullptr},
        {"editButton", "Edit", 'E', nullptr, nullptr},
        {"openButton", "Open ...", 'O', "Alt<Key>o", "Alt/o"},
        {"readDefaultButton", "Load System Settings", 'L', "Alt<Key>l", "Alt/l"},
        {"saveButton", "Save", 'S', "Alt<Key>s", "Alt/s"},
        {"saveAsButton", "Save As ...", 'A', "Alt<Key>S", "Alt/S"},
        {"writeDefaultButton", "Write System Settings", 'W', "Alt<Key>w", "Alt/w"},
        {"exitButton", "Exit", 'E', "Alt<Key>q", "Alt/q"},
        {"aboutButton", "About Calibration...", 'A', nullptr, nullptr},
        {"reset", "Reset", 'R', nullptr, nullptr},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        Widget w = Menu(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(LabelText(w), e.label);
        KeySym mnemonic = 0;
        char *accelerator = nullptr;
        XmString text = nullptr;
        XtVaGetValues(w, XmNmnemonic, &mnemonic, XmNaccelerator, &accelerator, XmNacceleratorText, &text, nullptr);
        // Letter keysyms equal their ASCII codes, so the char converts directly to the expected
        // KeySym.
        EXPECT_EQ(mnemonic, static_cast<KeySym>(e.mnemonic));
        EXPECT_STREQ(accelerator, e.accelerator);
        // The accelerator text is compared only where one is expected, but the returned copy is
        // freed in every case.
        if (e.acceleratorText != nullptr) {
            EXPECT_EQ(Unparse(text), e.acceleratorText);
        }
        XmStringFree(text);
    }
    Widget bar = XtNameToWidget(calWidgets.mainWindow, "pullDownMenu");
    ASSERT_NE(bar, nullptr);
    Widget help = nullptr;
    char *menuKey = nullptr;
    // The Info cascade must be the menu bar's help widget, and the menu bar's key is F10 on
    // release.
    XtVaGetValues(bar, XmNmenuHelpWidget, &help, XmNmenuAccelerator, &menuKey, nullptr);
    EXPECT_EQ(help, Menu("infoButton"));
    EXPECT_STREQ(menuKey, "<KeyUp>F10");
    for (const char *name : {"targetGammaLabel", "gamma10", "gamma22", "gammaDrawingArea", "gammaAdjustment",
                             "adjustType", "redLabel", "blueValText", "grayRamp"})
        EXPECT_NE(Menu(name), nullptr);
    Dimension width = 0, height = 0;
    XtVaGetValues(calWidgets.gammaDrawingArea, XmNwidth, &width, XmNheight, &height, nullptr);
    EXPECT_EQ(width, 486);
    EXPECT_EQ(height, 72);
    char *title = nullptr;
    XtVaGetValues(calWidgets.mainWindowShell, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Zelto Lumograph Monitor Calibration");

    struct Dialog {
        Widget shell, box;
        const char *shellName, *title, *message;
        bool cancel, help, plainFrame;
    } dialogs[] = {
        {calWidgets.exitDialog, calWidgets.exitMessageBox, "exitDialog", "Monitor Calibration",
         "Exit Calibration App?", true, false, true},
        {calWidgets.fileErrorDialog, calWidgets.fileErrorMsgBox, "fileErrorDialog", "File Access Problem",
         "There has been a problem accessing the file.\nYou may not have correct permissions to access\nthe file, or "
         "if you are reading the file,\nit may have illegal contents.",
         true, true, true},
        {calWidgets.aboutDialog, calWidgets.aboutMsgBox, "aboutDialog", "About Calibration", nullptr, false, false,
         false},
    };
    for (const Dialog &d : dialogs) {
        SCOPED_TRACE(d.shellName);
        EXPECT_STREQ(XtName(d.shell), d.shellName);
        // ShowDialog manages the box; the pump lets the shell map so its title and window manager
        // hints can be read.
        ShowDialog(d.box);
        app.Pump();
        char *shown = nullptr;
        XtVaGetValues(d.shell, XmNtitle, &shown, nullptr);
        EXPECT_STREQ(shown, d.title);
        if (d.message != nullptr) {
            XmString m = nullptr;
            XtVaGetValues(d.box, XmNmessageString, &m, nullptr);
            EXPECT_EQ(Unparse(m), d.message);
            XmStringFree(m);
        }
        EXPECT_EQ(XtIsManaged(XmMessageBoxGetChild(d.box, XmDIALOG_CANCEL_BUTTON)), d.cancel);
        EXPECT_EQ(XtIsManaged(XmMessageBoxGetChild(d.box, XmDIALOG_HELP_BUTTON)), d.help);
        int decorations = 0, functions = 0;
        XtVaGetValues(d.shell, XmNmwmDecorations, &decorations, XmNmwmFunctions, &functions, nullptr);
        // Only the exit and file error dialogs are required to carry border, title and menu
        // decorations with move and close; the about dialog's frame is left unchecked.
        if (d.plainFrame) {
            EXPECT_EQ(decorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU);
            EXPECT_EQ(functions, MWM_FUNC_MOVE | MWM_FUNC_CLOSE);
        }
        // (OK in the exit dialog ends the process.)
        XtCallCallbacks(d.box, d.box == calWidgets.exitMessageBox ? XmNcancelCallback : XmNokCallback, nullptr);
        app.Pump();
        EXPECT_FALSE(XtIsManaged(d.box));
    }
    XtVaGetValues(calWidgets.fileSelectionDialog, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Calibration Settings");
    EXPECT_FALSE(XtIsManaged(XmFileSelectionBoxGetChild(calWidgets.fileSelectionBox, XmDIALOG_HELP_BUTTON)));

    // The session manager's save: two lines, nothing else.
    XEvent ev{};
    // A WM_PROTOCOLS client message carrying WM_SAVE_YOURSELF, sent to the top-level window as a
    // session manager would send it.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(calWidgets.topLevel);
    ev.xclient.message_type = XInternAtom(app.display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(app.display, "WM_SAVE_YOURSELF", False));
    XSendEvent(app.display, ev.xclient.window, False, NoEventMask, &ev);
    // Capture starts after XSendEvent but before the pump, and the event is handled only while
    // pumping, so the two lines printed by its handler are all that is captured.
    testing::internal::CaptureStdout();
    app.Pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The session manager is saving a session ...\n ... (New Application) should save itself now!\n");
}

// Times of each redraw, filled through redrawObserver so a test can count redraws and measure when
// they happened.
std::vector<Clock::time_point> gRedraws;
void CountRedraw() { gRedraws.push_back(Clock::now()); }

// The colour a window shows at the middle of gray stripe i.
xtdrive::RGB StripeColour(Widget w, int i)
{
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    // The window is split into 21 equal stripes and sampled at the middle of stripe i: with width
    // 486, stripe 20 is read at x = 20*486/21 + 486/42 = 462 + 11 = 473, at half height.
    return xtdrive::PixelAt(XtDisplay(w), XtWindow(w), i * width / 21 + width / 42, height / 2);
}

TEST(CalibrationWindow, ABurstOfChangesRedrawsOnceOnTrueColor)
{
    App app(24);
    START(app);
    // soft means the window redraws its pixels itself, which the 24-bit TrueColor screen requires.
    ASSERT_TRUE(adjustParams.soft);
    gRedraws.clear();
    redrawObserver = CountRedraw;
    Clock::time_point last;
    for (int step = 1; step <= 8; ++step) {
        // Step 8 leaves green at 255 - 80 = 175, the value the ramp is checked against below.
        Slide(calWidgets.adjust[1], 255 - step * 10);  // the green white point
        last = Clock::now();
        // Less than the 50 ms between changes.
        const auto until = last + std::chrono::milliseconds(10);
        // Events and timers run for 10 ms after each change, which is shorter than the 50 ms a
        // redraw waits, so each change restarts the wait and none fires during the burst.
        while (Clock::now() < until)
            if (XtAppPending(app.app)) XtAppProcessEvent(app.app, XtIMAll);
            else usleep(1000);
    }
    EXPECT_TRUE(redrawPending);
    // A 400 ms quiet period lets the pending redraw fire once after the last change.
    app.Pump(400);
    redrawObserver = nullptr;
    ASSERT_EQ(gRedraws.size(), 1u);
    EXPECT_GE(gRedraws[0] - last, std::chrono::milliseconds(50));
    EXPECT_FALSE(redrawPending);
    // The ramp shows the new white point: full input in green is 175.
    const xtdrive::RGB lightest = StripeColour(calWidgets.grayRamp, 20);
    EXPECT_EQ(lightest.r, 255);
    EXPECT_EQ(lightest.g, 175);
    EXPECT_EQ(lightest.b, 255);
    // The swatch: even stripes the middle gray, odd ones the checkerboard
    // of the darkest and lightest levels (dark where x and y match in
    // parity).
    const unsigned long middle = GetGray(colorAdjuster, -1);
    const xtdrive::RGB gray = StripeColour(calWidgets.gammaDrawingArea, 0);
    EXPECT_EQ(gray.r, int(middle >> 16 & 255));
    EXPECT_EQ(gray.g, int(middle >> 8 & 255));
    Dimension width = 0;
    XtVaGetValues(calWidgets.gammaDrawingArea, XmNwidth, &width, nullptr);
    // With width 486: 486/21 = 23, plus 2 is 25, cleared to even gives 24, which lies in stripe 1
    // (x 23 to 45). At y 10 the even x is dark, x+1 is light, and x+1 at y 11 is dark again.
    const int x = (width / 21 + 2) & ~1;  // inside stripe 1, even
    const ::Window swatch = XtWindow(calWidgets.gammaDrawingArea);
    const xtdrive::RGB dark = xtdrive::PixelAt(app.display, swatch, x, 10);
    const xtdrive::RGB light = xtdrive::PixelAt(app.display, swatch, x + 1, 10);
    const xtdrive::RGB dark2 = xtdrive::PixelAt(app.display, swatch, x + 1, 11);
    EXPECT_TRUE(dark.r == 0 && dark.g == 0 && dark.b == 0);
    EXPECT_TRUE(dark2.r == 0 && dark2.g == 0 && dark2.b == 0);
    EXPECT_TRUE(light.r == 255 && light.g == 175 && light.b == 255);
}

TEST(CalibrationWindow, PseudoColorCellsChangeWithoutARedraw)
{
    App app(8);
    START(app);
    // On the 8-bit PseudoColor screen the window changes colormap cells instead of redrawing, and
    // by default it uses the screen's shared colormap.
    ASSERT_FALSE(adjustParams.soft);
    EXPECT_EQ(adjustParams.colormap, DefaultColormap(app.display, DefaultScreen(app.display)));
    gRedraws.clear();
    redrawObserver = CountRedraw;
    Slide(calWidgets.adjust[0], 100);  // the red white point
    app.Pump(200);
    redrawObserver = nullptr;
    // The cell change alone updates the screen, so no redraw is recorded or left pending after 200
    // ms.
    EXPECT_TRUE(gRedraws.empty());
    EXPECT_FALSE(redrawPending);
    // What the ramp shows changed through its cells.
    const xtdrive::RGB lightest = StripeColour(calWidgets.grayRamp, 20);
    EXPECT_EQ(lightest.r, 100);
    EXPECT_EQ(lightest.g, 255);
    const xtdrive::RGB darkest = StripeColour(calWidgets.grayRamp, 0);
    EXPECT_EQ(darkest.r, 0);
}

TEST(CalibrationWindow, PrivMapGivesTheWindowItsOwnColormap)
{
    // The option is passed on the command line and goes through CalAppStart's argument parsing.
    App app(8, {"-privMap", "True"});
    START(app);
    EXPECT_TRUE(resourceData);
    const Colormap shared = DefaultColormap(app.display, DefaultScreen(app.display));
    ASSERT_NE(adjustParams.colormap, 0u);
    EXPECT_NE(adjustParams.colormap, shared);
    for (Widget w : {calWidgets.grayRamp, calWidgets.gammaDrawingArea}) {
        XWindowAttributes a{};
        XGetWindowAttributes(app.display, XtWindow(w), &a);
        EXPECT_EQ(a.colormap, adjustParams.colormap) << XtName(w);
    }
    Window *windows = nullptr;
    int count = 0;
    // WM_COLORMAP_WINDOWS must list exactly the ramp, the swatch and then the shell, so the window
    // manager installs the private colormap when the window has focus.
    ASSERT_TRUE(XGetWMColormapWindows(app.display, XtWindow(calWidgets.mainWindowShell), &windows, &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(windows[0], XtWindow(calWidgets.grayRamp));
    EXPECT_EQ(windows[1], XtWindow(calWidgets.gammaDrawingArea));
    EXPECT_EQ(windows[2], XtWindow(calWidgets.mainWindowShell));
    XFree(windows);
    // The adjuster's cells are the top 21.
    EXPECT_EQ(GetGray(colorAdjuster, 0), 235u);
    EXPECT_EQ(GetGray(colorAdjuster, -1), 245u);
}

}  // namespace
