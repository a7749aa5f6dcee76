// Shear's editor: the curve drawn in a 128 x 128 box, whose control points
// are added, dragged and removed with the mouse; wrap and edge buttons,
// reset, and the live preview, recomputed when the mouse is released.
#include <cstdlib>
#include <cstring>

#include "ShearSettings.h"
#include "ShearState.h"
#include "protocol/Results.h"
#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

ShearSettings *Settings(ShearState &s) { return distort::SettingsOf<ShearSettings>(s.common.record); }

// Gap kept between a moving point and its neighbours, in editor rows.
constexpr int32_t kPointGap = 5;
// A point taken further than this from the centre column is removed.
constexpr int32_t kRemoveDistance = 64;
// The curve redraws once the mouse has moved this far.
constexpr int32_t kRedrawStep = 2;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A zero-length line marks one dot at the current pen size. With the 5 x 5 pen it paints a square
// whose top-left corner is at (h, v).
void Dot(int32_t h, int32_t v)
{
    MoveTo(int16_t(h), int16_t(v));
    LineTo(int16_t(h), int16_t(v));
}

// The grid: dots every 2 pixels along rows and columns 32, 64 and 96.
void Drawgrid(ShearState &s)
{
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&s.gridImage);
    EraseRect(&s.curveLocal);
    for (int32_t line = 32; line < kShearEditorSize; line += 32)
        for (int32_t i = 0; i < kShearEditorSize; i += 2) {
            Dot(i, line);
            Dot(line, i);
        }
    SetPort(saved);
}

// The grid, the curve (a dot per editor row) and the points (5 x 5), drawn
// off screen and copied into the editor.
void Drawcurve(ShearState &s)
{
    // Nothing is drawn while either offscreen image is missing or no dialog is open, for example
    // during the Refresh that runs before the dialog exists.
    if (!s.gridOpen || !s.workOpen || !s.dialog) return;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&s.workImage);
    // Drawing starts from the grid each time, which also erases the previous curve.
    CopyBits(&s.gridImage.portBits, &s.workImage.portBits, &s.curveLocal, &s.curveLocal, srcCopy, nullptr);
    PenNormal();
    // The integer part of each Fixed entry, plus 64, puts a zero shift on the centre column. Entry
    // v goes on row v - 1, so diagramCurve[10] = -3 * 65536 lands at column 61, row 9.
    for (int32_t v = 1; v < kShearEditorSize; ++v) Dot((s.diagramCurve[v] >> 16) + 64, v - 1);
    PenSize(5, 5);
    // The 5 x 5 pen covers h..h+4 and v..v+4. The offsets therefore centre each square on column
    // shift + 64 and row pointRow - 1, the same row the curve uses.
    for (int i = s.firstPoint; i <= s.lastPoint; ++i) Dot((s.pointShift[i] >> 16) + 62, s.pointRow[i] - 3);
    PenNormal();
    SetPort(saved);
    CopyBits(&s.workImage.portBits, &reinterpret_cast<GrafPtr>(s.dialog)->portBits, &s.curveLocal, &s.curveBox,
             srcCopy, nullptr);
}

// Draw procedure for the editor item. It frames one pixel outside the box, clips to the box while
// the curve is copied in, then returns to the wide clip.
void DoBox(DialogPtr dialog, int16_t)
{
    auto *s = static_cast<ShearState *>(distort::DialogOwner(dialog));
    if (!s) return;
    Rect frame = s->curveBox;
    InsetRect(&frame, -1, -1);
    FrameRect(&frame);
    ClipRect(&s->curveBox);
    Drawcurve(*s);
    ClipRect(&s->wideClip);
}

// fillArrays rescales pointShift and pointRow in place for the image height. Saving first and
// restoring afterwards keeps the editor's own points and curve intact.
void Refresh(ShearState &s)
{
    saveOffArrays(s);
    fillArrays(s);
    doFilterRect(s);
    restoreArrays(s);
    if (s.dialog) InvalItem(s.dialog, kShearPreview);
}

// End points only slide sideways. An interior point stays kPointGap rows from its neighbours: with
// neighbours at rows 20 and 60, it may move between curveBox.top + 25 and curveBox.top + 55.
void CalcDragBox(ShearState &s, int i)
{
    s.limitBox = s.curveBox;
    s.limitBox.left = int16_t(s.limitBox.left - kPointGap);
    s.limitBox.right = int16_t(s.limitBox.right + kPointGap);
    if (i == s.firstPoint) {
        s.limitBox.bottom = s.limitBox.top;  // row 0, sideways only
    } else if (i == s.lastPoint) {
        s.limitBox.top = s.limitBox.bottom;  // row 128, sideways only
    } else {
        s.limitBox.top = int16_t(s.curveBox.top + s.pointRow[i - 1] + kPointGap);
        s.limitBox.bottom = int16_t(s.curveBox.top + s.pointRow[i + 1] - kPointGap);
    }
}

