// Dialog Manager: dialogs from 'DLOG' and 'DITL' resources (or an item list
// in memory), their items, the modal loop, and alerts from 'ALRT'.
//
// Item kinds: buttons, check boxes and radio buttons (controls; the Dialog
// Manager only reports their hits, modules set their values), resource
// controls ('CNTL', pop-up menus and module definitions included), static
// text (^0..^3 replaced by the ParamText strings when drawn), edit text
// (one active field with a real one-line editor: every keystroke reports
// the field; Return and Enter pick the default item, Tab moves to the next
// field), icons, pictures (drawn once a picture interpreter is there) and
// user items (their procedure draws them with the dialog as the port;
// enabled ones report clicks). Disabled items report nothing.
//
// Item rectangles are local to the dialog. A hidden item has 16384 added
// to its left and right, as GetDialogItem reports it.
//
// When the event source stops the run (EventSource.h), ModalDialog and the
// alerts end with the cancel item (item 2 when none was set and item 2 is
// a control, else item 1).
#pragma once

#include <string>

#include "ridedu/windows/Controls.h"
#include "ridedu/events/Events.h"
#include "ridedu/windows/TextEdit.h"
#include "ridedu/windows/Windows.h"

typedef WindowPtr DialogPtr;
typedef void (*UserItemProcPtr)(DialogPtr theDialog, int16_t itemNo);
typedef Boolean (*ModalFilterProcPtr)(DialogPtr theDialog, EventRecord *theEvent, int16_t *itemHit);

struct DialogRecord {
    WindowRecord window;
    Handle items;          // a copy of the item list the dialog was made from
    TEHandle textH;        // the editor of the active edit field
    int16_t editField;     // the active edit field's item number minus one, or -1
    int16_t editOpen;
    int16_t aDefItem;      // the default item (1)
    // The host's own fields.
    int16_t aCancelItem;   // 0: none set
    int16_t resourceID;    // the 'DLOG' or 'ALRT' id, 0 for NewDialog
};
typedef DialogRecord *DialogPeek;

// Item types; itemDisable is added to disable an item.
enum : int16_t {
    userItem = 0,
    helpItem = 1,
    ctrlItem = 4,
    btnCtrl = 0,
    chkCtrl = 1,
    radCtrl = 2,
    resCtrl = 3,
    statText = 8,
    editText = 16,
    iconItem = 32,
    picItem = 64,
    itemDisable = 128,
};

enum : int16_t { kStopIcon = 0, kNoteIcon = 1, kCautionIcon = 2 };

