// Spherize: maps the target onto a sphere (positive amounts bulge it,
// negative amounts spherize it), or along one axis only onto a cylinder.
// Entry and selector dispatch.
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

// The dialog, in SpherizeDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(SpherizeState &s);

namespace {

SpherizeSettings *Settings(FilterRecord *r) { return reinterpret_cast<SpherizeSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(SpherizeState &s)
{
    return distort::EnsureSettings<SpherizeSettings>(s.common, SpherizeSettingsDefaults);
}

void DoAbout(SpherizeState &) { ShowAbout(kSpherizeAboutID); }

void DoParameters(SpherizeState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kSpherizeDialogID, kSpherizePreview);
}

void DoPrepare(SpherizeState &s)
{
    distort::ComputeTiles(s.common);
    const int32_t larger = s.common.width > s.common.height ? s.common.width : s.common.height;
    s.tableSize = distort::InlineHypot(2 * larger, 2 * larger);
    s.common.record->extraMemory = s.tableSize * 8 + s.common.tileWidth * (s.common.tileHeight + 2) * 8 + 8;
}

void DoStart(SpherizeState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        s.amount = SpherizeSettingsAmount(*Settings(r));
        s.mode = SpherizeSettingsMode(*Settings(r));
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) DoSetup(s);
}

void DoContinue(SpherizeState &s)
{
    FilterRecord *r = s.common.record;
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        s.amount = SpherizeSettingsAmount(*Settings(r));
        s.mode = SpherizeSettingsMode(*Settings(r));
        distort::ComputeTiles(s.common);
        distort::ResetProgress(s.common);
        DoSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(SpherizeState &s)
{
    s.common.inDialog = 0;
    FreeTables(s);
}

}  // namespace

PLUGIN_ENTRY(main, SpherizeEntry, FilterRecord)
{
    distort::DispatchSelector<SpherizeState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
