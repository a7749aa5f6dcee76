// mainWindowShell: the calibration window, its controls and its menus.
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "CalGuts.h"

namespace {

// Motif's creation calls take char * for names and text; this only drops const, so the callee must
// not write through it, which string literals need.
char *Str(const char *s) { return const_cast<char *>(s); }

// Attaches a form's child below `above` (or to the form's top), across.
void PlaceBelow(Widget w, Widget above)
{
    // With no widget above, the child goes to the form's top edge; either way it sits 6 pixels
    // down.
    if (above != nullptr)
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, 6, nullptr);
    else
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 6, nullptr);
    // Both sides are attached to the form, so the child stretches with the window's width instead
    // of keeping its own.
    XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 6, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 6, nullptr);
}

Widget Frame(Widget parent, const char *name, Widget above)
{
    Widget frame = XmCreateFrame(parent, Str(name), nullptr, 0);
    PlaceBelow(frame, above);
    XtManageChild(frame);
    return frame;
}

Widget Label(Widget parent, const char *name, const char *text)
{
    XmString s = XmStringCreateLocalized(Str(text));
    // The label copies the string, so the XmString is freed straight after creation.
    Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return label;
}

// A menu entry: label, mnemonic, and an accelerator with its text.
Widget MenuButton(Widget menu, const char *name, const char *label, char mnemonic, const char *accelerator,
                  const char *acceleratorText, XtCallbackProc action)
{
    XmString s = XmStringCreateLocalized(Str(label));
    // The mnemonic char is passed as a KeySym, which for plain Latin letters has the same code as
    // the character.
    Widget button = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, menu, XmNlabelString, s, XmNmnemonic,
                                            static_cast<KeySym>(mnemonic), nullptr);
    XmStringFree(s);
    // Entries with no accelerator (About, Reset) get no accelerator text either; acceleratorText
    // is read only when accelerator is set.
    if (accelerator != nullptr) {
        XmString text = XmStringCreateLocalized(Str(acceleratorText));
        XtVaSetValues(button, XmNaccelerator, accelerator, XmNacceleratorText, text, nullptr);
        XmStringFree(text);
    }
    XtAddCallback(button, XmNactivateCallback, action, nullptr);
    return button;
}

Widget Cascade(Widget bar, const char *name, const char *label, char mnemonic, const char *paneName)
{
    // Returns the pulldown pane, into which MenuButton adds entries; the cascade button is
    // reachable only by its name, as BuildMenus does for infoButton.
    Widget pane = XmCreatePulldownMenu(bar, Str(paneName), nullptr, 0);
    XmString s = XmStringCreateLocalized(Str(label));
    XtVaCreateManagedWidget(name, xmCascadeButtonWidgetClass, bar, XmNlabelString, s, XmNmnemonic,
                            static_cast<KeySym>(mnemonic), XmNsubMenuId, pane, nullptr);
    XmStringFree(s);
    return pane;
}

void OpenCB(Widget, XtPointer, XtPointer) { ShowFileSelection(false); }
// Passes a null name, where FileOK hands over its chosen name; false loads, and true in
// WriteDefaultCB saves.
void ReadDefaultCB(Widget, XtPointer, XtPointer) { LoadOrSaveFile(nullptr, false); }
void SaveCB(Widget, XtPointer, XtPointer)
{
    // Save goes straight to the last file chosen in the file selection; before any choice it opens
    // the selection in saving mode, as Save As does.
    if (curFileName != nullptr) LoadOrSaveFile(curFileName, true);
    else ShowFileSelection(true);
}
void SaveAsCB(Widget, XtPointer, XtPointer) { ShowFileSelection(true); }
void WriteDefaultCB(Widget, XtPointer, XtPointer) { LoadOrSaveFile(nullptr, true); }
// Exit only shows the confirmation box; the exit itself happens in that box's OK callback.
void ExitButtonCB(Widget, XtPointer, XtPointer) { ShowDialog(calWidgets.exitMessageBox); }
void AboutCB(Widget, XtPointer, XtPointer) { ShowDialog(calWidgets.aboutMsgBox); }
void ResetCB(Widget, XtPointer, XtPointer) { ResetToDefaults(); }

