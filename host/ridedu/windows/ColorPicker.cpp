// GetColor: the colour picker dialog, its fields and swatch, and the event
// source's colour answers.
#include "ridedu/windows/ColorPicker.h"

#include <algorithm>
#include <vector>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"
#include "ridedu/windows/WindowsInternal.h"

namespace {

using ridedu::toolbox::PortScope;

// What the modal filter reports when the event source has a colour answer.
constexpr int16_t kColorAnswerItem = 30002;
// The standard OK and Cancel items of the picker dialog.
constexpr int16_t kOKItem = 1, kCancelItem = 2;

// Lives on GetColor's stack and is registered in Pickers, so DrawSwatch, which gets only the
// dialog, can find its colours.
struct Picker {
    DialogPtr dialog = nullptr;
    RGBColor original{};
    RGBColor current{};  // from the fields as they last held valid numbers
};

// Every picker currently open. PickerScope removes each one when its GetColor returns.
std::vector<Picker *> &Pickers()
{
    static std::vector<Picker *> open;
    return open;
}

Picker *PickerOf(DialogPtr dialog)
{
    for (Picker *p : Pickers())
        if (p->dialog == dialog) return p;
    return nullptr;
}

constexpr int16_t kComponentItems[3] = {kColorPickerRedItem, kColorPickerGreenItem, kColorPickerBlueItem};
const char *const kComponentNames[3] = {"Red", "Green", "Blue"};

// Index 0 is red, 1 is green, 2 is blue; the reference lets callers write the component.
uint16_t &Component(RGBColor &c, int i) { return i == 0 ? c.red : i == 1 ? c.green : c.blue; }

Handle ItemHandle(DialogPtr d, int16_t item)
{
    int16_t type = 0;
    Rect r{};
    Handle h = nullptr;
    return ridedu::dialogs::ItemInfo(d, item, type, r, h) ? h : nullptr;
}

// A field's number from 0 to 255; -1 when it holds anything else.
int FieldValue(DialogPtr d, int16_t item)
{
    Str255 text;
    GetDialogItemText(ItemHandle(d, item), text);
    // Only one to three digits are accepted. "007" gives 7, while "", "-1" and "256" give -1.
    if (text[0] == 0 || text[0] > 3) return -1;
    int v = 0;
    for (int i = 1; i <= text[0]; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v <= 255 ? v : -1;
}

// The swatch's user item procedure. The top half shows the current colour and the bottom half the
// original, split at the midpoint (top 10 and bottom 30 split at 20), with a black frame and
// dividing line.
void DrawSwatch(DialogPtr dialog, int16_t item)
{
    Picker *p = PickerOf(dialog);
    int16_t type = 0;
    Rect r{};
    Handle h = nullptr;
    if (!p || !ridedu::dialogs::ItemInfo(dialog, item, type, r, h)) return;
    Rect top = r, bottom = r;
    top.bottom = bottom.top = int16_t((r.top + r.bottom) / 2);
    PenNormal();
    RGBForeColor(&p->current);
    PaintRect(&top);
    RGBForeColor(&p->original);
    PaintRect(&bottom);
    ForeColor(blackColor);
    FrameRect(&r);
    MoveTo(r.left, top.bottom);
    LineTo(int16_t(r.right - 1), top.bottom);
}

// Takes the fields that hold valid numbers into the new colour.
void FollowFields(Picker &p)
{
    for (int i = 0; i < 3; ++i) {
        const int v = FieldValue(p.dialog, kComponentItems[i]);
        // Scales 8 bits to 16 by ×257, so 255 gives 65535 and 128 gives 32896. An invalid field
        // leaves its component as it was.
        if (v >= 0) Component(p.current, i) = uint16_t(v * 257);
    }
    ridedu::dialogs::DrawItem(p.dialog, kColorPickerSwatchItem);
}

// Ends ModalDialog with the answer item whenever the event source holds a colour answer, whatever
// the event.
Boolean Filter(DialogPtr, EventRecord *, int16_t *item)
{
    if (!item || !ridedu::events::HasColorAnswer()) return false;
    *item = kColorAnswerItem;
    return true;
}

void Place(DialogPtr d, Point where)
{
    const Rect content = ridedu::windows::ContentRect(d);
    // A negative point or (0, 0) positions the dialog from its own content size through
    // ApplyPosition. Any other point becomes its top-left.
    if (where.h < 0 || where.v < 0 || (where.h == 0 && where.v == 0)) {
        Rect bounds{0, 0, int16_t(RectHeight(content)), int16_t(RectWidth(content))};
        ridedu::dialogs::ApplyPosition(0x280A, bounds);
        MoveWindow(d, bounds.left, bounds.top, false);
    } else {
        MoveWindow(d, where.h, where.v, false);
    }
}

void SetText(DialogPtr d, int16_t item, const std::string &text)
{
    Str255 s;
    PStrFromView(s, text);
    if (Handle h = ItemHandle(d, item)) SetDialogItemText(h, s);
}

// Runs on every return out of GetColor: it unregisters the picker and disposes the dialog if it is
// still one.
struct PickerScope {
    Picker &p;
    ~PickerScope()
    {
        auto &open = Pickers();
        open.erase(std::remove(open.begin(), open.end(), &p), open.end());
        if (ridedu::dialogs::IsDialog(p.dialog)) DisposeDialog(p.dialog);
    }
};

}  // namespace

extern "C" {

Boolean GetColor(Point where, ConstStr255Param prompt, const RGBColor *inColor, RGBColor *outColor)
{
    // A null inColor means black. outColor gets the original before any exit, so every false
    // return leaves it unchanged.
    const RGBColor original = inColor ? *inColor : RGBColor{0, 0, 0};
    if (outColor) *outColor = original;
    if (!outColor || ridedu::events::RunStopped()) return false;
    const int16_t saved = CurResFile();
    UseResFile(ridedu::rsrc::kSystemResFile);
    DialogPtr d = GetNewDialog(kColorPickerDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    UseResFile(saved);
    // The dialog needs every item up to the swatch; otherwise the person is told and nothing is
    // shown.
    if (!d || ridedu::dialogs::ItemCount(d) < kColorPickerSwatchItem) {
        if (d) DisposeDialog(d);
        ridedu::ui::TellUser("The colour picker cannot be shown: its dialog in the system file is missing or damaged.");
        return false;
    }
    Picker p;
    p.dialog = d;
    p.original = p.current = original;
    Pickers().push_back(&p);
    PickerScope scope{p};
    ridedu::windows::SetDescription(d, "the colour picker (" + ridedu::windows::Describe(d) + ")");
    Place(d, where);
    int16_t type = 0;
    Rect r{};
    Handle h = nullptr;
    ridedu::dialogs::ItemInfo(d, kColorPickerSwatchItem, type, r, h);
    // The swatch's handle becomes DrawSwatch, so it is drawn as a user item.
    SetDialogItem(d, kColorPickerSwatchItem, type, reinterpret_cast<Handle>(&DrawSwatch), &r);
    if (prompt) SetText(d, kColorPickerPromptItem, PStrToString(prompt));
    for (int i = 0; i < 3; ++i) {
        RGBColor c = original;
        // 16 bits to 8 with rounding: 65535 gives 255, and 32768 gives (32768 × 255 + 32767) /
        // 65535 = 128.
        SetText(d, kComponentItems[i], std::to_string((uint32_t(Component(c, i)) * 255 + 32767) / 65535));
    }
    SelectDialogItemText(d, kColorPickerRedItem, 0, 32767);
    SetDialogDefaultItem(d, kOKItem);
    SetDialogCancelItem(d, kCancelItem);
    ShowWindow(d);
    SelectWindow(d);

    for (;;) {
        int16_t hit = 0;
        ModalDialog(&Filter, &hit);
        // A stopped run, or a dialog that is gone, ends with false.
        if (ridedu::events::RunStopped() || !ridedu::dialogs::IsDialog(d)) return false;
        // A colour answer from the event source wins over the fields and is returned as given.
        if (hit == kColorAnswerItem) {
            RGBColor answer{};
            ridedu::events::TakeColorAnswer(answer);
            *outColor = answer;
            return true;
        }
        if (hit == kCancelItem) return false;
        // All three fields are checked in order. The first bad one is named in an alert and its
        // text selected, and the dialog stays open.
        if (hit == kOKItem) {
            int bad = -1;
            for (int i = 0; i < 3 && bad < 0; ++i)
                if (FieldValue(d, kComponentItems[i]) < 0) bad = i;
            if (bad < 0) {
                FollowFields(p);
                *outColor = p.current;
                return true;
            }
            ridedu::dialogs::HostAlert(std::string(kComponentNames[bad]) + " must be a whole number from 0 to 255.",
                                       kCautionIcon);
            if (ridedu::dialogs::IsDialog(d)) SelectDialogItemText(d, kComponentItems[bad], 0, 32767);
            continue;
        }
        // Typing in a field redraws the swatch from the fields at once.
        if (hit == kColorPickerRedItem || hit == kColorPickerGreenItem || hit == kColorPickerBlueItem) FollowFields(p);
    }
}

}  // extern "C"
