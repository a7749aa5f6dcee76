// Spherize's dialog: the amount field, the linear slider, the mode buttons,
// the diagram and the live preview.
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "SliderTracking.h"
#include "protocol/Results.h"
#include "ridedu/Dialogs.h"
#include "ridedu/Events.h"
#include "ridedu/QuickDraw.h"
#include "ridedu/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

SpherizeState *StateOf(DialogPtr dialog) { return static_cast<SpherizeState *>(distort::DialogOwner(dialog)); }

// The diagram: a grid around the centre moved as the image moves, radially
// or along one axis.
void Drawcurve(SpherizeState &s)
{
    if (!s.diagram.open || !s.dialog) return;
    GrafPtr saved;
    distort::BeginDiagram(s.diagram, &saved);
    if (s.mode == kSpherizeNormal)
        distort::DrawOctantCurves(s.previewTable);
    else
        distort::DrawScaledLines(s.previewTable, s.mode == kSpherizeHorizontal);
    distort::EndDiagram(s.diagram, saved, static_cast<DialogPtr>(s.dialog));
}

void DoBox(DialogPtr dialog, int16_t)
{
    SpherizeState *s = StateOf(dialog);
    if (!s) return;
    distort::FrameDiagram(s->diagram);
    Drawcurve(*s);
}

void DrawSlider(SpherizeState &s)
{
    distort::DrawCentredSlider(s.sliderRect, distort::LinearSliderOffset(s.amount));
}

void DoSlider(DialogPtr dialog, int16_t)
{
    if (SpherizeState *s = StateOf(dialog)) DrawSlider(*s);
}

void Refresh(SpherizeState &s, DialogPtr dialog)
{
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kSpherizePreview);
}

// A new amount: the slider and the diagram follow, and the preview too
// unless the slider is still being dragged.
void ApplyAmount(SpherizeState &s, DialogPtr dialog, int16_t amount, bool preview)
{
    SetPort(dialog);
    s.amount = amount;
    DrawSlider(s);
    CalcPrev(s);
    Drawcurve(s);
    if (preview) Refresh(s, dialog);
}

void ApplyMode(SpherizeState &s, DialogPtr dialog, int16_t mode)
{
    SetPort(dialog);
    s.mode = mode;
    distort::SetRadioGroup(dialog, kSpherizeNormalButton, kSpherizeVerticalButton,
                           int16_t(kSpherizeNormalButton + mode));
    Drawcurve(s);
    Refresh(s, dialog);
}

}  // namespace

bool ReallyDoParameters(SpherizeState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kSpherizeDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;

    // The preview area is the dialog's; compute it before showing.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    const SpherizeSettings &settings = *reinterpret_cast<SpherizeSettings *>(*r->parameterHandle);
    s.amount = SpherizeSettingsAmount(settings);
    s.mode = SpherizeSettingsMode(settings);
    CalcPrev(s);
    DoSetup(s);
    doFilterRect(s);
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kSpherizePreview);

    SetOutlineOKHook(dialog, kSpherizeOutline);
    s.sliderRect = distort::InstallUserItem(dialog, kSpherizeSlider, &DoSlider);
    const Rect diagramRect = distort::InstallUserItem(dialog, kSpherizeDiagram, &DoBox);
    if (!distort::OpenDiagram(s.diagram, diagramRect)) {
        distort::CloseFilterDialog(dialog, dlog);
        s.dialog = nullptr;
        s.common.resultCode = resultNoMemory;
        return false;
    }
    distort::SetRadioGroup(dialog, kSpherizeNormalButton, kSpherizeVerticalButton,
                           int16_t(kSpherizeNormalButton + s.mode));
    StuffNumber(dialog, kSpherizeAmountField, s.amount);
    SelectTextItem(dialog, kSpherizeAmountField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (hit == kSpherizeAmountField) {
            int32_t n = 0;
            if (distort::TypedNumber(dialog, kSpherizeAmountField, kSpherizeAmountMin, kSpherizeAmountMax, &n) &&
                n != s.amount)
                ApplyAmount(s, dialog, int16_t(n), true);
        } else if (hit == kSpherizeSlider) {
            distort::TrackSlider(
                dialog, s.sliderRect, kSpherizeAmountField,
                [](int32_t d) { return distort::LinearSliderValue(d); },
                [&](int16_t amount) {
                    ApplyAmount(s, dialog, amount, false);
                    StuffNumber(dialog, kSpherizeAmountField, amount);
                });
            Refresh(s, dialog);
            SelectTextItem(dialog, kSpherizeAmountField);
        } else if (hit >= kSpherizeNormalButton && hit <= kSpherizeVerticalButton) {
            if (hit - kSpherizeNormalButton != s.mode) ApplyMode(s, dialog, int16_t(hit - kSpherizeNormalButton));
        } else if (hit == kSpherizeOK) {
            int32_t n = 0;
            if (!FetchNumber(dialog, kSpherizeAmountField, kSpherizeAmountMin, kSpherizeAmountMax, &n)) {
                if (n != s.amount) ApplyAmount(s, dialog, int16_t(n), true);
                hit = 0;  // the dialog stays open
            } else {
                s.amount = int16_t(n);
            }
        }
    } while (hit != kSpherizeOK && hit != kSpherizeCancel);

    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;
    distort::CloseDiagram(s.diagram);

    if (hit == kSpherizeCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    SpherizeSettings &stored = *reinterpret_cast<SpherizeSettings *>(*r->parameterHandle);
    stored.amount = s.amount;
    stored.mode = s.mode;
    distort::PreviewAccepted(s.common);
    return true;
}