// Passes the toggle widget itself, one of calWidgets.gamma[0..3].
void GammaToggleCB(Widget w, XtPointer, XtPointer call)
{
    // The radio box also reports the toggle it unsets.
    if (static_cast<XmToggleButtonCallbackStruct *>(call)->set) NewGammaTarget(w, false);
}
void AdjustTypeCB(Widget w, XtPointer, XtPointer) { NewAdjustType(w, false); }

void BuildMenus(Widget bar)
{
    Widget file = Cascade(bar, "fileButton", "File", 'F', "filePane");
    // All accelerators are Alt plus a letter; Save As differs from Save only by the capital S,
    // that is, with Shift held.
    MenuButton(file, "openButton", "Open ...", 'O', "Alt<Key>o", "Alt/o", OpenCB);
    MenuButton(file, "readDefaultButton", "Load System Settings", 'L', "Alt<Key>l", "Alt/l", ReadDefaultCB);
    XtVaCreateManagedWidget("filePane_b7", xmSeparatorWidgetClass, file, nullptr);
    MenuButton(file, "saveButton", "Save", 'S', "Alt<Key>s", "Alt/s", SaveCB);
    MenuButton(file, "saveAsButton", "Save As ...", 'A', "Alt<Key>S", "Alt/S", SaveAsCB);
    MenuButton(file, "writeDefaultButton", "Write System Settings", 'W', "Alt<Key>w", "Alt/w", WriteDefaultCB);
    XtVaCreateManagedWidget("filePane_b9", xmSeparatorWidgetClass, file, nullptr);
    MenuButton(file, "exitButton", "Exit", 'E', "Alt<Key>q", "Alt/q", ExitButtonCB);

    Widget info = Cascade(bar, "infoButton", "Info", 'I', "infoPane");
    MenuButton(info, "aboutButton", "About Calibration...", 'A', nullptr, nullptr, AboutCB);
    // Info is the bar's help menu, at its right end.
    XtVaSetValues(bar, XmNmenuHelpWidget, XtNameToWidget(bar, "infoButton"), nullptr);

    // Edit is created after Info, yet Info still shows last, because the help widget is placed at
    // the bar's right end.
    Widget edit = Cascade(bar, "editButton", "Edit", 'E', "editPane");
    MenuButton(edit, "reset", "Reset", 'R', nullptr, nullptr, ResetCB);
}

Widget BuildGammaTarget(Widget form)
{
    Widget frame = Frame(form, "targetGammaFrame", nullptr);
    Widget rc = XtVaCreateManagedWidget("targetGammaRC", xmRowColumnWidgetClass, frame, XmNorientation,
                                        XmHORIZONTAL, nullptr);
    Label(rc, "targetGammaLabel", "Base Gamma: ");
    // The radio box makes the four toggles mutually exclusive, so setting one unsets another, and
    // both changes reach GammaToggleCB.
    Widget radio = XmCreateRadioBox(rc, Str("gammaRadioBox"), nullptr, 0);
    XtVaSetValues(radio, XmNorientation, XmHORIZONTAL, nullptr);
    const char *names[4] = {"gamma10", "gamma14", "gamma18", "gamma22"};
    const char *labels[4] = {"1.0", "1.4", "1.8", "2.2"};
    // Index i of calWidgets.gamma follows the labels 1.0, 1.4, 1.8, 2.2, which are gammaTarget
    // 100, 140, 180 and 220 in the settings.
    for (int i = 0; i < 4; ++i) {
        XmString s = XmStringCreateLocalized(Str(labels[i]));
        calWidgets.gamma[i] = XtVaCreateManagedWidget(names[i], xmToggleButtonWidgetClass, radio, XmNlabelString, s,
                                                      nullptr);
        XmStringFree(s);
        XtAddCallback(calWidgets.gamma[i], XmNvalueChangedCallback, GammaToggleCB, nullptr);
    }
    XtManageChild(radio);
    return frame;
}

