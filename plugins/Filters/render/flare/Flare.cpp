// Lens flare: paints the light artefacts of a camera lens pointed at a
// bright source onto an RGB image: a hot spot at a chosen centre, streaks,
// and discs and rings strung along the line through the image centre.
// Entry, selector dispatch and the final render.
#include <new>

#include "FlareState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

using namespace flare;

namespace {

FlareParameters *Settings(FilterRecord *r) { return reinterpret_cast<FlareParameters *>(*r->parameterHandle); }

void SetResult(FlareState &s, int16_t code)
{
    if (!s.g.resultCode) s.g.resultCode = code;
}

void DoAbout(FlareState &) { ShowAbout(kFlareAboutID); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings(FlareState &s)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle && GetHandleSize(r->parameterHandle) >= Size(sizeof(FlareParameters))) return true;
    if (r->parameterHandle) DisposeHandle(r->parameterHandle);
    r->parameterHandle = NewHandleClear(sizeof(FlareParameters));
    if (!r->parameterHandle) {
        SetResult(s, resultNoMemory);
        return false;
    }
    FlareSettingsDefaults(*Settings(r));
    return true;
}

void DoParameters(FlareState &s)
{
    FilterRecord *r = s.record;
    s.g.inDialog = true;
    if (!EnsureSettings(s)) return;
    if (!CheckProxiesSupported(r->pixelDisplayProc)) {
        SetResult(s, resultCancelled);  // the host routine has told the user
        return;
    }
    if (r->samplingLevel <= 0) {
        SetResult(s, resultHostLacking);
        return;
    }
    CalcProxyRect(kFlareDialogID, kFlarePreview, &r->targetRect, &r->dstRect, &r->srcSampleRate);
    r->srcRect = r->dstRect;
}

void DoPrepare(FlareState &) {}

Rect FirstRow(const Rect &r) { return Rect{r.top, r.left, int16_t(r.top + 1), r.right}; }

void DoStart(FlareState &s)
{
    FilterRecord *r = s.record;
    if (r->colorMode != kModeRGBColor) {
        SetResult(s, resultBadMode);
        return;
    }
    FreeMegaTable(s.g.screen);
    s.g.screen = BuildMegaTable();
    if (!s.g.screen) {
        SetResult(s, resultNoMemory);
        return;
    }
    if (!s.g.inDialog) {
        if (!EnsureSettings(s)) return;
        r->dstRect = r->targetRect;
        r->srcRect = FirstRow(r->targetRect);
    }
    if (r->hasMask) {
        r->maskSampleRate = r->srcSampleRate;
        r->maskArea = r->floating ? r->dstRect : r->srcRect;
    }
    const int16_t last = r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor ? 2
                         : r->colorMode == kModeCMYKColor                                  ? 3
                                                                                           : 0;
    r->dstFirstPlane = r->srcFirstPlane = 0;
    r->dstLastPlane = r->srcLastPlane = last;
    // A layer with transparency: its transparency (and layer mask) travel
    // with the colour planes.
    if (!r->floating && r->srcAlphaPlanes > 0)
        r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcMaskPlanes + r->srcAlphaPlanes - 1);
    if (!r->floating && r->dstAlphaPlanes > 0)
        r->dstLastPlane = int16_t(r->dstLayerPlanes + r->dstMaskPlanes + r->dstAlphaPlanes - 1);
    r->srcPadding = r->dstPadding = r->maskPadding = -2;
}

void EmptyRects(FilterRecord *r)
{
    r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    if (r->hasMask) r->maskArea = Rect{0, 0, 0, 0};
}

// The whole target at once, on the output buffer (which holds the source).
void Render(FlareState &s)
{
    FilterRecord *r = s.record;
    const FlareValues v = FlareSettingsValues(*Settings(r));
    FlareRender &f = s.render;
    f.lens = v.lensType;
    f.cols = int16_t(RectWidth(r->targetRect));
    f.rows = int16_t(RectHeight(r->targetRect));
    f.rowBytes = r->dstRowStride;
    f.colBytes = r->dstColumnStride > 0 ? r->dstColumnStride : r->dstLastPlane - r->dstFirstPlane + 1;
    f.pixels = static_cast<uint8_t *>(r->dstPixels);
    f.bright = float(v.brightness) / 100.0f;
    f.fx = v.centerX;
    f.fy = v.centerY;
    s.g.inDialog = false;
    s.g.abortProc = r->abortProc;
    s.g.progressProc = r->progressProc;
    if (f.pixels && f.cols > 0 && f.rows > 0) {
        const int16_t err = RenderLens(s.g, f, FinalTableSize(f.cols, f.bright));
        if (err) {
            SetResult(s, err);
            return;
        }
    }
    EmptyRects(r);
}

void DoContinue(FlareState &s)
{
    FilterRecord *r = s.record;
    if (s.g.inDialog) {
        if (!ReallyDoParameters(s)) {
            SetResult(s, resultCancelled);
            r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
            r->maskArea = r->srcRect;
            return;
        }
        s.g.inDialog = false;
        r->dstRect = r->targetRect;
        r->srcRect = FirstRow(r->targetRect);
        if (!RectIsEmpty(r->maskArea)) r->maskArea = r->dstRect;
        r->srcSampleRate = kFixed1;
        r->maskSampleRate = kFixed1;
        return;
    }
    Render(s);
}

void DoFinish(FlareState &s)
{
    FreeMegaTable(s.g.screen);
    s.g.screen = nullptr;
    FreeTables(s.g);
    s.g.inDialog = false;
}

// The state block: zeroed storage, so that a finish after a start that
// failed early finds no tables to free.
FlareState *StateFor(intptr_t *data)
{
    if (*data) return reinterpret_cast<FlareState *>(*data);
    void *block = NewPtrClear(sizeof(FlareState));
    if (!block) return nullptr;
    FlareState *s = new (block) FlareState{};
    *data = reinterpret_cast<intptr_t>(s);
    return s;
}

}  // namespace

PLUGIN_ENTRY(main, FlareEntry, FilterRecord)
{
    FlareState *s = StateFor(data);
    if (!s) {
        *result = resultNoMemory;
        return;
    }
    s->record = record;
    s->g.resultCode = noErr;
    switch (selector) {
    case filterSelectorAbout: DoAbout(*s); break;
    case filterSelectorParameters: DoParameters(*s); break;
    case filterSelectorPrepare: DoPrepare(*s); break;
    case filterSelectorStart: DoStart(*s); break;
    case filterSelectorContinue: DoContinue(*s); break;
    case filterSelectorFinish: DoFinish(*s); break;
    default: s->g.resultCode = resultBadSelector; break;
    }
    *result = s->g.resultCode;
}
