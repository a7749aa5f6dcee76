// Events in dialogs: DialogSelect, the modal loop with its filter and the
// keyboard's default and cancel items, and the host's event procedure.
#include <algorithm>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::dialogs {

namespace {

using toolbox::PortScope;

// True only when the item exists, its kind has the control bit and it carries a handle, so callers
// can cast that handle to a ControlHandle without meeting null.
bool IsControlItem(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect r;
    Handle h;
    return ItemInfo(dialog, item, type, r, h) && (Kind(type) & ctrlItem) && h;
}

// An item that the keyboard may pick: it exists, is enabled, and a control
// item is not dimmed.
bool Pickable(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect r;
    Handle h;
    if (!ItemInfo(dialog, item, type, r, h) || !Enabled(type) || Hidden(r)) return false;
    if ((Kind(type) & ctrlItem) && h) {
        auto c = reinterpret_cast<ControlHandle>(h);
        if (!controls::IsControl(c) || (**c).contrlHilite == 255) return false;
    }
    return true;
}

// Searches forward from the item after the active field and wraps around, so the active field is
// checked last. Example: 5 items with editField 2 (item 3): current is 3, and k = 1 gives
// (3-1+1+5)%5+1 = 4, then 5, 1, 2, 3. With no field active (editField -1), current is 0 and the
// search starts at item 1. The field it lands on gets all its text selected.
void MoveToNextField(DialogPtr dialog)
{
    DialogHost *h = HostOf(dialog);
    const int16_t n = int16_t(h->items.size());
    const int16_t current = int16_t(Peek(dialog)->editField + 1);
    for (int16_t k = 1; k <= n; ++k) {
        const int16_t item = int16_t((current - 1 + k + n) % n + 1);
        const Item &it = h->items[size_t(item - 1)];
        if (Kind(it.type) == editText && !Hidden(it.rect)) {
            ActivateField(dialog, item, 0, 32767);
            return;
        }
    }
}

// Coordinates are made local under the dialog's port before the hit test. A control is tracked
// first, and it counts only if the mouse is released inside a part, the item is enabled and the
// window is still a dialog after tracking.
bool MouseInDialog(DialogPtr dialog, const EventRecord &ev, int16_t &itemHit)
{
    DialogHost *h = HostOf(dialog);
    PortScope port(dialog);
    Point p = ev.where;
    GlobalToLocal(&p);
    const int16_t index = FindDialogItem(dialog, p);
    if (index < 0) return false;
    const int16_t item = int16_t(index + 1);
    // A copy of the item record, not a reference into the items vector.
    const Item it = h->items[size_t(index)];
    const int16_t kind = Kind(it.type);
    if ((kind & ctrlItem) && it.handle) {
        auto c = reinterpret_cast<ControlHandle>(it.handle);
        // -1 asks TrackControl to use the control's own action procedure, as in the classic
        // Control Manager.
        const int16_t part = TrackControl(c, p, reinterpret_cast<ControlActionProcPtr>(-1));
        if (!part || !Enabled(it.type) || !IsDialog(dialog)) return false;
        itemHit = item;
        return true;
    }
    if (kind == editText) {
        if (!Enabled(it.type)) return false;
        DialogPeek d = Peek(dialog);
        // A click in a field that is not active first activates it with an empty selection at 0.
        // TEClick then places the caret, and with Shift held it extends the selection.
        if (d->editField != index) ActivateField(dialog, item, 0, 0);
        if (d->textH) TEClick(p, (ev.modifiers & shiftKey) ? 1 : 0, d->textH);
        itemHit = item;
        return true;
    }
    // Any other kind, such as static text or a picture, reports a hit only when enabled.
    if (!Enabled(it.type)) return false;
    itemHit = item;
    return true;
}

// Return, Enter and Escape are never typed into a field, because StandardKeys handles them before
// this runs. Tab moves to the next field but reports no item. Command keys other than
// Command-period are left alone.
bool KeyInDialog(DialogPtr dialog, const EventRecord &ev, int16_t &itemHit)
{
    const uint8_t ch = uint8_t(ev.message & charCodeMask);
    if ((ev.modifiers & cmdKey) && ch != '.') return false;
    if (ch == kReturnCharCode || ch == kEnterCharCode || ch == kEscapeCharCode) return false;
    if (ch == kTabCharCode) {
        MoveToNextField(dialog);
        return false;
    }
    DialogPeek d = Peek(dialog);
    if (!d->textH || d->editField < 0) return false;
    const int16_t item = int16_t(d->editField + 1);
    int16_t type;
    Rect r;
    Handle h;
    if (!ItemInfo(dialog, item, type, r, h) || !Enabled(type)) return false;  // a disabled field eats keys
    TEKey(ch, d->textH);
    itemHit = item;
    return true;
}

// Runs only for dialogs whose host set tracksCursor. Over any edit text item, hidden or disabled
// ones included, the cursor becomes an I-beam; if that cursor cannot be loaded, the cursor is left
// as it was. Everywhere else it is the arrow.
void TrackCursor(DialogPtr dialog)
{
    DialogHost *h = HostOf(dialog);
    if (!h || !h->tracksCursor) return;
    PortScope port(dialog);
    Point p;
    GetMouse(&p);
    const int16_t index = FindDialogItem(dialog, p);
    const bool overField = index >= 0 && Kind(h->items[size_t(index)].type) == editText;
    if (overField) {
        if (CursHandle c = GetCursor(iBeamCursor)) SetCursor(*c);
    } else {
        SetCursor(&::qd.arrow);
    }
}

bool IsCancelKey(const EventRecord &ev)
{
    const uint8_t ch = uint8_t(ev.message & charCodeMask);
    return ch == kEscapeCharCode || (ch == '.' && (ev.modifiers & cmdKey));
}

bool IsDefaultKey(const EventRecord &ev)
{
    const uint8_t ch = uint8_t(ev.message & charCodeMask);
    return ch == kReturnCharCode || ch == kEnterCharCode;
}

}  // namespace

