// Ripple: displaces every pixel by a small irregular amount from a stored
// displacement map tiled over the image, as if seen through rippled water.
// Entry and selector dispatch.
#include "RippleSettings.h"
#include "RippleState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

// The dialog, in RippleDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(RippleState &s);

namespace {

RippleSettings *Settings(FilterRecord *r) { return reinterpret_cast<RippleSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(RippleState &s)
{
    return distort::EnsureSettings<RippleSettings>(s.common, RippleSettingsDefaults);
}

void LoadSettings(RippleState &s)
{
    s.amount = RippleSettingsAmount(*Settings(s.common.record));
    s.size = RippleSettingsSize(*Settings(s.common.record));
}

void DoAbout(RippleState &) { ShowAbout(kRippleAboutID); }

void DoParameters(RippleState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kRippleDialogID, kRipplePreview);
}

void DoPrepare(RippleState &s)
{
    FilterRecord *r = s.common.record;
    distort::ComputeTiles(s.common);
    r->extraMemory = s.common.tileWidth * s.common.tileHeight * 8 + 41000;
}

void DoStart(RippleState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    if (!s.common.inDialog) {
        LoadSettings(s);
        DoSetup(s);
        if (s.common.resultCode) return;
    }
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
}

void DoContinue(RippleState &s)
{
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        LoadSettings(s);
        distort::ComputeTiles(s.common);
        DoSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(RippleState &s)
{
    freeDSMPresource(s);
    s.common.inDialog = 0;
    FreeTables(s);
}

}  // namespace

PLUGIN_ENTRY(main, RippleEntry, FilterRecord)
{
    distort::DispatchSelector<RippleState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
