// The plug-in dialog utilities.
#include "utils/DialogUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::utils {

namespace {

using toolbox::PortScope;

// The grey used to frame group boxes, 0x8888 on each 16-bit channel.
constexpr RGBColor kGroupGrey{0x8888, 0x8888, 0x8888};

// Rejects a null handle, one the memory manager does not know, one whose block is gone, and one
// shorter than `minimum` bytes.
bool ValidTemplate(Handle h, Size minimum)
{
    return h && memory::IsValidHandle(h) && *h && GetHandleSize(h) >= minimum;
}

// Reads a big-endian signed word at byte offset `at`; the caller must already have checked that at
// + 2 bytes exist.
int16_t ReadS16(Handle h, Size at)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*h);
    return int16_t((p[at] << 8) | p[at + 1]);
}

void WriteS16(Handle h, Size at, int16_t v)
{
    uint8_t *p = reinterpret_cast<uint8_t *>(*h);
    p[at] = uint8_t(uint16_t(v) >> 8);
    p[at + 1] = uint8_t(v);
}

// Centres the bounds at the start of a template and clears its position
// word at `positionAt` (when the template reaches that far).
void CenterTemplate(Handle h, Size positionAt)
{
    if (!ValidTemplate(h, 8)) return;
    // The subtraction is widened to 32 bits so bounds near both ends of the 16-bit range cannot
    // overflow.
    const int32_t height = int32_t(ReadS16(h, 4)) - ReadS16(h, 0);
    const int32_t width = int32_t(ReadS16(h, 6)) - ReadS16(h, 2);
    const Rect r = CenteredBounds(width, height);
    WriteS16(h, 0, r.top);
    WriteS16(h, 2, r.left);
    WriteS16(h, 4, r.bottom);
    WriteS16(h, 6, r.right);
    // positionAt 0 means the template has no position word, which is what DialogPositionOffset
    // returns for a template too short to hold a title.
    if (positionAt > 0 && GetHandleSize(h) >= positionAt + 2) WriteS16(h, positionAt, 0);
}

// The DLOG title is a Pascal string at offset 20 and the position word follows it, rounded up to
// even: a 5-character title gives (21 + 5 + 1) & ~1 = 26, a 2-character one 24.
Size DialogPositionOffset(Handle h)
{
    if (!ValidTemplate(h, 21)) return 0;
    const size_t n = uint8_t((*h)[20]);
    return Size((21 + n + 1) & ~size_t(1));
}

// Returns the item's control only when its kind has the control bit and the handle really is a
// control, otherwise null, which the pop-up and check-box calls below pass straight on.
ControlHandle ItemControl(DialogPtr dialog, int16_t item)
{
    int16_t type = 0;
    Rect r;
    Handle h = nullptr;
    if (!dialogs::ItemInfo(dialog, item, type, r, h) || !(dialogs::Kind(type) & ctrlItem)) return nullptr;
    auto c = reinterpret_cast<ControlHandle>(h);
    return controls::IsControl(c) ? c : nullptr;
}

Handle ItemHandle(DialogPtr dialog, int16_t item)
{
    int16_t type = 0;
    Rect r;
    Handle h = nullptr;
    // h starts as null, so a lookup that fills nothing leaves null for FetchText and StuffText to
    // test.
    dialogs::ItemInfo(dialog, item, type, r, h);
    return h;
}

// Drawn as a user item, it ignores its item number and outlines the dialog's default item instead,
// or item 1 when the default is unset or the pointer is not a dialog; the rectangle grows 4 pixels
// each way and the pen is restored after the 3-pixel rounded frame.
void DrawOutlineItem(DialogPtr dialog, int16_t)
{
    const int16_t def = dialogs::IsDialog(dialog) ? dialogs::Peek(dialog)->aDefItem : 1;
    int16_t type;
    Rect r;
    Handle h;
    if (!dialogs::ItemInfo(dialog, def > 0 ? def : 1, type, r, h) || dialogs::Hidden(r)) return;
    InsetRect(&r, -4, -4);
    PenState saved;
    GetPenState(&saved);
    PenNormal();
    PenSize(3, 3);
    FrameRoundRect(&r, 16, 16);
    SetPenState(&saved);
}

// Frames the item's own rectangle in grey, then restores the foreground colour.
void DrawGroupItem(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect r;
    Handle h;
    if (!dialogs::ItemInfo(dialog, item, type, r, h)) return;
    RGBColor saved;
    GetForeColor(&saved);
    PenNormal();
    RGBForeColor(&kGroupGrey);
    FrameRect(&r);
    RGBForeColor(&saved);
}

// Any click or key closes the about box, reported as item 1.
Boolean AboutFilter(DialogPtr, EventRecord *event, int16_t *itemHit)
{
    if (event->what == mouseDown || event->what == keyDown || event->what == autoKey) {
        *itemHit = 1;
        return 1;
    }
    return 0;
}

