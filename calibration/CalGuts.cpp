// CalGuts: the state of the calibration window and the handlers that tie
// its controls to the engine. Every change of the settings goes to the
// adjuster at once; a soft adjuster's pixels are redrawn 50 ms after the
// last change of a burst.
#include "CalGuts.h"

#include <Xm/FileSB.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/MwmUtil.h>
#include <Xm/DialogS.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

CalWidgets calWidgets;
Adjustments adjustmentData;
ColorAdjuster *colorAdjuster = nullptr;
AdjustParams adjustParams;
int curAdjustType = 0;
int curGammaTarget = 0;
Boolean resourceData = False;
GC drawingGC = nullptr;
Pixmap backPix = 0;
unsigned long gray50 = 0;
bool redrawPending = false;
XtIntervalId redrawID = 0;
void (*redrawObserver)() = nullptr;

extern "C" {
char *curFileName = nullptr;
bool saving = false;
}

namespace {

const short kGammaTargets[4] = {100, 140, 180, 220};

XtResource ResourceList[] = {
    {const_cast<char *>("privateColormap"), const_cast<char *>("PrivateColormap"), const_cast<char *>(XmRBoolean),
     sizeof(Boolean), 0, const_cast<char *>(XmRString), const_cast<char *>("False")},
};

Display *TheDisplay() { return XtDisplay(calWidgets.mainWindowShell); }

void ApplyChange()
{
    MakeAdjustments(colorAdjuster, &adjustmentData);
    if (adjustParams.soft) ScheduleRedraw(50);
}

// The triple the colour scales edit.
short *CurrentTriple()
{
    switch (curAdjustType) {
    case 1: return adjustmentData.blackPoint;
    case 2: return adjustmentData.colorBalance;
    case 3: return adjustmentData.whitePoint;
    default: return nullptr;
    }
}

// A scale shows a value within its range (a file may hold any value).
void SetScale(Widget scale, int value)
{
    int minimum = 0, maximum = 0;
    XtVaGetValues(scale, XmNminimum, &minimum, XmNmaximum, &maximum, nullptr);
    XmScaleSetValue(scale, value < minimum ? minimum : value > maximum ? maximum : value);
}

void SetLabel(Widget label, const char *text)
{
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// 21 stripes across the widget, left to right, each filled by `fill`.
template <class Fill>
void Stripes(Widget w, Fill fill)
{
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    int x = 0;
    for (int i = 0; i < kGrayLevels; ++i) {
        const int stripe = width / kGrayLevels + (i < width % kGrayLevels ? 1 : 0);
        fill(i);
        XFillRectangle(XtDisplay(w), XtWindow(w), drawingGC, x, 0, static_cast<unsigned>(stripe), height);
        x += stripe;
    }
    // No flush of its own: the event loop flushes before it waits.
}

}  // namespace

void InitializeGuts(Widget topLevel)
{
    XtGetApplicationResources(topLevel, &resourceData, ResourceList, XtNumber(ResourceList), nullptr, 0);
    SetDefaultAdjustments(&adjustmentData);
}

void PostRealizeInit()
{
    Display *display = TheDisplay();
    Screen *screen = XtScreen(calWidgets.mainWindowShell);
    colorAdjuster = CreateColorAdjuster(display, DefaultVisualOfScreen(screen), screen, resourceData, kGrayLevels);
    if (colorAdjuster == nullptr) {
        fputs("Failed to create Calibration object\n", stderr);
        exit(1);
    }
    adjustParams = GetAdjustParams(colorAdjuster);
    drawingGC = XCreateGC(display, XtWindow(calWidgets.mainWindow), 0, nullptr);
    if (drawingGC == nullptr) {
        fputs("Failed to create GC\n", stderr);
        exit(1);
    }
    if (adjustParams.colormap != 0) {
        XtVaSetValues(calWidgets.grayRamp, XmNcolormap, adjustParams.colormap, nullptr);
        XtVaSetValues(calWidgets.gammaDrawingArea, XmNcolormap, adjustParams.colormap, nullptr);
        // All three, in this order (the toolkit's own call would drop the
        // second window of the same colormap).
        Window windows[3] = {XtWindow(calWidgets.grayRamp), XtWindow(calWidgets.gammaDrawingArea),
                             XtWindow(calWidgets.mainWindowShell)};
        XSetWMColormapWindows(display, XtWindow(calWidgets.mainWindowShell), windows, 3);
    }
    RecalcColors();
    SetFileDefaults();
    ResetToDefaults();
}

void RecalcColors()
{
    // The 2 x 2 checkerboard: (0,0) and (1,1) the darkest level, the other
    // two the lightest. Made once, then repainted in place (two requests
    // instead of a new pixmap and its GC per redraw).
    Display *display = TheDisplay();
    static GC tileGC = nullptr;
    if (backPix == 0) {
        backPix = XCreatePixmap(display, XtWindow(calWidgets.mainWindow), 2, 2,
                                static_cast<unsigned>(adjustParams.visualInfo->depth));
        tileGC = backPix != 0 ? XCreateGC(display, backPix, 0, nullptr) : nullptr;
        if (backPix == 0 || tileGC == nullptr) {
            fputs("Failure creating pixmap\n", stderr);
            exit(1);
        }
    }
    XSetForeground(display, tileGC, GetGray(colorAdjuster, kGrayLevels - 1));
    XFillRectangle(display, backPix, tileGC, 0, 0, 2, 2);
    XPoint dark[2] = {{0, 0}, {1, 1}};
    XSetForeground(display, tileGC, GetGray(colorAdjuster, 0));
    XDrawPoints(display, backPix, tileGC, dark, 2, CoordModeOrigin);
    // Set again after every change: a server may copy the tile when set.
    XSetTile(display, drawingGC, backPix);
    gray50 = GetGray(colorAdjuster, -1);
}

void RedrawGammaSwatch(Widget, XtPointer, XtPointer)
{
    Widget w = calWidgets.gammaDrawingArea;
    if (!XtIsRealized(w)) return;
    Display *display = XtDisplay(w);
    XSetForeground(display, drawingGC, gray50);
    // Even stripes the solid middle gray, odd ones the checkerboard of the
    // darkest and lightest levels: they match where the gamma is right.
    Stripes(w, [&](int i) { XSetFillStyle(display, drawingGC, i % 2 == 0 ? FillSolid : FillTiled); });
}

void RedrawGrayRamp(Widget, XtPointer, XtPointer)
{
    Widget w = calWidgets.grayRamp;
    if (!XtIsRealized(w)) return;
    Display *display = XtDisplay(w);
    XSetFillStyle(display, drawingGC, FillSolid);
    Stripes(w, [&](int i) { XSetForeground(display, drawingGC, GetGray(colorAdjuster, i)); });
}

void RedrawProc(XtPointer, XtIntervalId *)
{
    redrawPending = false;
    RecalcColors();
    RedrawGammaSwatch(nullptr, nullptr, nullptr);
    RedrawGrayRamp(nullptr, nullptr, nullptr);
    if (redrawObserver != nullptr) redrawObserver();
}

void ScheduleRedraw(unsigned long ms)
{
    if (redrawPending) XtRemoveTimeOut(redrawID);
    redrawID = XtAppAddTimeOut(XtWidgetToApplicationContext(calWidgets.mainWindowShell), ms, RedrawProc, nullptr);
    redrawPending = true;
}

void NewGammaTarget(Widget toggle, bool force)
{
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (toggle == calWidgets.gamma[i]) index = i + 1;
    if (index == 0) return;
    if (!force && index == curGammaTarget) return;
    adjustmentData.gammaTarget = kGammaTargets[index - 1];
    curGammaTarget = index;
    ApplyChange();
}

void NewGammaOffset(Widget, XtPointer, XtPointer call)
{
    adjustmentData.gammaOffset = static_cast<short>(static_cast<XmScaleCallbackStruct *>(call)->value);
    ApplyChange();
}

void UpdateAdjustVals(int channel, bool setScale)
{
    const short *triple = CurrentTriple();
    if (triple == nullptr || channel < 0 || channel > 2) return;
    char text[16];
    snprintf(text, sizeof text, "%3d", triple[channel]);
    SetLabel(calWidgets.valText[channel], text);
    if (setScale) SetScale(calWidgets.adjust[channel], triple[channel]);
}

void NewAdjustType(Widget button, bool)
{
    int type = 0;
    if (button == calWidgets.blackPt) type = 1;
    else if (button == calWidgets.balance) type = 2;
    else if (button == calWidgets.whitePt) type = 3;
    if (type == 0) return;
    const int minimum = type == 2 ? -100 : 0, maximum = type == 2 ? 100 : 255;
    for (Widget scale : calWidgets.adjust) {
        XmScaleSetValue(scale, 0);
        XtVaSetValues(scale, XmNminimum, minimum, XmNmaximum, maximum, nullptr);
    }
    curAdjustType = type;
    for (int c = 0; c < 3; ++c) UpdateAdjustVals(c, true);
}

void NewAdjustValue(Widget scale, XtPointer, XtPointer call)
{
    short *triple = CurrentTriple();
    if (triple == nullptr) return;
    for (int c = 0; c < 3; ++c) {
        if (scale != calWidgets.adjust[c]) continue;
        triple[c] = static_cast<short>(static_cast<XmScaleCallbackStruct *>(call)->value);
        ApplyChange();
        UpdateAdjustVals(c, false);
    }
}

void ResetFromValues()
{
    for (Widget toggle : calWidgets.gamma) XmToggleButtonSetState(toggle, False, False);
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (adjustmentData.gammaTarget == kGammaTargets[i]) index = i + 1;
    if (index != 0) {
        XmToggleButtonSetState(calWidgets.gamma[index - 1], True, False);
        NewGammaTarget(calWidgets.gamma[index - 1], true);
    } else {
        // A base gamma of a file that no toggle offers: none is set, and
        // the ramps use it as it is.
        curGammaTarget = 0;
        ApplyChange();
    }
    SetScale(calWidgets.gammaAdjustment, adjustmentData.gammaOffset);
    XtVaSetValues(calWidgets.adjustType, XmNmenuHistory, calWidgets.whitePt, nullptr);
    NewAdjustType(calWidgets.whitePt, true);
}

void ResetToDefaults()
{
    // Read into a scratch record: a file that fails half way leaves the
    // settings as they were before falling back.
    Adjustments read = adjustmentData;
    bool ok = curFileName != nullptr && TryFile(curFileName, false, &read);
    if (!ok) {
        read = adjustmentData;
        ok = ReadSystemSettings(colorAdjuster, &read);
    }
    if (!ok) SetDefaultAdjustments(&read);
    adjustmentData = read;
    ResetFromValues();
}

void LoadOrSaveFile(const char *path, bool save)
{
    bool ok = false;
    if (save) {
        ok = path != nullptr ? TryFile(path, true, &adjustmentData) : SaveAsSystemSettings(colorAdjuster, &adjustmentData);
    } else {
        // A load that fails changes nothing: the window keeps showing and
        // applying the settings it had.
        Adjustments read = adjustmentData;
        ok = path != nullptr ? TryFile(path, false, &read) : ReadSystemSettings(colorAdjuster, &read);
        if (ok) {
            adjustmentData = read;
            ResetFromValues();
        }
    }
    if (!ok) ShowDialog(calWidgets.fileErrorMsgBox);
}

void SetFileDefaults()
{
    const std::string folder = SettingsFolder();
    char *name = DefaultFileName(TheDisplay());
    const std::string selection = folder + "/" + (name != nullptr ? name : ".localhost:0.0.lgc");
    free(name);
    Widget box = calWidgets.fileSelectionBox;
    XmString directory = XmStringCreateLocalized(const_cast<char *>(folder.c_str()));
    XmString pattern = XmStringCreateLocalized(const_cast<char *>("*.lgc"));
    XtVaSetValues(box, XmNdirectory, directory, XmNpattern, pattern, nullptr);
    XmStringFree(directory);
    XmStringFree(pattern);
    XmTextSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char *>(selection.c_str()));
}