// Only control items flash. The button is highlighted for 8 ticks of Delay, about 133 ms at 60 per
// second, and then unhighlighted.
void FlashItem(DialogPtr dialog, int16_t item)
{
    if (!IsControlItem(dialog, item)) return;
    int16_t type;
    Rect r;
    Handle h;
    ItemInfo(dialog, item, type, r, h);
    auto c = reinterpret_cast<ControlHandle>(h);
    HiliteControl(c, inButton);
    uint32_t ignored;
    Delay(8, &ignored);
    HiliteControl(c, 0);
}

// The item reported when the run is stopped. An in-range aCancelItem wins. Otherwise item 2 is
// used if it is a control, as a dialog's second button usually is, and item 1 in every other case.
// Example: aCancelItem 0 with a button at item 2 gives 2.
int16_t AbandonItem(DialogPtr dialog)
{
    const int16_t cancel = IsDialog(dialog) ? Peek(dialog)->aCancelItem : 0;
    if (cancel > 0 && cancel <= ItemCount(dialog)) return cancel;
    if (IsControlItem(dialog, 2)) return 2;
    return 1;
}

// The default filter's keyboard: Return and Enter pick the default item,
// Escape and Command-period the cancel item (when one is set, or
// `cancelFallback` when it is nonzero and none is).
bool StandardKeys(DialogPtr dialog, const EventRecord &ev, int16_t &itemHit, int16_t cancelFallback)
{
    if (ev.what != keyDown && ev.what != autoKey) return false;
    int16_t item = 0;
    if (IsDefaultKey(ev))
        item = Peek(dialog)->aDefItem;
    else if (IsCancelKey(ev))
        item = Peek(dialog)->aCancelItem > 0 ? Peek(dialog)->aCancelItem : cancelFallback;
    // Pickable turns down disabled, hidden and dimmed (hilite 255) items, so Return over a dimmed
    // default button picks nothing and does not flash it.
    if (item <= 0 || !Pickable(dialog, item)) return false;
    FlashItem(dialog, item);
    itemHit = item;
    return true;
}

}  // namespace ridedu::dialogs

using namespace ridedu::dialogs;
using ridedu::toolbox::PortScope;

