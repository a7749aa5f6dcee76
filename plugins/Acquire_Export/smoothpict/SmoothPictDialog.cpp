/*
 * Runs the size dialog for smoothpict and computes the numbers it shows. AskSize fills the fields
 * with the picture's size and the remembered colour flag, installs DrawMemory as the draw
 * procedure of the memory item, then loops on item hits. Edits to a side field update gShown and,
 * with the constrain box on, set the other side in proportion. Each handled hit redraws the memory
 * line from gShown. OK takes both sides from the fields, capped at kMaxSide, and the colour from
 * gShown.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "PictCommon.h"
#include "SmoothPict.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace smoothpict {

int32_t ClampSide(int64_t v)
{
    // Values below 1 become 1 and values above INT32_MAX become the maximum; for example, 0 or -5
    // gives 1.
    return int32_t(std::clamp<int64_t>(v, 1, std::numeric_limits<int32_t>::max()));
}

int32_t ProportionalSide(int64_t value, int64_t other, int64_t base)
{
    // A zero or negative base gives 1. A width of 300 for a 400 x 200 picture gives 300 x 200 /
    // 400 = 150; truncation to 0 is raised to 1 by ClampSide.
    if (base <= 0) return 1;
    // value and other stay below 2^31, so the product fits in 64 bits.
    return ClampSide(int64_t(ClampSide(value)) * std::max<int64_t>(other, 0) / base);
}

std::string MemoryLine(int64_t width, int64_t height, bool colour)
{
    // Kilobytes are w x h / 1024, times 3 for colour, plus 1: 640 x 480 in colour gives 300 x 3 +
    // 1 = 901 K.
    const int64_t k = int64_t(ClampSide(width)) * ClampSide(height) / 1024 * (colour ? 3 : 1) + 1;
    if (k <= 1024) return std::to_string(k) + " K";
    // The digit after the point is the remainder in K divided by 100, at most 9: 1536 K gives 1
    // and 512 / 100 = 5, so "1.5 Mb".
    const int64_t tenths = std::min<int64_t>((k % 1024) / 100, 9);
    return std::to_string(k / 1024) + "." + std::to_string(tenths) + " Mb";
}

namespace {

struct DialogState {
    int32_t width = 1, height = 1;
    bool colour = true;
};
// Kept at file scope because DrawMemory, called as the user item's draw procedure, receives only
// the dialog and the item.
DialogState gShown;

void DrawMemory(DialogPtr dialog, int16_t item)
{
    Rect box{};
    pictc::ItemHandle(dialog, item, &box);
    EraseRect(&box);
    const std::string text = MemoryLine(gShown.width, gShown.height, gShown.colour);
    MoveTo(box.left, int16_t(box.bottom - 4));
    DrawText(text.data(), 0, int16_t(text.size()));
}

void RedrawMemory(DialogPtr dialog)
{
    Rect box{};
    pictc::ItemHandle(dialog, kItemMemory, &box);
    // The port is set to the dialog first, because the drawing calls draw into the current port.
    SetPort(dialog);
    DrawMemory(dialog, kItemMemory);
}

// The field's number, or false for text that is no number.
bool FieldNumber(DialogPtr dialog, int16_t item, int32_t &value)
{
    Str255 text;
    GetDialogItemText(pictc::ItemHandle(dialog, item), text);
    int32_t v = 0;
    // For text that is no number, value is left untouched; a number is clamped to at least 1.
    if (!StringToNumber(text, &v)) return false;
    value = ClampSide(v);
    return true;
}

// Keeps the grey and colour buttons opposite each other.
void SetRadios(DialogPtr dialog, bool colour)
{
    SetCheckBoxState(dialog, kItemGrey, !colour);
    SetCheckBoxState(dialog, kItemColour, colour);
}

}  // namespace

bool AskSize(const AcquireRecord *record, int32_t picW, int32_t picH, SizeChoice &choice)
{
    DialogPtr dialog = pictc::OpenDialog(kSizeDialog, record);
    if (!dialog) {
        SysBeep(1);
        return false;
    }
    // gShown starts from the picture size, matching the fields stuffed below.
    gShown = {picW, picH, choice.colour};
    StuffNumber(dialog, kItemWidth, picW);
    StuffNumber(dialog, kItemHeight, picH);
    SetRadios(dialog, choice.colour);
    SetCheckBoxState(dialog, kItemConstrain, true);
    Rect box{};
    pictc::ItemHandle(dialog, kItemMemory, &box);
    // The memory item becomes a disabled user item drawn by DrawMemory.
    SetDialogItem(dialog, kItemMemory, userItem + itemDisable, reinterpret_cast<Handle>(&DrawMemory), &box);
    SelectTextItem(dialog, kItemWidth);
    ShowWindow(dialog);

    bool ok = false;
    for (;;) {
        const int16_t item = pictc::NextItem(dialog, record);
        // Read before the hit is handled, so for the constrain box it holds the state from before
        // the toggle.
        const bool constrain = GetCheckBoxState(dialog, kItemConstrain);
        int32_t v = 0;
        // OK reads both fields again rather than using gShown. A field that is no number beeps and
        // selects that field, and the dialog stays open.
        if (item == pictc::kItemOK) {
            int32_t w = 0, h = 0;
            if (!FieldNumber(dialog, kItemWidth, w)) {
                SysBeep(1);
                SelectTextItem(dialog, kItemWidth);
                continue;
            }
            if (!FieldNumber(dialog, kItemHeight, h)) {
                SysBeep(1);
                SelectTextItem(dialog, kItemHeight);
                continue;
            }
            choice.width = std::min(w, kMaxSide);
            choice.height = std::min(h, kMaxSide);
            choice.colour = gShown.colour;
            ok = true;
            break;
        }
        if (item == pictc::kItemCancel) break;
        switch (item) {
        case kItemWidth:
            // Text that is no number changes nothing, but the memory line is still redrawn.
            if (!FieldNumber(dialog, kItemWidth, v)) break;
            gShown.width = v;
            if (constrain) {
                gShown.height = ProportionalSide(v, picH, picW);
                StuffNumber(dialog, kItemHeight, gShown.height);
            }
            break;
        case kItemHeight:
            if (!FieldNumber(dialog, kItemHeight, v)) break;
            gShown.height = v;
            if (constrain) {
                gShown.width = ProportionalSide(v, picW, picH);
                StuffNumber(dialog, kItemWidth, gShown.width);
            }
            break;
        case kItemGrey:
        case kItemColour:
            gShown.colour = item == kItemColour;
            SetRadios(dialog, gShown.colour);
            break;
        case kItemConstrain:
            SetCheckBoxState(dialog, kItemConstrain, !constrain);
            // Turning constrain on recomputes the height from the shown width.
            if (!constrain) {
                gShown.height = ProportionalSide(gShown.width, picH, picW);
                StuffNumber(dialog, kItemHeight, gShown.height);
            }
            break;
        // Any other hit skips the memory redraw.
        default: continue;
        }
        RedrawMemory(dialog);
    }
    DisposeDialog(dialog);
    return ok;
}

}  // namespace smoothpict
