// The selector steps of Crystallize and Pointillize: the state block,
// parameters with the module's own preview crop, prepare, start, continue
// (dialog, filling, one tile per call) and finish.
#include <algorithm>

#include "CellLattice.h"
#include "CellSettings.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"
#include "utils/Proxies.h"

namespace pixelate {

namespace {

CellSettings *Settings(FilterRecord *r) { return reinterpret_cast<CellSettings *>(*r->parameterHandle); }

// The settings record, created with the defaults when the host has none.
bool EnsureSettings(CellState &s)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(CellSettings));
    if (!r->parameterHandle) {
        s.resultCode = resultNoMemory;
        return false;
    }
    lgsettings::Defaults(*s.settings, *r->parameterHandle);
    return true;
}

void ComputeTiles(CellState &s)
{
    const Rect &t = s.record->targetRect;
    const int32_t w = RectWidth(t), h = RectHeight(t);
    s.tileWidth = uint32_t(w) < uint32_t(kCellTile) ? w : kCellTile;
    s.tileHeight = uint32_t(h) < uint32_t(kCellTile) ? h : kCellTile;
}

// Planes by colour mode and layer counts, and padding. The selection is
// left to the host (autoMasking stays on): the cells are painted whole and
// the host blends them through the mask.
void ChooseRequests(FilterRecord *r)
{
    int16_t last = 0;
    if (r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor) last = 2;
    if (r->colorMode == kModeCMYKColor) last = 3;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    if (!r->floating) {
        if (r->srcLayerPlanes && r->srcAlphaPlanes)
            r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcMaskPlanes + r->srcAlphaPlanes - 1);
        if (r->dstLayerPlanes && r->dstAlphaPlanes)
            r->dstLastPlane = int16_t(r->dstLayerPlanes + r->dstMaskPlanes + r->dstAlphaPlanes - 1);
    }
    r->srcPadding = r->dstPadding = r->maskPadding = kPaddingErrorOutside;
}

void DoAbout(CellState &) { ShowAbout(kCellAboutID); }

void DoParameters(CellState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    if (!WarnHostAdvanceStateAvailable(r->advanceProc)) {
        s.resultCode = resultHostLacking;
        return;
    }
    if (!CheckProxiesSupported(r->pixelDisplayProc)) {
        s.resultCode = resultCancelled;  // the host routine has told the user
        return;
    }
    // The preview is a full-resolution crop of the target's centre, the
    // size of the dialog's preview item.
    OldCalcProxyRect(kCellDialogID, kCellPreview, &r->targetRect, &r->dstRect);
    if (RectIsEmpty(r->dstRect)) {
        s.resultCode = ResError() ? ResError() : OSErr(resNotFound);
        return;
    }
    r->srcRect = r->dstRect;
}

void DoPrepare(CellState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    s.cellSize = CellSettingsSize(*s.settings, *Settings(r));
    ComputeTiles(s);
    const int64_t c = s.cellSize;
    const int64_t perCell = int64_t(std::max<int16_t>(r->planeCount, 1)) * 2 + 16;  // two points a cell
    const int64_t bytes = perCell * (RectHeight(r->targetRect) / c + 2) * (RectWidth(r->targetRect) / c + 2);
    r->extraMemory = int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

void DoStart(CellState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    s.cellSize = CellSettingsSize(*s.settings, *Settings(r));
    if (!r->advanceProc) {
        WarnHostAdvanceStateAvailable(r->advanceProc);
        s.resultCode = resultHostLacking;
        return;
    }
    if (CursHandle watch = GetCursor(watchCursor)) SetCursor(*watch);
    ComputeTiles(s);
    if (!s.inDialog) {
        r->srcRect = r->targetRect;
        FirstCellTile(s);
        s.area = r->targetRect;
    } else {
        s.area = r->dstRect;
    }
    ChooseRequests(r);
    // The buffers hold the planes asked for, which may be fewer than the
    // record's planeCount (extra channels of a flat document).
    s.planeCount = std::min(r->srcLastPlane - r->srcFirstPlane + 1, r->dstLastPlane - r->dstFirstPlane + 1);
    doSetup(s);
}

void DoContinue(CellState &s)
{
    FilterRecord *r = s.record;
    if (s.inDialog) {
        if (!ReallyDoParameters(s)) return;
        s.inDialog = 0;
        s.cellSize = CellSettingsSize(*s.settings, *Settings(r));
        r->srcRect = r->targetRect;
        if (!RectIsEmpty(r->maskArea)) r->maskArea = r->srcRect;
        ComputeTiles(s);
        FirstCellTile(s);
        s.area = r->targetRect;
        doSetup(s);
        return;
    }
    if (s.pointsReady) {
        doFilterRect(s);
        return;
    }
    s.done = 0;
    s.total = int32_t(std::min<int64_t>(int64_t(s.width) * (s.height + s.shape.nRows), INT32_MAX));
    s.deadline = TickCount() + 10;
    doFillArrays(s);
}

void DoFinish(CellState &s)
{
    s.inDialog = 0;
    doCleanup(s);
}

}  // namespace

void CellEntry(int16_t selector, FilterRecord *record, intptr_t *data, int16_t *result, CellKind kind,
               const lgsettings::Declaration &settings)
{
    if (*data == 0) {
        Ptr p = NewPtrClear(sizeof(CellState));
        if (!p) {
            *result = resultNoMemory;
            return;
        }
        *data = reinterpret_cast<intptr_t>(p);
    }
    CellState &s = *reinterpret_cast<CellState *>(*data);
    s.kind = kind;
    s.settings = &settings;
    s.resultCode = 0;
    s.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(s); break;
    case filterSelectorParameters:
        s.inDialog = 1;
        DoParameters(s);
        break;
    case filterSelectorPrepare: DoPrepare(s); break;
    case filterSelectorStart: DoStart(s); break;
    case filterSelectorContinue: DoContinue(s); break;
    case filterSelectorFinish: DoFinish(s); break;
    default: s.resultCode = resultBadSelector; break;
    }
    *result = s.resultCode;
}

}  // namespace pixelate