void ShowFileSelection(bool save)
{
    saving = save;
    ShowDialog(calWidgets.fileSelectionBox);
}

void ShowDialog(Widget box) { XtManageChild(box); }
void HideDialog(Widget box) { XtUnmanageChild(box); }

Widget CreateMessageDialog(Widget parent, const char *shellName, const char *boxName, unsigned char type,
                           const char *title, const char *message, bool plainFrame)
{
    Arg args[4];
    int n = 0;
    if (plainFrame) {
        // A border, title and window menu; move and close only.
        XtSetArg(args[n], XmNmwmDecorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU), ++n;
        XtSetArg(args[n], XmNmwmFunctions, MWM_FUNC_MOVE | MWM_FUNC_CLOSE), ++n;
    }
    Widget shell = XmCreateDialogShell(parent, const_cast<char *>(shellName), args, n);
    XmString titleText = XmStringCreateLocalized(const_cast<char *>(title));
    XmString messageText = XmStringCreateLtoR(const_cast<char *>(message), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    Widget box = XtVaCreateWidget(boxName, xmMessageBoxWidgetClass, shell, XmNdialogType, type, XmNdialogTitle,
                                  titleText, XmNmessageString, messageText, XmNdialogStyle,
                                  XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    XmStringFree(titleText);
    XmStringFree(messageText);
    return box;
}
