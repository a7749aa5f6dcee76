// Pinch: squeezes the target towards its centre (positive amounts) or
// pushes it outwards (negative amounts), most at the centre and not at all
// at the edge of the circle whose diameter is the larger side.
// Entry and selector dispatch.
#include "PinchSettings.h"
#include "PinchState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

// The dialog, in PinchDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(PinchState &s);

namespace {

PinchSettings *Settings(FilterRecord *r) { return reinterpret_cast<PinchSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(PinchState &s)
{
    return distort::EnsureSettings<PinchSettings>(s.common, PinchSettingsDefaults);
}

void DoAbout(PinchState &) { ShowAbout(kPinchAboutID); }

void DoParameters(PinchState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kPinchDialogID, kPinchPreview);
}

void DoPrepare(PinchState &s)
{
    distort::ComputeTiles(s.common);
    const int32_t larger = s.common.width > s.common.height ? s.common.width : s.common.height;
    s.tableSize = distort::InlineHypot(2 * larger, 2 * larger);
    s.common.record->extraMemory = 0;
}

void DoStart(PinchState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        s.amount = PinchSettingsAmount(*Settings(r));
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) DoSetup(s);
}

void DoContinue(PinchState &s)
{
    FilterRecord *r = s.common.record;
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        s.amount = PinchSettingsAmount(*Settings(r));
        distort::ComputeTiles(s.common);
        distort::ResetProgress(s.common);
        DoSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(PinchState &s)
{
    s.common.inDialog = 0;
    FreeTables(s);
}

}  // namespace

PLUGIN_ENTRY(main, PinchEntry, FilterRecord)
{
    distort::DispatchSelector<PinchState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
