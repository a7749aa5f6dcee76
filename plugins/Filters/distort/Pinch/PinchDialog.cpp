// Pinch's dialog: the amount field, the linear slider, the diagram and the
// live preview.
#include "AmountDialog.h"
#include "PinchSettings.h"
#include "PinchState.h"

namespace {

// The diagram: the squares around the centre moved as the image moves.
void DrawDiagram(PinchState &s)
{
    Fixed factor[distort::kDiagramEntries];
    for (int32_t i = 0; i < distort::kDiagramEntries; ++i) factor[i] = 65536 + s.previewTable[i];
    MoveTo(distort::kDiagramCentre, 0);
    LineTo(distort::kDiagramCentre, 127);
    MoveTo(0, distort::kDiagramCentre);
    LineTo(127, distort::kDiagramCentre);
    distort::DrawOctantCurves(factor);
}

void Load(PinchState &s, const FilterRecord *r)
{
    s.amount = PinchSettingsAmount(*reinterpret_cast<const PinchSettings *>(*r->parameterHandle));
}

void Store(const PinchState &s, FilterRecord *r)
{
    reinterpret_cast<PinchSettings *>(*r->parameterHandle)->amount = s.amount;
}

const distort::AmountDialog<PinchState> kDialog{
    kPinchDialogID,   kPinchOK,        kPinchCancel,     kPinchOutline, kPinchAmountField, kPinchSlider,
    kPinchDiagram,    kPinchPreview,   kPinchAmountMin,  kPinchAmountMax, Load,            Store,
    CalcPrev,         DrawDiagram,     DoSetup,          doFilterRect,
};

}  // namespace

bool ReallyDoParameters(PinchState &s) { return distort::RunAmountDialog(s, kDialog); }
