// Polar Coordinates: bends the target into a disc (rows become circles,
// columns angles) or unrolls a disc into a rectangle.
// Entry and selector dispatch.
#include "PolarSettings.h"
#include "PolarState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

// The dialog, in PolarDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(PolarState &s);

namespace {

PolarSettings *Settings(FilterRecord *r) { return reinterpret_cast<PolarSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(PolarState &s)
{
    return distort::EnsureSettings<PolarSettings>(s.common, PolarSettingsDefaults);
}

void DoAbout(PolarState &) { ShowAbout(kPolarAboutID); }

void DoParameters(PolarState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kPolarDialogID, kPolarPreview);
}

void DoPrepare(PolarState &s)
{
    distort::ComputeTiles(s.common);
    s.common.record->extraMemory = 0;
}

void DoStart(PolarState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        s.mode = PolarSettingsMode(*Settings(r));
        distort::BeginWalk(s.common);
    }
    // The host applies the selection to the result: the mask is asked for
    // but automatic masking stays on.
    const Boolean autoMasking = r->autoMasking;
    distort::ChooseRequests(r);
    r->autoMasking = autoMasking;
    // Tables for the target's columns, which cover the preview's too.
    int32_t columns = s.common.width;
    if (s.common.inDialog && RectWidth(r->dstRect) > columns) columns = RectWidth(r->dstRect);
    if (!AllocateAngleTables(s, columns) || !distort::AllocatePairs(s.common)) {
        FreeTables(s);
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) doSetup(s);
}

void DoContinue(PolarState &s)
{
    FilterRecord *r = s.common.record;
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        s.mode = PolarSettingsMode(*Settings(r));
        distort::ComputeTiles(s.common);
        distort::ResetProgress(s.common);
        // Fresh angle tables for the full target.
        if (!AllocateAngleTables(s, s.common.width)) {
            s.common.resultCode = resultNoMemory;
            return;
        }
        doSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(PolarState &s)
{
    s.common.inDialog = 0;
    FreeTables(s);
}

}  // namespace

PLUGIN_ENTRY(main, PolarEntry, FilterRecord)
{
    distort::DispatchSelector<PolarState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