extern "C" {

// Update and activate events belong to the window in message. A mouse-down counts only in a
// dialog's content region. Every other event goes to the front window.
Boolean IsDialogEvent(const EventRecord *theEvent)
{
    if (!theEvent) return 0;
    switch (theEvent->what) {
    case updateEvt:
    case activateEvt:
        return IsDialog(reinterpret_cast<WindowPtr>(theEvent->message)) ? 1 : 0;
    case mouseDown: {
        WindowPtr w = nullptr;
        return FindWindow(theEvent->where, &w) == inContent && IsDialog(w) ? 1 : 0;
    }
    default:
        return IsDialog(FrontWindow()) ? 1 : 0;
    }
}

// Both outputs are cleared first. True is returned only for a mouse or key hit; update, activate
// and null events do their work but report no item. A mouse-down takes whatever window FindWindow
// names, whichever part was hit.
Boolean DialogSelect(const EventRecord *theEvent, DialogPtr *theDialog, int16_t *itemHit)
{
    if (theDialog) *theDialog = nullptr;
    if (itemHit) *itemHit = 0;
    if (!theEvent) return 0;
    const EventRecord &ev = *theEvent;
    DialogPtr dialog = nullptr;
    switch (ev.what) {
    case updateEvt:
    case activateEvt:
        dialog = reinterpret_cast<WindowPtr>(ev.message);
        break;
    case mouseDown:
        FindWindow(ev.where, &dialog);
        break;
    default:
        dialog = FrontWindow();
        break;
    }
    if (!IsDialog(dialog)) return 0;
    if (theDialog) *theDialog = dialog;
    DialogPeek d = Peek(dialog);
    int16_t item = 0;
    bool hit = false;
    switch (ev.what) {
    case updateEvt: {
        BeginUpdate(dialog);
        RgnHandle vis = dialog->visRgn;
        UpdateDialog(dialog, vis);
        // EndUpdate is called only if the window is still a dialog after UpdateDialog has drawn
        // it.
        if (IsDialog(dialog)) EndUpdate(dialog);
        break;
    }
    case activateEvt:
        if (d->textH) {
            // activeFlag in modifiers tells activation from deactivation, so the caret and
            // selection show only in the active dialog.
            if (ev.modifiers & activeFlag)
                TEActivate(d->textH);
            else
                TEDeactivate(d->textH);
        }
        break;
    case mouseDown:
        hit = MouseInDialog(dialog, ev, item);
        break;
    case keyDown:
    case autoKey:
        hit = KeyInDialog(dialog, ev, item);
        break;
    // Null events blink the caret and keep the cursor shape up to date.
    case nullEvent:
        if (d->textH) TEIdle(d->textH);
        TrackCursor(dialog);
        break;
    default:
        break;
    }
    if (hit && itemHit) *itemHit = item;
    return hit ? 1 : 0;
}

void ModalDialog(ModalFilterProcPtr filterProc, int16_t *itemHit)
{
    if (itemHit) *itemHit = 0;
    // The front window, or else the frontmost dialog (one a module forgot
    // to show still gets its events, and a stopped run still ends it).
    DialogPtr dialog = FrontWindow();
    // Falls back to the first dialog in WindowList order.
    if (!IsDialog(dialog)) {
        dialog = nullptr;
        for (WindowPtr w : ridedu::windows::WindowList())
            if (IsDialog(w)) {
                dialog = w;
                break;
            }
    }
    // With no dialog at all, one event is consumed and *itemHit stays 0.
    if (!dialog) {
        EventRecord ev;
        GetNextEvent(everyEvent, &ev);
        return;
    }
    for (;;) {
        // Checked before each event, so a stopped run ends the loop with AbandonItem's item rather
        // than waiting for input.
        if (ridedu::events::RunStopped()) {
            if (itemHit) *itemHit = AbandonItem(dialog);
            return;
        }
        EventRecord ev;
        GetNextEvent(everyEvent, &ev);
        int16_t item = 0;
        // The filter runs with the dialog's port current. A true return ends the loop with
        // whatever item the filter set.
        if (filterProc) {
            PortScope port(dialog);
            if (filterProc(dialog, &ev, &item)) {
                if (itemHit) *itemHit = item;
                return;
            }
        }
        // If the dialog is gone after filtering, the loop ends with *itemHit 0.
        if (!IsDialog(dialog)) return;
        if (StandardKeys(dialog, ev, item, 0)) {
            if (itemHit) *itemHit = item;
            return;
        }
        // Updates and activates for other windows are passed on and the loop keeps going.
        // Non-dialogs go to the host procedure, and other dialogs go through DialogSelect with its
        // result ignored.
        const bool forOther = (ev.what == updateEvt || ev.what == activateEvt) &&
                              reinterpret_cast<WindowPtr>(ev.message) != dialog;
        if (forOther) {
            if (!IsDialogEvent(&ev)) RideduHostEventProc(&ev);
            else {
                DialogPtr other = nullptr;
                DialogSelect(&ev, &other, &item);
            }
            continue;
        }
        // A drag in the dialog's title bar moves it. A click in any other window beeps and is
        // dropped, which is what keeps the dialog modal.
        if (ev.what == mouseDown) {
            WindowPtr w = nullptr;
            const int16_t part = FindWindow(ev.where, &w);
            if (w == dialog && part == inDrag) {
                DragWindow(dialog, ev.where, nullptr);
                continue;
            }
            if (w != dialog) {
                SysBeep(1);
                continue;
            }
        }
        DialogPtr which = nullptr;
        // Only a hit reported for this same dialog ends the loop.
        if (DialogSelect(&ev, &which, &item) && which == dialog) {
            if (itemHit) *itemHit = item;
            return;
        }
    }
}

// Every event is counted, but only updates to known windows are handled. A dialog is redrawn
// through DialogSelect. For any other window, BeginUpdate and EndUpdate empty its update region,
// so the update is not posted again.
void RideduHostEventProc(EventRecord *event)
{
    if (!event) return;
    ridedu::windows::CountHostEvent(event->what);
    if (event->what != updateEvt) return;
    WindowPtr w = reinterpret_cast<WindowPtr>(event->message);
    if (!ridedu::windows::IsWindow(w)) return;
    if (IsDialog(w)) {
        DialogPtr which = nullptr;
        int16_t item = 0;
        DialogSelect(event, &which, &item);
        return;
    }
    // A window no one draws here: taken as drawn.
    BeginUpdate(w);
    EndUpdate(w);
}

}  // extern "C"
