// Plug-in utility routines for dialogs: the about box, placing and making
// moveable-modal dialogs, the moveable-modal loop, the default button's
// outline and group boxes, numbers and texts in edit fields, pop-up and
// check box values, alerts, the slider thumb and cursors.
#pragma once

#include "protocol/HostProcs.h"
#include "ridedu/windows/Dialogs.h"

extern "C" {

// Shows the about dialog dlogID of the current resource chain (with the
// ParamText strings set before) until OK, a click or a key dismisses it.
void ShowAbout(int16_t dlogID);

// Rewrites a 'DLOG' template's bounds before GetNewDialog reads it (the
// Resource Manager gives GetNewDialog the same handle): centred across the
// screen, with a third of the free height below the menu bar above it and
// at least 20 pixels between the menu bar and its top. The template's
// position word, when it has one, is cleared so that the bounds are used.
void CenterDialog(Handle dlogTemplate);
// Makes a 'DLOG' template a moveable-modal window (procID movableDBoxProc).
// This host lets every such dialog move, whatever hostSignature is.
void SetUpMoveableModal(Handle dlogTemplate, OSType hostSignature);
// Waits for the next item hit of a moveable-modal dialog. The filter sees
// each event first and may take it. Null events, and update and activate
// events of other windows, go to eventProc. A press in the title bar moves
// the dialog. Return and Enter pick the default item, Escape and
// Command-period the cancel item (item 2 when none was set).
void MoveableModalDialog(DialogPtr dialog, EventProc eventProc, ModalFilterProcPtr filter, int16_t *item);

// Makes user item `userItem` draw the default button's outline: a 3-pixel
// round rectangle (corner 16) 4 pixels outside the default item.
void SetOutlineOKHook(DialogPtr dialog, int16_t userItem);
// Makes the item draw as a group box: a grey frame along its rectangle.
void SetOutlineGroup(DialogPtr dialog, int16_t item);

// Nonzero when the field holds a whole number in [min, max], stored in
// *value. Otherwise an alert tells the user the range, the field is
// selected again, zero is returned and *value is the number clamped into
// the range (the previous *value clamped when the text is no number).
Boolean FetchNumber(DialogPtr dialog, int16_t item, int32_t min, int32_t max, int32_t *value);
void StuffNumber(DialogPtr dialog, int16_t item, int32_t value);
void FetchText(DialogPtr dialog, int16_t item, Str255 text);
void StuffText(DialogPtr dialog, int16_t item, ConstStr255Param text);
// A whole number, with an optional sign and spaces around; false for any
// other text or a number past the 32-bit range.
Boolean StringToNumber(ConstStr255Param text, int32_t *value);
// Makes the edit item the active field with all its text selected.
void SelectTextItem(DialogPtr dialog, int16_t item);

int16_t GetPopUpMenuValue(DialogPtr dialog, int16_t item);
void SetPopUpMenuValue(DialogPtr dialog, int16_t item, int16_t value);
Boolean GetCheckBoxState(DialogPtr dialog, int16_t item);
void SetCheckBoxState(DialogPtr dialog, int16_t item, Boolean state);

// The 'ALRT' centred as CenterDialog places dialogs, shown as a caution
// alert; the item hit.
int16_t ShowAlert(int16_t alrtID);
// A slider thumb below the pen location: a filled triangle pointing up,
// 9 pixels wide and 5 high, its tip at the pen. The pen stays where it was.
void DrawPISlider();
// Hilites the button about 8 ticks.
void FlashDialogButton(DialogPtr dialog, int16_t item);
void SetArrowCursor();

}  // extern "C"

namespace ridedu::utils {
// Where CenterDialog puts a dialog of this size (global bounds).
Rect CenteredBounds(int32_t width, int32_t height);
}  // namespace ridedu::utils