std::string NumberText(int32_t v) { return std::to_string(v); }

}  // namespace

// Centres horizontally on the main screen and puts a third of the free height above the box, never
// less than 20 pixels under the menu bar: if the menu bar ends at 20 and the screen at 480, a
// 290-high box leaves 170 free and gets top = max(20 + 56, 40) = 76.
Rect CenteredBounds(int32_t width, int32_t height)
{
    const Rect screen = ::qd.screenBits.bounds;
    const int32_t areaTop = screen.top + windows::kMenuBarHeight;
    const int32_t free = screen.bottom - areaTop - height;
    const int32_t top = std::max<int32_t>(areaTop + free / 3, areaTop + 20);
    const int32_t left = screen.left + (RectWidth(screen) - width) / 2;
    // Coordinates are clamped to the 16-bit range that Rect holds.
    auto c16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    return Rect{c16(top), c16(left), c16(top + height), c16(left + width)};
}

}  // namespace ridedu::utils

using namespace ridedu::utils;
using ridedu::toolbox::PortScope;

extern "C" {

void ShowAbout(int16_t dlogID)
{
    Handle tmpl = GetResource(FourCC("DLOG"), dlogID);
    // The template is centred in memory before GetNewDialog reads it, so the window opens already
    // centred.
    if (tmpl) CenterDialog(tmpl);
    // Passing -1 as the window behind puts the dialog in front.
    DialogPtr dialog = GetNewDialog(dlogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        SysBeep(1);
        return;
    }
    ShowWindow(dialog);
    SelectWindow(dialog);
    int16_t item = 0;
    ModalDialog(&AboutFilter, &item);
    // Disposed only if it is still a dialog once the modal loop returns.
    if (ridedu::dialogs::IsDialog(dialog)) DisposeDialog(dialog);
}

void CenterDialog(Handle dlogTemplate) { CenterTemplate(dlogTemplate, DialogPositionOffset(dlogTemplate)); }

void SetUpMoveableModal(Handle dlogTemplate, OSType)
{
    // Replaces the procID word at offset 8 with the movable modal variant; the OSType argument is
    // not used.
    if (ValidTemplate(dlogTemplate, 10)) WriteS16(dlogTemplate, 8, movableDBoxProc);
}

// Runs its own event loop so the dialog can be dragged and other windows keep updating; *item is 0
// when the pointer is not a dialog, and the abandon item when the run is stopped.
void MoveableModalDialog(DialogPtr dialog, EventProc eventProc, ModalFilterProcPtr filter, int16_t *item)
{
    if (item) *item = 0;
    if (!ridedu::dialogs::IsDialog(dialog)) return;
    for (;;) {
        if (ridedu::events::RunStopped()) {
            if (item) *item = ridedu::dialogs::AbandonItem(dialog);
            return;
        }
        EventRecord ev;
        WaitNextEvent(everyEvent, &ev, 2, nullptr);
        int16_t hit = 0;
        if (filter) {
            // The filter runs with the dialog's port current, restored when the scope ends.
            PortScope port(dialog);
            if (filter(dialog, &ev, &hit)) {
                if (item) *item = hit;
                return;
            }
        }
        // Checked again because the dialog may be gone once the filter has run.
        if (!ridedu::dialogs::IsDialog(dialog)) return;
        if (ridedu::dialogs::StandardKeys(dialog, ev, hit, 2)) {
            if (item) *item = hit;
            return;
        }
        switch (ev.what) {
        case nullEvent:
            if (eventProc) eventProc(&ev);
            break;
        case updateEvt:
        case activateEvt:
            // Updates and activates for other windows go to the caller's procedure, or the host's,
            // and skip DialogSelect.
            if (reinterpret_cast<WindowPtr>(ev.message) != dialog) {
                if (eventProc)
                    eventProc(&ev);
                else
                    RideduHostEventProc(&ev);
                continue;
            }
            break;
        case mouseDown: {
            WindowPtr w = nullptr;
            const int16_t part = FindWindow(ev.where, &w);
            if (w == dialog && part == inDrag) {
                // Dragging is limited to the desktop region inset by 4 pixels.
                Rect limit = (**GetGrayRgn()).rgnBBox;
                InsetRect(&limit, 4, 4);
                DragWindow(dialog, ev.where, &limit);
                continue;
            }
            // Clicks outside the dialog only beep, which keeps it modal.
            if (w != dialog) {
                SysBeep(1);
                continue;
            }
            break;
        }
        default:
            break;
        }
        DialogPtr which = nullptr;
        if (DialogSelect(&ev, &which, &hit) && which == dialog) {
            if (item) *item = hit;
            return;
        }
    }
}

void SetOutlineOKHook(DialogPtr dialog, int16_t userItem)
{
    int16_t type;
    Rect r;
    Handle h;
    if (!ridedu::dialogs::ItemInfo(dialog, userItem, type, r, h)) return;
    // Turns the item into a disabled user item drawn by DrawOutlineItem, keeping its rectangle;
    // item 0 gets type 0.
    SetDialogItem(dialog, userItem, userItem == 0 ? 0 : int16_t(::userItem + itemDisable),
                  reinterpret_cast<Handle>(&DrawOutlineItem), &r);
}

void SetOutlineGroup(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect r;
    Handle h;
    if (!ridedu::dialogs::ItemInfo(dialog, item, type, r, h)) return;
    SetDialogItem(dialog, item, int16_t(::userItem + itemDisable), reinterpret_cast<Handle>(&DrawGroupItem), &r);
}

// Accepts spaces around an optional sign and decimal digits only; "", "   " and a lone "+" all
// fail.
Boolean StringToNumber(ConstStr255Param text, int32_t *value)
{
    if (!text) return 0;
    std::string s = PStrToString(text);
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    if (a == std::string::npos) return 0;
    s = s.substr(a, b - a + 1);
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    if (i >= s.size()) return 0;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        // Stops once past INT32_MAX + 1, so int64 never overflows; that magnitude survives only
        // with a minus sign: "-2147483648" passes, "2147483648" fails below.
        if (v > int64_t(INT32_MAX) + 1) return 0;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return 0;
    if (value) *value = int32_t(v);
    return 1;
}

// Reversed bounds are swapped first; on failure the value is clamped into range, an alert shown
// and the text selected for retyping: with 1..100 and "250", *value becomes 100 and 0 is returned.
Boolean FetchNumber(DialogPtr dialog, int16_t item, int32_t min, int32_t max, int32_t *value)
{
    if (max < min) std::swap(min, max);
    Str255 text;
    FetchText(dialog, item, text);
    int32_t number = 0;
    const bool isNumber = StringToNumber(text, &number) != 0;
    if (isNumber && number >= min && number <= max) {
        if (value) *value = number;
        return 1;
    }
    // When the text is not a number the caller's current *value is what gets clamped.
    if (value) *value = std::clamp(isNumber ? number : *value, min, max);
    ridedu::dialogs::HostAlert("A whole number between " + NumberText(min) + " and " + NumberText(max) +
                                   " is required.",
                               kCautionIcon);
    if (ridedu::dialogs::IsDialog(dialog)) SelectTextItem(dialog, item);
    return 0;
}

void StuffNumber(DialogPtr dialog, int16_t item, int32_t value)
{
    Str255 text;
    PStrFromView(text, NumberText(value));
    StuffText(dialog, item, text);
}

void FetchText(DialogPtr dialog, int16_t item, Str255 text)
{
    if (!text) return;
    text[0] = 0;
    if (Handle h = ItemHandle(dialog, item)) GetDialogItemText(h, text);
}

void StuffText(DialogPtr dialog, int16_t item, ConstStr255Param text)
{
    if (Handle h = ItemHandle(dialog, item)) SetDialogItemText(h, text);
}

// 0 to 32767 selects all of the item's text.
void SelectTextItem(DialogPtr dialog, int16_t item) { SelectDialogItemText(dialog, item, 0, 32767); }

int16_t GetPopUpMenuValue(DialogPtr dialog, int16_t item) { return GetControlValue(ItemControl(dialog, item)); }

void SetPopUpMenuValue(DialogPtr dialog, int16_t item, int16_t value)
{
    SetControlValue(ItemControl(dialog, item), value);
}

Boolean GetCheckBoxState(DialogPtr dialog, int16_t item) { return GetControlValue(ItemControl(dialog, item)) != 0; }

void SetCheckBoxState(DialogPtr dialog, int16_t item, Boolean state)
{
    SetControlValue(ItemControl(dialog, item), state ? 1 : 0);
}

int16_t ShowAlert(int16_t alrtID)
{
    Handle tmpl = GetResource(FourCC("ALRT"), alrtID);
    if (!tmpl) return -1;
    // An ALRT's position word sits at offset 12 and is only cleared when the template is at least
    // 14 bytes; -1 above means the resource was not found.
    CenterTemplate(tmpl, 12);
    return CautionAlert(alrtID, nullptr);
}

// Draws a five-row triangle whose tip is the current pen location: row r runs from tip.h - r to
// tip.h + r, r pixels below the tip, and the pen is restored afterwards.
void DrawPISlider()
{
    if (!::qd.thePort) return;
    PenState saved;
    GetPenState(&saved);
    const Point tip = saved.pnLoc;
    PenNormal();
    for (int16_t row = 0; row < 5; ++row) {
        MoveTo(int16_t(tip.h - row), int16_t(tip.v + row));
        LineTo(int16_t(tip.h + row), int16_t(tip.v + row));
    }
    SetPenState(&saved);
}

void FlashDialogButton(DialogPtr dialog, int16_t item) { ridedu::dialogs::FlashItem(dialog, item); }

void SetArrowCursor() { SetCursor(&::qd.arrow); }

}  // extern "C"
