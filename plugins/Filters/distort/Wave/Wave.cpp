// Wave: displaces the target by the sum of randomly drawn waves, columns
// vertically and rows horizontally. Entry and selector dispatch.
#include "WaveSettings.h"
#include "WaveState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"

// The dialog, in WaveDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(WaveState &s);

namespace {

WaveSettings *Settings(FilterRecord *r) { return reinterpret_cast<WaveSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(WaveState &s)
{
    // A new record takes its random seed from the clock.
    return distort::EnsureSettings<WaveSettings>(
        s.common, [](WaveSettings &settings) { WaveSettingsDefaults(settings, TickCount()); });
}

void DoAbout(WaveState &) { ShowAbout(kWaveAboutID); }

void DoParameters(WaveState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kWaveDialogID, kWavePreview);
}

void DoPrepare(WaveState &s)
{
    FilterRecord *r = s.common.record;
    distort::ComputeTiles(s.common);
    const int64_t extra = int64_t(s.common.width + 1) * 16 + int64_t(s.common.height + 1) * 16 +
                          int64_t(s.common.tileWidth) * (s.common.tileHeight + 2) * 8 + 2008;
    r->extraMemory = extra > INT32_MAX ? INT32_MAX : int32_t(extra);
}

void DoStart(WaveState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        // A host that runs the filter before it has ever had settings gets
        // the defaults rather than a failure.
        if (!EnsureSettings(s)) return;
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) {
        s.v = WaveSettingsValues(*Settings(r));
        DoSetup(s);
    }
}

void DoContinue(WaveState &s)
{
    FilterRecord *r = s.common.record;
    if (s.common.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.common.inDialog = 0;
        s.v = WaveSettingsValues(*Settings(r));
        distort::ComputeTiles(s.common);
        DoSetup(s);
        return;
    }
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(WaveState &s)
{
    s.common.inDialog = 0;
    FreeTables(s);
}

}  // namespace

PLUGIN_ENTRY(main, WaveEntry, FilterRecord)
{
    distort::DispatchSelector<WaveState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
