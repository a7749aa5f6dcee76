// The cell-size dialog of Crystallize and Pointillize: the size field, the
// quadratic slider and the live preview, which draws new random points at
// every change.
#include <cmath>

#include "CellLattice.h"
#include "CellSettings.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace pixelate {

int16_t SliderCellSize(int32_t d)
{
    // The size grows with the square of the slider offset: d = 55 gives 55 x 55 / 55 + 3 = 58, and
    // d = 128 gives 16384 / 55 + 3 = 300 before the kCellSizeMax cap.
    if (d < 3) return kCellSizeMin;
    const int64_t size = int64_t(d) * d / 55 + 3;
    return int16_t(size > kCellSizeMax ? kCellSizeMax : size);
}

int32_t SliderThumbOffset(int16_t cellSize)
{
    // Size 58 gives sqrt(56 / 297) x 128 = 55.58, truncated to 55, plus 3: offset 58.
    return int32_t(std::sqrt(double(cellSize - 2) / 297.0) * 128.0) + 3;
}

namespace {

CellState *StateOf(DialogPtr dialog)
{
    AuxWinHandle aux = nullptr;
    // The state pointer lives in the aux record's refCon, which ReallyDoParameters sets. Without
    // an aux record this returns null.
    if (!GetAuxWin(dialog, &aux) || !aux) return nullptr;
    return reinterpret_cast<CellState *>((**aux).awRefCon);
}

void DrawSlider(CellState &s)
{
    const Rect &r = s.sliderRect;
    EraseRect(&r);
    // The track runs 4 pixels below the top, from 10 pixels in to 17 short of the right edge.
    MoveTo(int16_t(r.left + 10), int16_t(r.top + 4));
    LineTo(int16_t(r.right - 17), int16_t(r.top + 4));
    MoveTo(int16_t(r.left + SliderThumbOffset(s.cellSize)), int16_t(r.top + 5));
    DrawPISlider();
}

void DoSlider(DialogPtr dialog, int16_t)
{
    // DoSlider is installed as the slider item's draw procedure, so it reaches its state through
    // the dialog.
    if (CellState *s = StateOf(dialog)) DrawSlider(*s);
}

// New points for the current size and the preview drawn from them. False
// when the lattice cannot be made or the input cannot be read.
bool Refresh(CellState &s, DialogPtr dialog)
{
    // The old lattice is freed before doSetup builds one for the new size. doFillArrays reports
    // failure only through resultCode.
    doCleanup(s);
    if (!doSetup(s)) return false;
    doFillArrays(s);
    if (s.resultCode != noErr) return false;
    doFilterRect(s);
    InvalItem(dialog, kCellPreview);
    return true;
}

// A new size from the field or the slider.
bool TakeSize(CellState &s, DialogPtr dialog, int16_t size)
{
    SetPort(dialog);
    s.cellSize = size;
    DrawSlider(s);
    return Refresh(s, dialog);
}

bool TrackSlider(CellState &s, DialogPtr dialog)
{
    SetPort(dialog);  // GetMouse answers in the dialog's coordinates
    Point mouse;
    GetMouse(&mouse);
    // Starting one off the current position makes the first pass through the loop always act.
    int16_t lastH = int16_t(mouse.h - 1);
    const int16_t before = s.cellSize;
    while (StillDown()) {
        GetMouse(&mouse);
        // Polls without a horizontal move, and moves that keep the same size, do nothing.
        if (mouse.h == lastH) continue;
        lastH = mouse.h;
        const int16_t size = SliderCellSize(mouse.h - s.sliderRect.left - 5);
        if (size == s.cellSize) continue;
        s.cellSize = size;
        DrawSlider(s);
        StuffNumber(dialog, kCellSizeField, s.cellSize);
    }
    SelectTextItem(dialog, kCellSizeField);
    // The preview follows on release only.
    return s.cellSize == before || Refresh(s, dialog);
}

void EmptyRectangles(FilterRecord *r)
{
    // Setting each bottom to its top empties both rectangles, and the mask area takes the empty
    // source, so the host is asked for no more work.
    r->srcRect.bottom = r->srcRect.top;
    r->dstRect.bottom = r->dstRect.top;
    r->maskArea = r->srcRect;
}

}  // namespace

bool ReallyDoParameters(CellState &s)
{
    FilterRecord *r = s.record;
    // The first points and the preview, before the dialog shows.
    doFillArrays(s);
    if (s.resultCode != noErr) {
        EmptyRectangles(r);
        return false;
    }
    doFilterRect(s);

    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kCellDialogID);
    if (!dlog) {
        EmptyRectangles(r);
        s.resultCode = resultCancelled;
        return false;
    }
    // The DLOG resource stays unpurgeable while the dialog is built and open, and HPurge releases
    // it on both exit paths.
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, r->hostSignature);
    // A behind-window of -1 opens the dialog in front of all windows.
    DialogPtr dialog = GetNewDialog(kCellDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(dlog);
        EmptyRectangles(r);
        s.resultCode = resultCancelled;
        return false;
    }
    s.dialog = dialog;
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kCellPreview);
    AuxWinHandle aux = nullptr;
    if (GetAuxWin(dialog, &aux) && aux) (**aux).awRefCon = reinterpret_cast<intptr_t>(&s);
    SetOutlineOKHook(dialog, kCellOutline);
    int16_t type;
    Handle item;
    GetDialogItem(dialog, kCellSlider, &type, &item, &s.sliderRect);
    // The slider item's handle is replaced by DoSlider, which then draws the item.
    SetDialogItem(dialog, kCellSlider, type, reinterpret_cast<Handle>(&DoSlider), &s.sliderRect);
    StuffNumber(dialog, kCellSizeField, s.cellSize);
    SelectTextItem(dialog, kCellSizeField);
    ShowWindow(dialog);

    int16_t hit = 0;
    bool failed = false;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kCellSizeField) {
            Str255 text;
            Rect box;
            GetDialogItem(dialog, kCellSizeField, &type, &item, &box);
            GetDialogItemText(item, text);
            int32_t n = 0;
            // A typed size is taken only when it parses, lies within kCellSizeMin..kCellSizeMax
            // and differs from the current size; otherwise the field is left as typed.
            if (StringToNumber(text, &n) && n > kCellSizeMin - 1 && n < kCellSizeMax + 1 && n != s.cellSize)
                failed = !TakeSize(s, dialog, int16_t(n));
        } else if (hit == kCellSlider) {
            failed = !TrackSlider(s, dialog);
        } else if (hit == kCellOK) {
            int32_t n = s.cellSize;
            if (FetchNumber(dialog, kCellSizeField, kCellSizeMin, kCellSizeMax, &n)) {
                s.cellSize = int16_t(n);
            } else {
                // A rejected field keeps the dialog open. If n came back in range and differs from
                // the current size, the preview still follows it.
                if (n > kCellSizeMin - 1 && n < kCellSizeMax + 1 && n != s.cellSize)
                    failed = !TakeSize(s, dialog, int16_t(n));
                hit = 0;  // the dialog stays open
            }
        }
    } while (!failed && hit != kCellOK && hit != kCellCancel);

    DisposeDialog(dialog);
    s.dialog = nullptr;
    HPurge(dlog);

    if (failed) {
        EmptyRectangles(r);  // resultCode says what went wrong
        return false;
    }
    if (hit == kCellCancel) {
        EmptyRectangles(r);
        s.resultCode = resultCancelled;
        return false;
    }
    // Only OK stores the size in the parameter record.
    reinterpret_cast<CellSettings *>(*r->parameterHandle)->cellSize = s.cellSize;
    return true;
}

}  // namespace pixelate
