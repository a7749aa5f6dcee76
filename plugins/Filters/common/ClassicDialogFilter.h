// The classic dialog filter: a ModalDialog filter procedure for the
// filters' plain modal dialogs (item 1 OK, item 2 Cancel).
//   - Return or Enter chooses OK, Escape or Command-period Cancel, each
//     flashing its button first;
//   - a press in the title bar drags the dialog;
//   - update and activate events of other windows go to the host's event
//     procedure, so the document windows behind stay drawn.
// The host's event procedure is set with SetClassicDialogEventProc before
// ModalDialog runs (or use ClassicModalDialog, which does both).
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"
#include "ridedu/windows/Dialogs.h"

namespace filters {

constexpr int16_t kClassicOK = 1;
constexpr int16_t kClassicCancel = 2;

// The procedure other windows' update and activate events go to; null
// hands them to the host layer's own handler.
void SetClassicDialogEventProc(EventProc proc);

// The keys alone: Return (13) or Enter (3) gives `ok`, Escape (27) or
// Command-period gives `cancel`, after flashing that button; true when the
// key was taken. Dialogs with filters of their own call it first.
bool ClassicDialogKey(DialogPtr dialog, const EventRecord *event, int16_t *item, int16_t ok = kClassicOK,
                      int16_t cancel = kClassicCancel);

// The filter procedure itself, for ModalDialog.
Boolean ClassicDialogFilter(DialogPtr dialog, EventRecord *event, int16_t *item);

// ModalDialog with the classic filter, other windows' events going to
// eventProc.
void ClassicModalDialog(EventProc eventProc, int16_t *item);

}  // namespace filters
