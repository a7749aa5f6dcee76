// Displace: moves every pixel of the selection by an amount read from a
// displacement map, an image the user picks from a file at every run.
// Entry and selector dispatch.
#include "DisplaceSettings.h"
#include "DisplaceState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "utils/DialogUtilities.h"

namespace {

bool EnsureSettings(DisplaceState &s)
{
    return distort::EnsureSettings<DisplaceSettings>(s.common, DisplaceSettingsDefaults);
}

void FreeBuffers(DisplaceState &s)
{
    distort::FreePairs(s.common);
    if (s.scaledMap) DisposePtr(reinterpret_cast<Ptr>(s.scaledMap));
    s.scaledMap = nullptr;
}

void DoAbout(DisplaceState &) { ShowAbout(kDisplaceAboutID); }

void DoParameters(DisplaceState &s)
{
    // No preview: the dialog sets numbers and options only.
    s.common.inDialog = 0;
    if (!EnsureSettings(s)) return;
    ReallyDoParameters(s);
}

void DoPrepare(DisplaceState &s) { distort::ComputeTiles(s.common, kDisplaceTileSize); }

void DoStart(DisplaceState &s)
{
    FilterRecord *r = s.common.record;
    s.common.inDialog = 0;
    s.common.method = distort::InterpolationMethod(r);
    distort::ComputeTiles(s.common, kDisplaceTileSize);
    distort::ResetProgress(s.common);
    if (!EnsureSettings(s)) return;
    distort::BeginWalk(s.common);
    // The host masks the result: autoMasking stays as it set it.
    distort::ChooseMaskArea(r);
    distort::ChoosePlanes(r);

    const DisplaceValues v = DisplaceSettingsValues(*distort::SettingsOf<DisplaceSettings>(r));
    s.scaleH = FixDiv(v.horizontalScale, 100);
    s.scaleV = FixDiv(v.verticalScale, 100);
    s.mapMode = v.mapMode;
    s.edgeMode = v.edgeMode;
    PrepareMoves(s);

    GetMap(s);
    if (s.common.resultCode) return;

    s.heightMax = (s.common.height - 1) * 65536;
    s.widthMax = (s.common.width - 1) * 65536;
    s.heightFixed = s.common.height * 65536;
    s.widthFixed = s.common.width * 65536;
    bool ok = distort::AllocatePairs(s.common);
    if (ok && s.mapMode == kDisplaceStretch) {
        s.scaledMap = reinterpret_cast<uint8_t *>(NewPtr(Size(s.common.tileWidth) * s.common.tileHeight * 2));
        ok = s.scaledMap != nullptr;
    }
    if (!ok) {
        FreeBuffers(s);
        FreeMap(s);
        s.common.resultCode = resultNoMemory;
    }
}

void DoContinue(DisplaceState &s)
{
    doFilterRect(s);
    distort::AdvanceTile(s.common);
}

void DoFinish(DisplaceState &s)
{
    FreeMap(s);
    FreeBuffers(s);
}

}  // namespace

PLUGIN_ENTRY(main, DisplaceEntry, FilterRecord)
{
    distort::DispatchSelector<DisplaceState>(selector, record, data, result,
                                            {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
