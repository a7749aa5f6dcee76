// Shear: shifts every row of the selection sideways by a smooth curve the
// user draws. Entry and selector dispatch; the selection is masked by the
// host, and the target is walked in full-width bands.
#include "ShearSettings.h"
#include "ShearState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

namespace {

ShearSettings *Settings(FilterRecord *r) { return distort::SettingsOf<ShearSettings>(r); }

bool EnsureSettings(ShearState &s)
{
    return distort::EnsureSettings<ShearSettings>(s.common, ShearSettingsDefaults);
}

void DoAbout(ShearState &) { ShowAbout(kShearAboutID); }

void DoParameters(ShearState &s)
{
    if (!EnsureSettings(s)) return;
    distort::PreviewSetUp(s.common, kShearDialogID, kShearPreview);
}

void DoPrepare(ShearState &s)
{
    FilterRecord *r = s.common.record;
    FetchFixedRoutines(s);
    s.common.height = RectHeight(r->targetRect);
    s.common.width = RectWidth(r->targetRect);
    s.bandHeight = ShearBandHeight(s.common.width, s.common.height);
    const int64_t extra = int64_t(s.common.width) * (s.bandHeight + 2) * 4 + 20000;
    r->extraMemory = extra > INT32_MAX ? INT32_MAX : int32_t(extra);
}

void DoStart(ShearState &s)
{
    FilterRecord *r = s.common.record;
    // A host that runs the filter before it has ever had settings gets the
    // defaults rather than a failure.
    if (!EnsureSettings(s)) return;
    if (!s.fixMulPtr || !s.fixDivPtr) FetchFixedRoutines(s);
    if (s.bandHeight <= 0) s.bandHeight = ShearBandHeight(RectWidth(r->targetRect), RectHeight(r->targetRect));
    LoadCurve(s, *Settings(r));
    if (!s.common.inDialog) FirstBand(s);
    doSetup(s);
    // The module never reads the mask: the host masks the result, so
    // autoMasking stays as the host set it.
    distort::ChooseMaskArea(r);
    distort::ChoosePlanes(r);
    doAllocate(s);
}

void DoContinue(ShearState &s)
{
    if (s.common.inDialog) {
        if (ReallyDoParameters(s)) ShearAccepted(s);
        return;
    }
    doFilterRect(s);
}

void DoFinish(ShearState &s)
{
    doCleanup(s);
    s.common.inDialog = 0;
}

}  // namespace

PLUGIN_ENTRY(main, ShearEntry, FilterRecord)
{
    distort::DispatchSelector<ShearState>(selector, record, data, result,
                                           {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
