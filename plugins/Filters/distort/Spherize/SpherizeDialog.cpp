// Spherize's dialog: the amount field, the linear slider, the mode buttons,
// the diagram and the live preview.
#include "AmountDialog.h"
#include "SpherizeSettings.h"
#include "SpherizeState.h"

namespace {

// The diagram: a grid around the centre moved as the image moves, radially
// or along one axis.
void DrawDiagram(SpherizeState &s)
{
    if (s.mode == kSpherizeNormal)
        distort::DrawOctantCurves(s.previewTable);
    else
        distort::DrawScaledLines(s.previewTable, s.mode == kSpherizeHorizontal);
}

void Load(SpherizeState &s, const FilterRecord *r)
{
    const SpherizeSettings &settings = *reinterpret_cast<const SpherizeSettings *>(*r->parameterHandle);
    s.amount = SpherizeSettingsAmount(settings);
    s.mode = SpherizeSettingsMode(settings);
}

void Store(const SpherizeState &s, FilterRecord *r)
{
    SpherizeSettings &stored = *reinterpret_cast<SpherizeSettings *>(*r->parameterHandle);
    stored.amount = s.amount;
    stored.mode = s.mode;
}

void ShowMode(SpherizeState &s, DialogPtr dialog)
{
    distort::SetRadioGroup(dialog, kSpherizeNormalButton, kSpherizeVerticalButton,
                           int16_t(kSpherizeNormalButton + s.mode));
}

// The mode buttons: a new mode redraws the diagram and the preview.
bool ModeHit(SpherizeState &s, DialogPtr dialog, int16_t hit)
{
    if (hit < kSpherizeNormalButton || hit > kSpherizeVerticalButton) return false;
    if (hit - kSpherizeNormalButton == s.mode) return true;
    SetPort(dialog);
    s.mode = int16_t(hit - kSpherizeNormalButton);
    ShowMode(s, dialog);
    distort::RedrawDiagram(s);
    distort::RefreshPreview(s, dialog);
    return true;
}

const distort::AmountDialog<SpherizeState> kDialog{
    kSpherizeDialogID, kSpherizeOK,        kSpherizeCancel,    kSpherizeOutline,
    kSpherizeAmountField, kSpherizeSlider, kSpherizeDiagram,   kSpherizePreview,
    kSpherizeAmountMin, kSpherizeAmountMax, Load,              Store,
    CalcPrev,          DrawDiagram,        DoSetup,            doFilterRect,
    ShowMode,          ModeHit,
};

}  // namespace

bool ReallyDoParameters(SpherizeState &s) { return distort::RunAmountDialog(s, kDialog); }