extern "C" {

DialogPtr GetNewDialog(int16_t dialogID, void *dStorage, WindowPtr behind);
// itemList: a handle in the 'DITL' layout; the dialog keeps its own copy.
DialogPtr NewDialog(void *dStorage, const Rect *boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                    WindowPtr behind, Boolean goAwayFlag, intptr_t refCon, Handle itemList);
DialogPtr NewColorDialog(void *dStorage, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                         int16_t procID, WindowPtr behind, Boolean goAwayFlag, intptr_t refCon, Handle items);
void CloseDialog(DialogPtr theDialog);
void DisposeDialog(DialogPtr theDialog);
void DisposDialog(DialogPtr theDialog);

void DrawDialog(DialogPtr theDialog);
// Draws the items that meet the region (its bounding box).
void UpdateDialog(DialogPtr theDialog, RgnHandle updateRgn);

void ModalDialog(ModalFilterProcPtr filterProc, int16_t *itemHit);
Boolean IsDialogEvent(const EventRecord *theEvent);
Boolean DialogSelect(const EventRecord *theEvent, DialogPtr *theDialog, int16_t *itemHit);

void GetDialogItem(DialogPtr theDialog, int16_t itemNo, int16_t *itemType, Handle *item, Rect *box);
void SetDialogItem(DialogPtr theDialog, int16_t itemNo, int16_t itemType, Handle item, const Rect *box);
void GetDItem(DialogPtr theDialog, int16_t itemNo, int16_t *itemType, Handle *item, Rect *box);
void SetDItem(DialogPtr theDialog, int16_t itemNo, int16_t itemType, Handle item, const Rect *box);
void GetDialogItemText(Handle item, Str255 text);
void SetDialogItemText(Handle item, ConstStr255Param text);
void GetIText(Handle item, Str255 text);
void SetIText(Handle item, ConstStr255Param text);
// Makes an edit item the active field and selects start..end (32767: the end).
void SelectDialogItemText(DialogPtr theDialog, int16_t itemNo, int16_t strtSel, int16_t endSel);
void SelIText(DialogPtr theDialog, int16_t itemNo, int16_t strtSel, int16_t endSel);
void HideDialogItem(DialogPtr theDialog, int16_t itemNo);
void ShowDialogItem(DialogPtr theDialog, int16_t itemNo);
void HideDItem(DialogPtr theDialog, int16_t itemNo);
void ShowDItem(DialogPtr theDialog, int16_t itemNo);
// The item under a local point, counted from 0; -1 for none.
int16_t FindDialogItem(DialogPtr theDialog, Point thePt);
int16_t FindDItem(DialogPtr theDialog, Point thePt);
int16_t CountDITL(DialogPtr theDialog);
// Invalidates an item's rectangle: it is drawn again at the next update.
void InvalItem(DialogPtr theDialog, int16_t itemNo);

void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2, ConstStr255Param param3);
// The Dialog Manager draws the default item's outline once it is set here.
OSErr SetDialogDefaultItem(DialogPtr theDialog, int16_t newItem);
OSErr SetDialogCancelItem(DialogPtr theDialog, int16_t newItem);
OSErr SetDialogTracksCursor(DialogPtr theDialog, Boolean tracks);

// Alerts: the item hit; -1 when the alert's stage does not show it.
int16_t Alert(int16_t alertID, ModalFilterProcPtr filterProc);
int16_t StopAlert(int16_t alertID, ModalFilterProcPtr filterProc);
int16_t NoteAlert(int16_t alertID, ModalFilterProcPtr filterProc);
int16_t CautionAlert(int16_t alertID, ModalFilterProcPtr filterProc);
int16_t GetAlertStage();
void ResetAlertStage();

}  // extern "C"

namespace ridedu::dialogs {

bool IsDialog(WindowPtr window);
// Number of items, their type and local rectangle (false for a bad item).
int16_t ItemCount(DialogPtr dialog);
bool ItemInfo(DialogPtr dialog, int16_t item, int16_t &type, Rect &rect, Handle &handle);
// The item a stopped run ends the dialog with.
int16_t AbandonItem(DialogPtr dialog);

// ParamText string `index` (0..3) as it stands (Mac Roman): what a static
// text item's ^0..^3 show when next drawn.
std::string ParamTextString(int index);

// The current ParamText strings (Mac Roman), and a way to keep them while
// the host shows alerts of its own.
class ParamTextScope {
public:
    ParamTextScope();
    ~ParamTextScope();
    ParamTextScope(const ParamTextScope &) = delete;
    ParamTextScope &operator=(const ParamTextScope &) = delete;

private:
    std::string saved_[4];
};

// The host's own alert from the system file, with `message` (Mac Roman)
// as its text: the resource file and the ParamText strings are kept for
// the caller. Returns the item hit.
int16_t HostAlert(const std::string &message, int16_t icon = kCautionIcon);

// Routes ridedu::ui::TellUser to a host alert while a window is open (a
// script dismisses it with `ok`); the message also goes to the sink that
// was there before. Without an open window only that sink gets it.
void RouteMessagesToAlerts();

// Places a dialog or alert template: the position word of 'DLOG' and
// 'ALRT' (0x280A centre, 0x300A alert position, 0x380A stagger, and the
// same on the parent window 0xA80A, 0xB00A, 0xB80A). `bounds` is changed.
void ApplyPosition(uint16_t position, Rect &bounds);

}  // namespace ridedu::dialogs
