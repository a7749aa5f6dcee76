// The classic dialog filter (ClassicDialogFilter.h).
#include "ClassicDialogFilter.h"

#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace filters {

namespace {

// Kept between calls because ModalDialog calls the filter with no context. ClassicModalDialog
// clears it afterwards, so a later dialog falls back to the host's handler.
EventProc gEventProc = nullptr;

}  // namespace

void SetClassicDialogEventProc(EventProc proc) { gEventProc = proc; }

bool ClassicDialogKey(DialogPtr dialog, const EventRecord *event, int16_t *item, int16_t ok, int16_t cancel)
{
    // Only key-down and auto-repeat events count as keys. Everything else returns false and goes
    // on to the filter's switch.
    if (!event || (event->what != keyDown && event->what != autoKey)) return false;
    const uint8_t ch = uint8_t(event->message & charCodeMask);
    const bool command = (event->modifiers & cmdKey) != 0;
    int16_t button = 0;
    if (ch == 13 || ch == 3)
        button = ok;
    else if (ch == 27 || (command && ch == '.'))
        button = cancel;
    // With no matching key, item is left untouched, so a caller's own filter can still handle the
    // event.
    if (!button) return false;
    FlashDialogButton(dialog, button);
    if (item) *item = button;
    return true;
}

Boolean ClassicDialogFilter(DialogPtr dialog, EventRecord *event, int16_t *item)
{
    if (!event) return false;
    if (ClassicDialogKey(dialog, event, item)) return true;
    switch (event->what) {
    case mouseDown: {
        WindowPtr w = nullptr;
        // Only a press in this dialog's own drag region is taken. The drag is limited to the
        // desktop's bounds inset by 4 pixels.
        if (FindWindow(event->where, &w) == inDrag && w == dialog) {
            Rect limit = (**GetGrayRgn()).rgnBBox;
            InsetRect(&limit, 4, 4);
            DragWindow(dialog, event->where, &limit);
            event->what = nullEvent;  // taken: ModalDialog sees nothing more
        }
        return false;
    }
    case updateEvt:
    case activateEvt:
        // For these events the message holds the window. The dialog's own events reach ModalDialog
        // so it draws itself, while other windows' events are handed off and then blanked.
        if (reinterpret_cast<WindowPtr>(event->message) != dialog) {
            if (gEventProc)
                gEventProc(event);
            else
                RideduHostEventProc(event);
            event->what = nullEvent;
        }
        return false;
    default:
        return false;
    }
}

void ClassicModalDialog(EventProc eventProc, int16_t *item)
{
    // The procedure must be set before ModalDialog starts, since the filter reads it on each
    // event.
    SetClassicDialogEventProc(eventProc);
    ModalDialog(&ClassicDialogFilter, item);
    SetClassicDialogEventProc(nullptr);
}

}  // namespace filters
