// Twirl's dialog: the angle field, the quadratic slider, the twirl diagram
// and the live preview.
#include <cstdlib>

#include "TwirlSettings.h"
#include "TwirlState.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// Item procedures get only the dialog, so they reach the state through the aux window's refCon,
// set in ReallyDoParameters; without an aux record this gives null and they draw nothing.
TwirlState *StateOf(DialogPtr dialog)
{
    AuxWinHandle aux = nullptr;
    if (!GetAuxWin(dialog, &aux) || !aux) return nullptr;
    return reinterpret_cast<TwirlState *>((**aux).awRefCon);
}

// The diagram: four arms drawn off screen, then copied into the dialog.
void Drawcurve(TwirlState &s)
{
    // The offscreen port exists only between CreateOffscreenBitMap and DestroyOffscreenBitMap in
    // ReallyDoParameters; outside that span nothing is drawn.
    if (!s.offscreenOpen) return;
    // Reads previewSine and previewCosine, so CalcPrev must already have run for the current
    // angle.
    CalcDiagramPoints(s);
    GrafPtr saved;
    GetPort(&saved);
    SetPort(&s.offscreen);
    EraseRect(&s.diagramLocal);
    for (int arm = 0; arm < 4; ++arm) {
        // Each arm is a 64-point polyline starting one step from the centre point (64, 64), in the
        // offscreen bitmap's coordinates.
        MoveTo(s.diagramPoints[0][arm][0], s.diagramPoints[1][arm][0]);
        for (int i = 1; i < 64; ++i) LineTo(s.diagramPoints[0][arm][i], s.diagramPoints[1][arm][i]);
    }
    SetPort(saved);
    // Copies from the bitmap's origin-based rect to the item's place in the dialog.
    CopyBits(&s.offscreen.portBits, &reinterpret_cast<GrafPtr>(s.dialog)->portBits, &s.diagramLocal, &s.diagramRect,
             srcCopy, nullptr);
}

void DoBox(DialogPtr dialog, int16_t)
{
    TwirlState *s = StateOf(dialog);
    if (!s) return;
    Rect frame = s->diagramRect;
    // Grows the frame one pixel outward, so it surrounds the copied diagram rather than covering
    // its edge.
    InsetRect(&frame, -1, -1);
    FrameRect(&frame);
    Drawcurve(*s);
}

void DrawSlider(TwirlState &s)
{
    const Rect &r = s.sliderRect;
    EraseRect(&r);
    const int16_t centre = int16_t((r.left + r.right) / 2);
    MoveTo(centre, r.top);
    LineTo(centre, int16_t(r.top + 4));
    MoveTo(int16_t(r.left + 10), int16_t(r.top + 4));
    LineTo(int16_t(r.right - 10), int16_t(r.top + 4));
    // The slider's zero lies 74 pixels from its left edge, the same offset TrackSlider subtracts.
    // For example, angle 100 gives offset 20, so the thumb sits at left + 94.
    MoveTo(int16_t(r.left + 74 + SliderOffset(s.angle)), int16_t(r.top + 5));
    DrawPISlider();
}

void DoSlider(DialogPtr dialog, int16_t)
{
    if (TwirlState *s = StateOf(dialog)) DrawSlider(*s);
}

// A new angle: the slider, the diagram and the preview follow.
void ApplyAngle(TwirlState &s, DialogPtr dialog, int16_t angle, bool preview)
{
    // DrawSlider draws in the current port; Drawcurve saves and restores that port itself.
    SetPort(dialog);
    s.angle = angle;
    DrawSlider(s);
    CalcPrev(s);
    Drawcurve(s);
    if (preview) {
        // The rotation tables are rebuilt for the new angle before the tile is remapped; the
        // preview item is then invalidated so it redraws.
        DoSetup(s);
        doFilterRect(s);
        InvalItem(dialog, kTwirlPreview);
    }
}

void TrackSlider(TwirlState &s, DialogPtr dialog)
{
    SetPort(dialog);  // GetMouse answers in the dialog's coordinates
    SelectDialogItemText(dialog, kTwirlAngleField, 0, 0);
    Point mouse;
    GetMouse(&mouse);
    // Starting one pixel off makes the first pass always apply an angle.
    int16_t lastH = int16_t(mouse.h - 1);
    while (StillDown()) {
        GetMouse(&mouse);
        // Nothing is redrawn until the mouse moves horizontally.
        if (mouse.h == lastH) continue;
        lastH = mouse.h;
        // SliderAngle squares the distance and divides by 4: 20 pixels right of zero gives 100
        // degrees, and the result is clamped to -999..999.
        ApplyAngle(s, dialog, SliderAngle(mouse.h - s.sliderRect.left - 74), false);
        StuffNumber(dialog, kTwirlAngleField, s.angle);
    }
    // The preview follows on release only.
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kTwirlPreview);
    SelectTextItem(dialog, kTwirlAngleField);
}

} // namespace

