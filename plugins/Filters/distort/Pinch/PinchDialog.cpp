// Pinch's dialog: the amount field, the linear slider, the diagram and the
// live preview.
#include "PinchSettings.h"
#include "PinchState.h"
#include "SliderTracking.h"
#include "protocol/Results.h"
#include "ridedu/Dialogs.h"
#include "ridedu/Events.h"
#include "ridedu/QuickDraw.h"
#include "ridedu/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

PinchState *StateOf(DialogPtr dialog) { return static_cast<PinchState *>(distort::DialogOwner(dialog)); }

// The diagram: the squares around the centre moved as the image moves.
void Drawcurve(PinchState &s)
{
    if (!s.diagram.open || !s.dialog) return;
    Fixed factor[distort::kDiagramEntries];
    for (int32_t i = 0; i < distort::kDiagramEntries; ++i) factor[i] = 65536 + s.previewTable[i];
    GrafPtr saved;
    distort::BeginDiagram(s.diagram, &saved);
    MoveTo(distort::kDiagramCentre, 0);
    LineTo(distort::kDiagramCentre, 127);
    MoveTo(0, distort::kDiagramCentre);
    LineTo(127, distort::kDiagramCentre);
    distort::DrawOctantCurves(factor);
    distort::EndDiagram(s.diagram, saved, static_cast<DialogPtr>(s.dialog));
}

void DoBox(DialogPtr dialog, int16_t)
{
    PinchState *s = StateOf(dialog);
    if (!s) return;
    distort::FrameDiagram(s->diagram);
    Drawcurve(*s);
}

void DrawSlider(PinchState &s) { distort::DrawCentredSlider(s.sliderRect, distort::LinearSliderOffset(s.amount)); }

void DoSlider(DialogPtr dialog, int16_t)
{
    if (PinchState *s = StateOf(dialog)) DrawSlider(*s);
}

void Refresh(PinchState &s, DialogPtr dialog)
{
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kPinchPreview);
}

// A new amount: the slider and the diagram follow, and the preview too
// unless the slider is still being dragged.
void ApplyAmount(PinchState &s, DialogPtr dialog, int16_t amount, bool preview)
{
    SetPort(dialog);
    s.amount = amount;
    DrawSlider(s);
    CalcPrev(s);
    Drawcurve(s);
    if (preview) Refresh(s, dialog);
}

}  // namespace

bool ReallyDoParameters(PinchState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kPinchDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;

    // The preview area is the dialog's; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    s.amount = PinchSettingsAmount(*reinterpret_cast<PinchSettings *>(*r->parameterHandle));
    CalcPrev(s);
    DoSetup(s);
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kPinchPreview);

    SetOutlineOKHook(dialog, kPinchOutline);
    s.sliderRect = distort::InstallUserItem(dialog, kPinchSlider, &DoSlider);
    const Rect diagramRect = distort::InstallUserItem(dialog, kPinchDiagram, &DoBox);
    if (!distort::OpenDiagram(s.diagram, diagramRect)) {
        distort::CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        s.common.resultCode = resultNoMemory;
        return false;
    }
    StuffNumber(dialog, kPinchAmountField, s.amount);
    SelectTextItem(dialog, kPinchAmountField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kPinchAmountField) {
            int32_t n = 0;
            if (distort::TypedNumber(dialog, kPinchAmountField, kPinchAmountMin, kPinchAmountMax, &n) &&
                n != s.amount)
                ApplyAmount(s, dialog, int16_t(n), true);
        } else if (hit == kPinchSlider) {
            distort::TrackSlider(
                dialog, s.sliderRect, kPinchAmountField, [](int32_t d) { return distort::LinearSliderValue(d); },
                [&](int16_t amount) {
                    ApplyAmount(s, dialog, amount, false);
                    StuffNumber(dialog, kPinchAmountField, amount);
                });
            Refresh(s, dialog);
            SelectTextItem(dialog, kPinchAmountField);
        } else if (hit == kPinchOK) {
            int32_t n = 0;
            if (!FetchNumber(dialog, kPinchAmountField, kPinchAmountMin, kPinchAmountMax, &n)) {
                if (n != s.amount) ApplyAmount(s, dialog, int16_t(n), true);
                hit = 0;  // the dialog stays open
            } else {
                s.amount = int16_t(n);
            }
        }
    } while (hit != kPinchOK && hit != kPinchCancel);

    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    distort::CloseDiagram(s.diagram);

    if (hit == kPinchCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    reinterpret_cast<PinchSettings *>(*r->parameterHandle)->amount = s.amount;
    distort::PreviewAccepted(s.common);
    return true;
}
