// ZigZag: distorts the target radially with a number of ridges, turning it
// back and forth about the centre, pushing it in and out from the centre,
// or shifting it diagonally like ripples on a pond. Entry and selector
// dispatch.
#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

// The dialog, in ZigZagDialog.cpp: true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(ZigZagState &s);

namespace {

ZigZagSettings *Settings(FilterRecord *r) { return reinterpret_cast<ZigZagSettings *>(*r->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(ZigZagState &s)
{
    return distort::EnsureSettings<ZigZagSettings>(s.common, ZigZagSettingsDefaults);
}

void LoadSettings(ZigZagState &s)
{
    const ZigZagSettings &z = *Settings(s.common.record);
    s.amount = ZigZagSettingsAmount(z);
    s.ridges = ZigZagSettingsRidges(z);
    s.style = ZigZagSettingsStyle(z);
}

void DoAbout(ZigZagState &) { ShowAbout(kZigZagAboutID); }

void DoParameters(ZigZagState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kZigZagDialogID, kZigZagPreview);
}

void DoPrepare(ZigZagState &s)
{
    FilterRecord *r = s.common.record;
    distort::ComputeTiles(s.common);
    const int32_t larger = s.common.width > s.common.height ? s.common.width : s.common.height;
    const int64_t n = distort::InlineHypot(2 * larger, 2 * larger);
    // The radius tables are in 1/8 pixel, twice n: index and factor per entry.
    const int64_t extra = (2 * n + 2) * 6 + int64_t(s.common.tileWidth) * (s.common.tileHeight + 2) * 8 + 8 +
                          2 * int64_t(kZigZagAngles) * 4;
    r->extraMemory = extra > INT32_MAX ? INT32_MAX : int32_t(extra);
}

void DoStart(ZigZagState &s)
{
    FilterRecord *r = s.common.record;
    distort::BeginStart(s.common);
    if (!s.common.inDialog) {
        if (!EnsureSettings(s)) return;
        distort::BeginWalk(s.common);
    }
    distort::ChooseRequests(r);
    if (!AllocateTables(s)) {
        s.common.resultCode = resultNoMemory;
        return;
    }
    if (!s.common.inDialog) {
        LoadSettings(s);
        DoSetup(s);
    }
}

void DoContinue(ZigZagState &s)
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

void DoFinish(ZigZagState &s)
{
    s.common.inDialog = 0;
    Cleanup(s);
}

}  // namespace

PLUGIN_ENTRY(main, ZigZagEntry, FilterRecord)
{
    distort::DispatchSelector<ZigZagState>(selector, record, data, result,
                                          {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