// above is the last point lying above r and below is the first point lying under it. With points
// at rows 1, 40 and 128 and r = 70, the box spans rows 45..123 of the editor.
void CalcInsertBox(ShearState &s, int32_t r)
{
    s.limitBox = s.curveBox;
    int32_t above = s.firstPoint, below = s.lastPoint;
    for (int i = s.firstPoint; i <= s.lastPoint; ++i)
        if (s.pointRow[i] < r) above = i;
    for (int i = s.lastPoint; i >= s.firstPoint; --i)
        if (s.pointRow[i] > r) below = i;
    s.limitBox.top = int16_t(s.curveBox.top + s.pointRow[above] + kPointGap);
    s.limitBox.bottom = int16_t(s.curveBox.top + s.pointRow[below] - kPointGap);
}

void RemovePoint(ShearState &s, int i)
{
    // Each later point moves down one slot, so lastPoint stays equal to pointCount - 1 after the
    // decrement.
    for (int j = i; j < s.lastPoint; ++j) {
        s.pointShift[j] = s.pointShift[j + 1];
        s.pointRow[j] = s.pointRow[j + 1];
    }
    --s.pointCount;
    --s.lastPoint;
    Spline(s);
    Drawcurve(s);
}

// Point i follows the mouse while the button is down; `forced` takes the
// first position whatever the distance.
void FollowMouse(ShearState &s, int i, bool forced)
{
    const bool end = i == s.firstPoint || i == s.lastPoint;
    // The starting values sit far below any mouse reading, so the first reading always passes the
    // redraw test, and the subtraction cannot overflow.
    int32_t lastV = INT32_MIN / 2, lastC = INT32_MIN / 2;
    Point m;
    auto update = [&]() {
        GetMouse(&m);
        const int32_t v = Clamp(m.v, s.limitBox.top, s.limitBox.bottom);
        int32_t c = m.h - s.curveBox.left;
        // Past 64 columns from the centre, an interior point is dropped and following stops. End
        // points are instead clamped to columns 0..127.
        if (std::abs(c - 64) > kRemoveDistance) {
            if (!end) {
                RemovePoint(s, i);
                return false;
            }
        }
        if (end) c = Clamp(c, 0, kShearEditorSize - 1);
        if (forced || std::abs(v - lastV) >= kRedrawStep || std::abs(c - lastC) >= kRedrawStep) {
            forced = false;
            lastV = v;
            lastC = c;
            s.pointRow[i] = v - s.curveBox.top;
            // The column becomes a Fixed shift from the centre: column 80 gives 16 * 65536.
            s.pointShift[i] = (c - 64) * 65536;
            Spline(s);
            Drawcurve(s);
        }
        return true;
    };
    // An inserted point takes the mouse position at once, even if the button is already up.
    if (forced && !update()) return;
    while (StillDown())
        if (!update()) return;
}

void DoDrag(ShearState &s, int i) { FollowMouse(s, i, false); }

void DoInsert(ShearState &s, int32_t r)
{
    Point m;
    GetMouse(&m);
    int at = s.lastPoint;
    // at is the first point after the first one whose row is below r. Points at rows 1 and 128
    // with r = 50 give at = 1, and the old last point moves to index 2.
    for (int k = s.firstPoint + 1; k <= s.lastPoint; ++k)
        if (s.pointRow[k] > r) {
            at = k;
            break;
        }
    // This reaches slot pointCount. The caller opens the insert path only while pointCount is
    // below kShearMaxPoints.
    for (int j = s.pointCount; j > at; --j) {
        s.pointShift[j] = s.pointShift[j - 1];
        s.pointRow[j] = s.pointRow[j - 1];
    }
    s.pointRow[at] = r;
    s.pointShift[at] = (m.h - s.curveBox.left - 64) * 65536;
    ++s.pointCount;
    s.lastPoint = int16_t(s.pointCount - 1);
    Spline(s);
    Drawcurve(s);
    FollowMouse(s, at, true);
}

// Restores the two-point straight curve at rows 1 and 128. The edge mode is left as it was.
void Reset(ShearState &s)
{
    s.pointCount = 2;
    s.firstPoint = 0;
    s.lastPoint = 1;
    s.pointShift[0] = s.pointShift[1] = 0;
    s.pointRow[0] = 1;
    s.pointRow[1] = kShearEditorSize;
    Spline(s);
}

