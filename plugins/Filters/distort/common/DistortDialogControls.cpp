// Dialog pieces the distortion filters share: building and closing the
// settings dialog, user items, typed numbers, radio groups and the centred
// sliders, and progress reported on every row.
#include <cmath>
#include <cstdlib>

#include "DistortCommon.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace distort {

// Works like RowDone without the deadline, so every call reports progress and polls abort.
bool RowDoneNow(CommonState &s, int32_t width)
{
    s.done += width;
    FilterRecord *r = s.record;
    if (r->progressProc) r->progressProc(s.done, s.total);
    if (r->abortProc && r->abortProc()) {
        s.resultCode = resultCancelled;
        return false;
    }
    return true;
}

DialogPtr OpenFilterDialog(FilterRecord *record, int16_t dialogID, void *owner, Handle *dlog)
{
    *dlog = GetResource(FourCC("DLOG"), dialogID);
    if (!*dlog) return nullptr;
    // The template stays loaded while it is centred and made moveable-modal, so GetNewDialog reads
    // those changes.
    HNoPurge(*dlog);
    CenterDialog(*dlog);
    SetUpMoveableModal(*dlog, record->hostSignature);
    // Passing a WindowPtr of -1 puts the new dialog in front of all other windows.
    DialogPtr dialog = GetNewDialog(dialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        // On failure the template becomes purgeable again and *dlog is cleared, so the caller has
        // nothing to release.
        HPurge(*dlog);
        *dlog = nullptr;
        return nullptr;
    }
    AuxWinHandle aux = nullptr;
    // Without an auxiliary record the owner is not stored, and DialogOwner then returns null.
    if (GetAuxWin(dialog, &aux) && aux) (**aux).awRefCon = reinterpret_cast<intptr_t>(owner);
    return dialog;
}

void CloseFilterDialog(DialogPtr dialog, Handle dlog)
{
    if (dialog) DisposeDialog(dialog);
    if (dlog) HPurge(dlog);
}

void *DialogOwner(DialogPtr dialog)
{
    AuxWinHandle aux = nullptr;
    if (!GetAuxWin(dialog, &aux) || !aux) return nullptr;
    return reinterpret_cast<void *>((**aux).awRefCon);
}

Rect InstallUserItem(DialogPtr dialog, int16_t item, UserItemProcPtr proc)
{
    int16_t type;
    Handle handle;
    Rect box;
    GetDialogItem(dialog, item, &type, &handle, &box);
    // The item keeps its type and rectangle; only its handle is replaced by the procedure.
    SetDialogItem(dialog, item, type, reinterpret_cast<Handle>(proc), &box);
    return box;
}

bool TypedNumber(DialogPtr dialog, int16_t item, int32_t min, int32_t max, int32_t *value)
{
    int16_t type;
    Handle handle;
    Rect box;
    GetDialogItem(dialog, item, &type, &handle, &box);
    Str255 text;
    GetDialogItemText(handle, text);
    int32_t n = 0;
    // On a bad parse or an out-of-range number, *value is left unchanged.
    if (!StringToNumber(text, &n) || n < min || n > max) return false;
    *value = n;
    return true;
}

void SetRadioGroup(DialogPtr dialog, int16_t first, int16_t last, int16_t chosen)
{
    // A chosen number outside first..last turns every button off.
    for (int16_t i = first; i <= last; ++i) SetCheckBoxState(dialog, i, i == chosen);
}

int16_t LinearSliderValue(int32_t d)
{
    // A d of -10 gives -1000 / 64 = -15. A d of 70 gives 109, which is clamped to 100.
    int32_t v = d * 100 / 64;  // towards zero
    return int16_t(v < -100 ? -100 : v > 100 ? 100 : v);
}

// A value of 100 gives 64 pixels and a value of 50 gives 32.
int32_t LinearSliderOffset(int16_t value) { return int32_t(value) * 64 / 100; }

int16_t QuadraticSliderValue(int32_t d)
{
    // Far outside the item the square would not fit: the end stops hold.
    if (d > 1000) d = 1000;
    if (d < -1000) d = -1000;
    // A d of 40 gives 400. A d of -63 gives 3969 / 4 = 992, then -992. A d of 64 gives 1024, which
    // is clamped to 999.
    int32_t v = d * d / 4;
    if (d < 0) v = -v;
    return int16_t(v < -999 ? -999 : v > 999 ? 999 : v);
}

int32_t QuadraticSliderOffset(int16_t value)
{
    // This inverts the quadratic: a value of 400 gives sqrt(1600) = 40, and 999 gives 63.
    int32_t k = int32_t(std::sqrt(double(std::abs(4 * int32_t(value)))));
    return value < 0 ? -k : k;
}

void DrawCentredSlider(const Rect &r, int32_t thumbOffset)
{
    EraseRect(&r);
    const int16_t centre = int16_t((r.left + r.right) / 2);
    // Draws a 4-pixel centre tick, then a track inset 10 pixels from each side. The thumb is
    // placed 74 pixels from the left plus the offset.
    MoveTo(centre, r.top);
    LineTo(centre, int16_t(r.top + 4));
    MoveTo(int16_t(r.left + 10), int16_t(r.top + 4));
    LineTo(int16_t(r.right - 10), int16_t(r.top + 4));
    MoveTo(int16_t(r.left + 74 + thumbOffset), int16_t(r.top + 5));
    DrawPISlider();
}

}  // namespace distort
