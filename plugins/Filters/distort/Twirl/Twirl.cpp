// Twirl: rotates the target about its centre by an angle that is largest
// at the centre and falls to nothing at the edge of the twirl circle.
// Entry and selector dispatch.
#include "TwirlSettings.h"
#include "TwirlState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"

// The dialog, in TwirlDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(TwirlState &s);

namespace {

TwirlSettings *Settings(FilterRecord *r) { return reinterpret_cast<TwirlSettings *>(*r->parameterHandle); }

void DoAbout(TwirlState &) { ShowAbout(kTwirlAboutID); }

// The settings record, made with the defaults when the host has none: a
// host that runs the filter before it has ever had settings gets the
// defaults rather than a failure.
bool EnsureSettings(TwirlState &s)
{
    return distort::EnsureSettings<TwirlSettings>(s.common, TwirlSettingsDefaults);
}

void DoParameters(TwirlState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kTwirlDialogID, kTwirlPreview);
}

void DoPrepare(TwirlState &s)
{
    FilterRecord *r = s.common.record;
    distort::ComputeTiles(s.common);
    const int32_t larger = s.common.width > s.common.height ? s.common.width : s.common.height;
    s.tableSize = distort::InlineHypot(2 * larger, 2 * larger);
    r->extraMemory = 0;
}

void DoStart(TwirlState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        s.angle = TwirlSettingsAngle(*Settings(r));
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    s.ratioWH = FixRatio(int16_t(s.common.width), int16_t(s.common.height));
    s.ratioHW = FixRatio(int16_t(s.common.height), int16_t(s.common.width));
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) DoSetup(s);
}

void DoContinue(TwirlState &s)
{
    FilterRecord *r = s.common.record;
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        s.angle = TwirlSettingsAngle(*Settings(r));
        distort::ComputeTiles(s.common);
        DoSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(TwirlState &s)
{
    s.common.inDialog = 0;
    FreeTables(s);
}

} // namespace

PLUGIN_ENTRY(main, TwirlEntry, FilterRecord)
{
    distort::DispatchSelector<TwirlState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
