// The calibration window: its widgets, its state and the handlers that tie
// the controls to the engine.
#pragma once

#include <Xm/Xm.h>

#include "ColorAdjust.h"

// Widgets the handlers reach, set as the window and dialogs are built.
struct CalWidgets {
    Widget topLevel = nullptr;  // the toolkit's shell (never shown)
    Widget mainWindowShell = nullptr, mainWindow = nullptr;
    Widget gamma[4] = {};  // gamma10, gamma14, gamma18, gamma22
    Widget gammaDrawingArea = nullptr, gammaAdjustment = nullptr;
    Widget adjustType = nullptr, blackPt = nullptr, balance = nullptr, whitePt = nullptr;
    Widget adjust[3] = {};   // redAdjust, greenAdjust, blueAdjust
    Widget valText[3] = {};  // redValText ...
    Widget grayRamp = nullptr;
    Widget fileSelectionDialog = nullptr, fileSelectionBox = nullptr;
    Widget exitDialog = nullptr, exitMessageBox = nullptr;
    Widget aboutDialog = nullptr, aboutMsgBox = nullptr;
    Widget fileErrorDialog = nullptr, fileErrorMsgBox = nullptr;
};
extern CalWidgets calWidgets;

// State.
extern Adjustments adjustmentData;
extern ColorAdjuster *colorAdjuster;
extern AdjustParams adjustParams;
extern int curAdjustType;    // 1 black point, 2 balance, 3 white point
extern int curGammaTarget;   // 1..4: the set gamma toggle
extern Boolean resourceData; // the privateColormap resource
extern GC drawingGC;
extern Pixmap backPix;
extern unsigned long gray50;
extern bool redrawPending;
extern XtIntervalId redrawID;
// Called at the end of every scheduled redraw (tests count redraws).
extern void (*redrawObserver)();

inline constexpr int kGrayLevels = 21;

// Start-up.
void InitializeGuts(Widget topLevel);
void PostRealizeInit();

// Handlers.
void NewGammaTarget(Widget toggle, bool force);
void NewGammaOffset(Widget scale, XtPointer, XtPointer call);
void NewAdjustType(Widget button, bool force);
void NewAdjustValue(Widget scale, XtPointer channel, XtPointer call);
void UpdateAdjustVals(int channel, bool setScale);
void ResetFromValues();
void ResetToDefaults();
void LoadOrSaveFile(const char *path, bool save);
void SetFileDefaults();
void ScheduleRedraw(unsigned long ms);
void RedrawProc(XtPointer, XtIntervalId *);
void RecalcColors();
void RedrawGammaSwatch(Widget, XtPointer, XtPointer);
void RedrawGrayRamp(Widget, XtPointer, XtPointer);
// The file selection: shown to open (save false) or to save.
void ShowFileSelection(bool save);

// The widget modules.
Widget CreateMainWindowShell(Display *display);
void CreateAboutShell(Widget parent);
void CreateFileErrorDialog(Widget parent);
void CreateExitDialog(Widget parent);
void CreateFileSelectionDialog(Widget parent);
// A dialog shell holding a message box (not yet managed); plainFrame asks
// the window manager for a border, title and window menu, move and close.
Widget CreateMessageDialog(Widget parent, const char *shellName, const char *boxName, unsigned char type,
                           const char *title, const char *message, bool plainFrame);
void ShowDialog(Widget box);
void HideDialog(Widget box);

// Builds and shows the window; exits with status 1 (and a message) when
// the display cannot be calibrated. The application context through `app`.
Widget CalAppStart(int *argc, char **argv, XtAppContext *app);
int CalAppMain(int argc, char **argv);