void CloseImages(ShearState &s)
{
    if (s.gridOpen) DestroyOffscreenBitMap(&s.gridImage);
    if (s.workOpen) DestroyOffscreenBitMap(&s.workImage);
    s.gridOpen = s.workOpen = false;
}

}  // namespace

void saveOffArrays(ShearState &s)
{
    std::memcpy(s.savedCurve, s.diagramCurve, sizeof s.diagramCurve);
    std::memcpy(s.savedShift, s.pointShift, sizeof s.pointShift);
    std::memcpy(s.savedRow, s.pointRow, sizeof s.pointRow);
}

// fillArrays leaves curveTarget on rowShifts, so Spline is pointed back at the editor curve.
void restoreArrays(ShearState &s)
{
    std::memcpy(s.diagramCurve, s.savedCurve, sizeof s.diagramCurve);
    std::memcpy(s.pointShift, s.savedShift, sizeof s.pointShift);
    std::memcpy(s.pointRow, s.savedRow, sizeof s.pointRow);
    s.curveTarget = s.diagramCurve;
}

// Returns the first point within 4 rows of r, or -1. With points at rows 1 and 128, r = 5 selects
// point 0.
int32_t Checkit(const ShearState &s, int32_t r)
{
    for (int i = s.firstPoint; i <= s.lastPoint; ++i) {
        const int32_t d = s.pointRow[i] - r;
        if (d >= -4 && d <= 4) return i;
    }
    return -1;
}

bool ReallyDoParameters(ShearState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    s.curveTarget = s.diagramCurve;
    // The curve starts at zero and Spline fills it from the loaded points. With dialog still null,
    // Refresh computes the preview without invalidating an item.
    std::memset(s.diagramCurve, 0, sizeof s.diagramCurve);
    s.wideClip = Rect{0, 0, 500, 500};
    LoadCurve(s, *Settings(s));
    Spline(s);
    s.dialog = nullptr;
    Refresh(s);

    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kShearDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kShearPreview);
    SetOutlineOKHook(dialog, kShearOutline);
    s.curveBox = distort::InstallUserItem(dialog, kShearEditor, &DoBox);
    s.curveLocal = s.curveBox;
    // curveLocal is the editor box moved to the origin, which is the bounds of both offscreen
    // images.
    OffsetRect(&s.curveLocal, int16_t(-s.curveBox.left), int16_t(-s.curveBox.top));
    s.gridOpen = CreateOffscreenBitMap(&s.gridImage, &s.curveLocal) != 0;
    // The work image is only created after the grid image succeeds. Either failure closes the
    // dialog and reports resultNoMemory.
    s.workOpen = s.gridOpen && CreateOffscreenBitMap(&s.workImage, &s.curveLocal) != 0;
    if (!s.gridOpen || !s.workOpen) {
        distort::CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        CloseImages(s);
        s.common.resultCode = resultNoMemory;
        return false;
    }
    Drawgrid(s);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        // The radio pair is reset from edgeMode on every pass, so a click is reflected on the next
        // pass.
        distort::SetRadioGroup(dialog, kShearWrapButton, kShearEdgeButton,
                               s.edgeMode == 0 ? kShearWrapButton : kShearEdgeButton);
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kShearWrapButton || hit == kShearEdgeButton) {
            s.edgeMode = hit == kShearWrapButton ? 0 : 1;
            Refresh(s);
        } else if (hit == kShearEditor) {
            SetPort(dialog);  // GetMouse answers in the dialog's coordinates
            ClipRect(&s.curveBox);
            Point m;
            GetMouse(&m);
            const int32_t row = m.v - s.curveBox.top;
            const int32_t i = Checkit(s, row);
            // With the point list full, a click away from any point shows an alert and changes
            // nothing.
            if (i < 0 && s.pointCount >= kShearMaxPoints) {
                ClipRect(&s.wideClip);
                StopAlert(kShearFullAlertID, nullptr);
                SetPort(dialog);
            } else if (i < 0) {
                CalcInsertBox(s, row);
                DoInsert(s, row);
                Refresh(s);
            } else {
                CalcDragBox(s, i);
                DoDrag(s, i);
                Refresh(s);
            }
            PenNormal();
            ClipRect(&s.wideClip);
        } else if (hit == kShearReset) {
            Reset(s);
            SetPort(dialog);
            ClipRect(&s.curveBox);
            Drawcurve(s);
            ClipRect(&s.wideClip);
            Refresh(s);
        }
    } while (hit != kShearOK && hit != kShearCancel);

    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    CloseImages(s);

    // On Cancel the stored settings stay untouched. On OK, StoreCurve writes the editor-unit
    // points that restoreArrays put back.
    if (hit == kShearCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    StoreCurve(s, *Settings(s));
    return true;
}