Widget BuildSwatchAndTrim(Widget form, Widget above)
{
    Widget frame = Frame(form, "gammaDrawingFrame", above);
    // The swatch area is 486 by 72 pixels; its contents come only from RedrawGammaSwatch on each
    // expose.
    calWidgets.gammaDrawingArea = XtVaCreateManagedWidget("gammaDrawingArea", xmDrawingAreaWidgetClass, frame,
                                                          XmNwidth, 486, XmNheight, 72, nullptr);
    XtAddCallback(calWidgets.gammaDrawingArea, XmNexposeCallback, RedrawGammaSwatch, nullptr);

    Widget trimFrame = Frame(form, "gammaAdjFrame", frame);
    XmString title = XmStringCreateLocalized(Str("Gamma Adjustment"));
    // The scale's range of -100..100, starting at 0, is the gammaOffset range and default of the
    // settings.
    calWidgets.gammaAdjustment = XtVaCreateManagedWidget(
        "gammaAdjustment", xmScaleWidgetClass, trimFrame, XmNorientation, XmHORIZONTAL, XmNtitleString, title,
        XmNshowValue, True, XmNminimum, -100, XmNmaximum, 100, XmNvalue, 0, nullptr);
    XmStringFree(title);
    // Registered for both drag and value change, so the offset follows the slider while it moves,
    // not only on release.
    XtAddCallback(calWidgets.gammaAdjustment, XmNvalueChangedCallback, NewGammaOffset, nullptr);
    XtAddCallback(calWidgets.gammaAdjustment, XmNdragCallback, NewGammaOffset, nullptr);
    return trimFrame;
}

Widget BuildColorAdjust(Widget form, Widget above)
{
    Widget frame = Frame(form, "colorAdjustFrame", above);
    Widget colorForm = XtVaCreateManagedWidget("colorAdjustForm", xmFormWidgetClass, frame, nullptr);

    Widget menu = XmCreatePulldownMenu(colorForm, Str("adjustTypeMenu"), nullptr, 0);
    // Pointers to the calWidgets fields let one loop create the three entries and store each
    // widget in its own field.
    Widget *entries[3] = {&calWidgets.blackPt, &calWidgets.balance, &calWidgets.whitePt};
    const char *names[3] = {"blackPt", "balance", "whitePt"};
    const char *labels[3] = {"Black Point", "Balance", "White Point"};
    for (int i = 0; i < 3; ++i) {
        XmString s = XmStringCreateLocalized(Str(labels[i]));
        *entries[i] = XtVaCreateManagedWidget(names[i], xmPushButtonWidgetClass, menu, XmNlabelString, s, nullptr);
        XmStringFree(s);
        XtAddCallback(*entries[i], XmNactivateCallback, AdjustTypeCB, nullptr);
    }
    XmString label = XmStringCreateLocalized(Str("Adjust:"));
    Arg args[3];
    XtSetArg(args[0], XmNsubMenuId, menu);
    XtSetArg(args[1], XmNlabelString, label);
    XtSetArg(args[2], XmNmenuHistory, calWidgets.whitePt);
    calWidgets.adjustType = XmCreateOptionMenu(colorForm, Str("adjustType"), args, 3);
    XmStringFree(label);
    PlaceBelow(calWidgets.adjustType, nullptr);
    // Undoes PlaceBelow's right attachment so the option menu keeps its own width at the left.
    XtVaSetValues(calWidgets.adjustType, XmNrightAttachment, XmATTACH_NONE, nullptr);
    XtManageChild(calWidgets.adjustType);

    // Fraction base 100 makes the left and right positions below percentages of the slider form's
    // width.
    Widget sliders = XtVaCreateManagedWidget("adjustSliderForm", xmFormWidgetClass, colorForm, XmNfractionBase,
                                             100, nullptr);
    PlaceBelow(sliders, calWidgets.adjustType);
    XtVaSetValues(sliders, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 6, nullptr);

    const char *channel[3] = {"red", "green", "blue"};
    const char *channelLabel[3] = {"Red", "Green", "Blue"};
    Widget above2 = nullptr;
    for (int c = 0; c < 3; ++c) {
        const std::string base = channel[c];
        Widget name = Label(sliders, (base + "Label").c_str(), channelLabel[c]);
        // Each scale starts at 0..255, the range of the black and white points.
        Widget scale = XtVaCreateManagedWidget((base + "Adjust").c_str(), xmScaleWidgetClass, sliders, XmNorientation,
                                               XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 255, XmNvalue, 0, nullptr);
        Widget value = Label(sliders, (base + "ValText").c_str(), "-255");
        // Label, scale and value share one row, each attached under the previous row's scale; the
        // red row attaches to the form's top, where the null topWidget plays no part.
        for (Widget w : {name, scale, value})
            XtVaSetValues(w, XmNtopAttachment, above2 ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above2,
                          XmNtopOffset, 4, XmNleftAttachment, XmATTACH_POSITION, XmNrightAttachment,
                          XmATTACH_POSITION, nullptr);
        // Columns are name 0-14%, scale 14-88% and value 88-100%; on a 500-pixel form the scale
        // would span pixels 70 to 440.
        XtVaSetValues(name, XmNleftPosition, 0, XmNrightPosition, 14, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
        XtVaSetValues(scale, XmNleftPosition, 14, XmNrightPosition, 88, nullptr);
        XtVaSetValues(value, XmNleftPosition, 88, XmNrightPosition, 100, XmNalignment, XmALIGNMENT_END, nullptr);
        // Client data is the channel as 1 (red), 2 (green) or 3 (blue), carried through intptr_t
        // into the pointer, for drags and value changes alike.
        XtAddCallback(scale, XmNdragCallback, NewAdjustValue, reinterpret_cast<XtPointer>(intptr_t(c + 1)));
        XtAddCallback(scale, XmNvalueChangedCallback, NewAdjustValue, reinterpret_cast<XtPointer>(intptr_t(c + 1)));
        calWidgets.adjust[c] = scale;
        calWidgets.valText[c] = value;
        above2 = scale;
    }
    return frame;
}

}  // namespace

