// spinblur: blurs the selection along circular arcs about a centre (spin)
// or along lines through it (zoom), in full-width bands of 256 rows.
// Entry and selector dispatch.
#include <algorithm>

#include "spinblurSettings.h"
#include "spinblurState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "utils/DialogUtilities.h"

namespace {

bool EnsureSettings(SpinBlurState &s)
{
    return distort::EnsureSettings<SpinBlurSettings>(s.common, SpinBlurSettingsDefaults);
}

// The settings of the run into the state; a record with a field outside
// its range runs on the defaults.
void LoadSettings(SpinBlurState &s)
{
    const SpinBlurSettings in = SpinBlurSettingsInUse(*distort::SettingsOf<SpinBlurSettings>(s.common.record));
    s.amount = in.amount;
    s.method = in.method;
    s.quality = in.quality;
    s.boxH = in.centreH;
    s.boxV = in.centreV;
}

void DoAbout(SpinBlurState &) { ShowAbout(kSpinBlurAboutID); }

void DoParameters(SpinBlurState &s)
{
    if (EnsureSettings(s)) ReallyDoParameters(s);
    s.common.inDialog = 0;
}

void DoPrepare(SpinBlurState &) {}

// Rows top..top+256 of the target, clipped to its bottom (in 32 bits: the
// last band of a target reaching row 32767 ends there).
int16_t BandBottom(const FilterRecord *r, int32_t top)
{
    return int16_t(std::min<int32_t>(top + kBandRows, r->targetRect.bottom));
}

void EmptyRects(FilterRecord *r)
{
    r->srcRect = Rect{0, 0, 0, 0};
    r->dstRect = r->srcRect;
    if (r->hasMask) r->maskArea = r->srcRect;
}

void DoStart(SpinBlurState &s)
{
    FilterRecord *r = s.common.record;
    if (!EnsureSettings(s)) return;
    LoadSettings(s);
    r->srcRect = r->targetRect;
    r->dstRect = r->targetRect;
    r->dstRect.bottom = BandBottom(r, r->targetRect.top);
    if (r->hasMask) r->maskArea = r->dstRect;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = int16_t(r->planeCount - 1);
    if (RectWidth(r->targetRect) <= 0 || RectHeight(r->targetRect) <= 0) {
        EmptyRects(r);
        return;
    }
    if (!SetUpBlur(s, r)) s.common.resultCode = resultNoMemory;
}

void DoContinue(SpinBlurState &s)
{
    FilterRecord *r = s.common.record;
    if (r->abortProc && r->abortProc()) {
        s.common.resultCode = resultCancelled;
        return;
    }
    DoSpinBlur(s);
    if (s.common.resultCode) return;
    if (r->dstRect.bottom >= r->targetRect.bottom) {
        EmptyRects(r);
        return;
    }
    r->dstRect.top = r->dstRect.bottom;
    r->dstRect.bottom = BandBottom(r, r->dstRect.top);
    if (r->hasMask) r->maskArea = r->dstRect;
}

void DoFinish(SpinBlurState &s) { FreeBlur(s); }

}  // namespace

PLUGIN_ENTRY(main, SpinBlurEntry, FilterRecord)
{
    distort::DispatchSelector<SpinBlurState>(selector, record, data, result,
                                             {DoAbout, DoParameters, DoPrepare, DoStart, DoContinue, DoFinish});
}