bool ReallyDoParameters(TwirlState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kTwirlDialogID);
    if (!dlog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    // Kept in memory while the dialog is open; each exit path purges it again.
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, r->hostSignature);
    DialogPtr dialog = GetNewDialog(kTwirlDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(dlog);
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;

    // The preview area is the dialog's size; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    // The tables, the diagram's tables and the first preview tile all come from the stored angle
    // before the dialog is shown.
    s.angle = TwirlSettingsAngle(*reinterpret_cast<TwirlSettings *>(*r->parameterHandle));
    CalcPrev(s);
    DoSetup(s);
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kTwirlPreview);

    AuxWinHandle aux = nullptr;
    // Gives the item procedures their state.
    if (GetAuxWin(dialog, &aux) && aux) (**aux).awRefCon = reinterpret_cast<intptr_t>(&s);
    SetOutlineOKHook(dialog, kTwirlOutline);
    int16_t type;
    Handle item;
    GetDialogItem(dialog, kTwirlSlider, &type, &item, &s.sliderRect);
    SetDialogItem(dialog, kTwirlSlider, type, reinterpret_cast<Handle>(&DoSlider), &s.sliderRect);
    GetDialogItem(dialog, kTwirlDiagram, &type, &item, &s.diagramRect);
    SetDialogItem(dialog, kTwirlDiagram, type, reinterpret_cast<Handle>(&DoBox), &s.diagramRect);
    s.diagramLocal = s.diagramRect;
    // Same size as the diagram item but at origin (0, 0): the bounds of the offscreen bitmap.
    OffsetRect(&s.diagramLocal, int16_t(-s.diagramRect.left), int16_t(-s.diagramRect.top));
    s.offscreenOpen = CreateOffscreenBitMap(&s.offscreen, &s.diagramLocal) != 0;
    if (!s.offscreenOpen) {
        DisposeDialog(dialog);
        s.dialog = nullptr;
        HPurge(dlog);
        // This path reports no memory and does not call PreviewCancelled.
        s.common.resultCode = resultNoMemory;
        return false;
    }
    StuffNumber(dialog, kTwirlAngleField, s.angle);
    SelectTextItem(dialog, kTwirlAngleField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kTwirlAngleField) {
            int32_t n = 0;
            Str255 text;
            Rect box;
            GetDialogItem(dialog, kTwirlAngleField, &type, &item, &box);
            GetDialogItemText(item, text);
            // A value is applied only when the text parses, lies in range and differs from the
            // current angle, so partial entries such as "-" are ignored.
            if (StringToNumber(text, &n) && n >= kTwirlAngleMin && n <= kTwirlAngleMax && n != s.angle)
                ApplyAngle(s, dialog, int16_t(n), true);
        } else if (hit == kTwirlSlider) {
            TrackSlider(s, dialog);
        } else if (hit == kTwirlOK) {
            int32_t n = 0;
            if (!FetchNumber(dialog, kTwirlAngleField, kTwirlAngleMin, kTwirlAngleMax, &n)) {
                if (n >= kTwirlAngleMin && n <= kTwirlAngleMax && n != s.angle) ApplyAngle(s, dialog, int16_t(n), true);
                // Clearing hit keeps the loop condition from ending the dialog.
                hit = 0;  // the dialog stays open
            } else if (n != s.angle) {
                // No redraw is needed, because the dialog closes next.
                s.angle = int16_t(n);
            }
        }
    } while (hit != kTwirlOK && hit != kTwirlCancel);

    DisposeDialog(dialog);
    s.dialog = nullptr;
    HPurge(dlog);
    DestroyOffscreenBitMap(&s.offscreen);
    s.offscreenOpen = false;

    if (hit == kTwirlCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    // The host's settings record is written only on OK.
    reinterpret_cast<TwirlSettings *>(*r->parameterHandle)->angle = s.angle;
    distort::PreviewAccepted(s.common);
    return true;
}