Widget CreateMainWindowShell(Display *display)
{
    // With XmDO_NOTHING a window manager close does not destroy the shell, and nothing here
    // handles the close request.
    Widget shell = XtVaAppCreateShell("mainWindowShell", "CalApp", applicationShellWidgetClass, display, XmNtitle,
                                      "Zelto Lumograph Monitor Calibration", XmNiconName, "Calibration",
                                      XmNdeleteResponse, XmDO_NOTHING, nullptr);
    calWidgets.mainWindowShell = shell;
    Widget mainWindow = XmCreateMainWindow(shell, Str("mainWindow"), nullptr, 0);
    calWidgets.mainWindow = mainWindow;
    Widget bar = XmCreateMenuBar(mainWindow, Str("pullDownMenu"), nullptr, 0);
    XtVaSetValues(bar, XmNmenuAccelerator, "<KeyUp>F10", nullptr);
    BuildMenus(bar);
    XtManageChild(bar);

    // The form is created unmanaged and managed only after all panels are added, so its layout is
    // worked out once.
    Widget form = XtVaCreateWidget("workAreaForm", xmFormWidgetClass, mainWindow, nullptr);
    Widget gamma = BuildGammaTarget(form);
    Widget trim = BuildSwatchAndTrim(form, gamma);
    Widget color = BuildColorAdjust(form, trim);
    Widget rampFrame = Frame(form, "grayRampFrame", color);
    // Only this last frame is attached to the form's bottom, so when the window grows taller the
    // gray ramp frame takes the extra height.
    XtVaSetValues(rampFrame, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 6, nullptr);
    calWidgets.grayRamp = XtVaCreateManagedWidget("grayRamp", xmDrawingAreaWidgetClass, rampFrame, XmNwidth, 486,
                                                  XmNheight, 48, nullptr);
    XtAddCallback(calWidgets.grayRamp, XmNexposeCallback, RedrawGrayRamp, nullptr);
    XtManageChild(form);

    // The bar becomes the menu bar and the form the work area; no command window or scroll bars
    // are given.
    XmMainWindowSetAreas(mainWindow, bar, nullptr, nullptr, nullptr, form);
    XtManageChild(mainWindow);
    return shell;
}
