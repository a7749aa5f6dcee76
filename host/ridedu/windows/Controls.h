// Control Manager: buttons, check boxes, radio buttons, scroll bars and
// pop-up menus, and control definition procedures supplied by modules.
//
// A control's procID selects its definition: procID = id * 16 + variation.
// Definitions 0 (buttons: variation 0 push button, 1 check box, 2 radio
// button, +8 the window's font), 1 (scroll bar) and 63 (pop-up menu) are the
// host's; a module registers its own under the id its 'CNTL' resources
// name (RegisterCodeResource). A definition is called with the classic
// messages; regions are rectangles; points travel packed in the parameter
// as (v << 16) | (h & 0xFFFF); the parameter is pointer-sized, so a region
// handle or a pointer fits in it.
//
// Pop-up controls: created from a 'CNTL' whose value is the title's style
// and justification, min the menu id and max the title width, as the
// classic pop-up definition reads them. After creation value is the chosen
// item (1-based), min 1 and max the item count. contrlData is a handle to
// PopupPrivateData: the menu and its id, so that a module can reach the
// menu, change it at run time (the control shows the change at its next
// drawing) and then call SetControlMaximum.
#pragma once

#include "protocol/Types.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/windows/Windows.h"

struct ControlRecord;
typedef ControlRecord *ControlPtr;
typedef ControlPtr *ControlHandle;
typedef void (*ControlActionProcPtr)(ControlHandle theControl, int16_t partCode);
typedef intptr_t (*ControlDefProcPtr)(int16_t varCode, ControlHandle theControl, int16_t message, intptr_t param);

struct ControlRecord {
    ControlHandle nextControl;
    WindowPtr contrlOwner;
    Rect contrlRect;
    uint8_t contrlVis;         // 255 visible, 0 hidden
    uint8_t contrlHilite;      // 0 normal, a part code while pressed, 255 dimmed (inactive)
    int16_t contrlValue;
    int16_t contrlMin;
    int16_t contrlMax;
    Handle contrlDefProc;      // null here: see defProc
    Handle contrlData;         // the definition's own
    ControlActionProcPtr contrlAction;
    intptr_t contrlRfCon;
    Str255 contrlTitle;
    // The host's own fields.
    ControlDefProcPtr defProc;
    int16_t varCode;
    int16_t procID;
};

struct PopupPrivateData {
    MenuHandle mHandle;
    int16_t mID;
    // The host's own: the title's width and style from the 'CNTL'.
    int16_t titleWidth;
    int16_t titleStyle;
};
typedef PopupPrivateData *PopupPrivateDataPtr;
typedef PopupPrivateDataPtr *PopupPrivateDataHandle;

// Indicator drag limits, answered to thumbCntl.
struct IndicatorDragConstraint {
    Rect limitRect;
    Rect slopRect;
    int16_t axis;
};

enum : int16_t {
    pushButProc = 0,
    checkBoxProc = 1,
    radioButProc = 2,
    useWFont = 8,
    scrollBarProc = 16,
    popupMenuProc = 1008,
};

enum : int16_t {
    popupFixedWidth = 1,
    popupUseAddResMenu = 4,
    popupUseWFont = 8,
};

// Part codes.
enum : int16_t {
    kPopUpMenuPart = 2,
    inButton = 10,
    inCheckBox = 11,
    inUpButton = 20,
    inDownButton = 21,
    inPageUp = 22,
    inPageDown = 23,
    inThumb = 129,
};

// Definition messages.
enum : int16_t {
    drawCntl = 0,
    testCntl = 1,
    calcCRgns = 2,
    initCntl = 3,
    dispCntl = 4,
    posCntl = 5,
    thumbCntl = 6,
    dragCntl = 7,
    autoTrack = 8,
    calcCntlRgn = 10,
    calcThumbRgn = 11,
};

enum : int16_t { noConstraint = 0, hAxisOnly = 1, vAxisOnly = 2 };

extern "C" {

ControlHandle NewControl(WindowPtr owner, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                         int16_t value, int16_t min, int16_t max, int16_t procID, intptr_t refCon);
// From a 'CNTL' resource; null (ResError set) when there is none or its
// definition is unknown.
ControlHandle GetNewControl(int16_t controlID, WindowPtr owner);
void DisposeControl(ControlHandle theControl);
void KillControls(WindowPtr theWindow);

void DrawControls(WindowPtr theWindow);
void Draw1Control(ControlHandle theControl);
void UpdateControls(WindowPtr theWindow, RgnHandle updateRgn);
void ShowControl(ControlHandle theControl);
void HideControl(ControlHandle theControl);
void HiliteControl(ControlHandle theControl, int16_t hiliteState);
void MoveControl(ControlHandle theControl, int16_t h, int16_t v);
void SizeControl(ControlHandle theControl, int16_t w, int16_t h);

int16_t GetControlValue(ControlHandle theControl);
void SetControlValue(ControlHandle theControl, int16_t newValue);
int16_t GetControlMinimum(ControlHandle theControl);
void SetControlMinimum(ControlHandle theControl, int16_t newMinimum);
int16_t GetControlMaximum(ControlHandle theControl);
void SetControlMaximum(ControlHandle theControl, int16_t newMaximum);
void GetControlTitle(ControlHandle theControl, Str255 title);
void SetControlTitle(ControlHandle theControl, ConstStr255Param title);
intptr_t GetControlReference(ControlHandle theControl);
void SetControlReference(ControlHandle theControl, intptr_t data);
ControlActionProcPtr GetControlAction(ControlHandle theControl);
void SetControlAction(ControlHandle theControl, ControlActionProcPtr actionProc);

int16_t GetCtlValue(ControlHandle theControl);
void SetCtlValue(ControlHandle theControl, int16_t theValue);
int16_t GetCtlMin(ControlHandle theControl);
void SetCtlMin(ControlHandle theControl, int16_t minValue);
int16_t GetCtlMax(ControlHandle theControl);
void SetCtlMax(ControlHandle theControl, int16_t maxValue);
void GetCTitle(ControlHandle theControl, Str255 title);
void SetCTitle(ControlHandle theControl, ConstStr255Param title);
intptr_t GetCRefCon(ControlHandle theControl);
void SetCRefCon(ControlHandle theControl, intptr_t data);

// Points are local to the control's window.
int16_t TestControl(ControlHandle theControl, Point thePt);
int16_t FindControl(Point thePoint, WindowPtr theWindow, ControlHandle *theControl);
// Follows the press that started at startPoint: the part hilites while the
// mouse is in it and actionProc runs at each step ((ControlActionProcPtr)-1:
// the control's own action, or the definition's autoTrack). Indicators are
// dragged by the definition (dragCntl) or by the Control Manager within
// the thumbCntl limits, then positioned (posCntl). Returns the part where
// the press ended, 0 outside.
int16_t TrackControl(ControlHandle theControl, Point startPoint, ControlActionProcPtr actionProc);

// Registers a module's code: type 'CDEF' with the definition id that
// procIDs name, and a name for messages and lookups. The registration
// belongs to the resource file current when it is made (the calling
// module's): controls made while that file is current use it. paramErr for
// another type or a null procedure.
OSErr RegisterCodeResource(OSType type, int16_t id, const char *name, ProcPtr proc);
ProcPtr GetRegisteredCode(OSType type, int16_t id);
ProcPtr GetNamedRegisteredCode(OSType type, const char *name);

}  // extern "C"

namespace ridedu::controls {
bool IsControl(ControlHandle control);
// The menu of a pop-up control, or null for any other control.
MenuHandle PopUpMenuOf(ControlHandle control);
}  // namespace ridedu::controls
