// Probe: a filter that exercises every path of the host's filter driver.
// It follows the filter protocol the way the real filters do (state block
// through the data cell, settings behind parameterHandle, tile walk,
// preview phase, progress and abort by time) and records what it saw.
#include <cstring>

#include "ProbeDialog.h"
#include "ProbeSettings.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"

namespace {

// Per-instance state, allocated once by the entry and kept in the data cell across selectors:
// record and resultCode are set afresh on every call, inDialog is 1 from the parameters selector
// until the preview ends, tile holds the walk's tile for the overlap scenario, and done, total and
// deadline drive progress reporting.
struct ModuleState {
    FilterRecord *record;
    int16_t resultCode;
    uint8_t inDialog;
    int16_t tileWidth, tileHeight;
    Rect tile;  // the walk's tile, when the output rectangle is larger
    int32_t done, total;
    uint32_t deadline;
};

// Valid only while parameterHandle is locked, which the entry does around every selector.
ProbeSettings *Settings(FilterRecord *r) { return reinterpret_cast<ProbeSettings *>(*r->parameterHandle); }

// The last colour plane index: RGB and Lab give 2 (three planes), CMYK gives 3, and any other mode
// gives 0, a single plane.
int LastPlaneForMode(int16_t mode)
{
    if (mode == kModeRGBColor || mode == kModeLabColor) return 2;
    if (mode == kModeCMYKColor) return 3;
    return 0;
}

// Goes through int32_t and back rather than incrementing the be_int32 field in place.
void Count(be_int32 &field) { field = int32_t(field) + 1; }

// Settings already in parameterHandle are kept as they are; only a missing handle is made,
// zero-filled, and given the defaults below.
bool AllocateSettings(ModuleState *g)
{
    FilterRecord *r = g->record;
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandleClear(sizeof(ProbeSettings));
    if (!r->parameterHandle) return false;
    HLock(r->parameterHandle);
    ProbeSettings *s = Settings(r);
    s->scenario = int16_t(kProbeInvertTiles);
    s->tileWidth = kProbeDefaultTile;
    s->tileHeight = kProbeDefaultTile;
    s->option = kProbeOptionShowDialog;
    // previewRate is a Fixed with 16 fraction bits, so 2 << 16 is a step of 2, a preview at half
    // size.
    s->previewRate = 2 << 16;
    return true;
}

void OverlappingOutput(ModuleState *g);
void FilterTile(ModuleState *g, const Rect &dst);

void FirstTile(ModuleState *g)
{
    FilterRecord *r = g->record;
    r->dstRect.top = r->targetRect.top;
    r->dstRect.left = r->targetRect.left;
    // ChooseTiles has already capped tileWidth and tileHeight at the target's size, so the first
    // tile lies within the target.
    r->dstRect.bottom = int16_t(r->targetRect.top + g->tileHeight);
    r->dstRect.right = int16_t(r->targetRect.left + g->tileWidth);
}

// Moves dstRect to the next tile in row-major order, or empties every
// rectangle after the last one.
void NextTile(ModuleState *g)
{
    FilterRecord *r = g->record;
    const Rect &t = r->targetRect;
    // A tile ends its row only when its right edge equals the target's; the clamp at the end of
    // this function keeps that true for the last tile of each row.
    if (r->dstRect.right == t.right) {
        if (r->dstRect.bottom == t.bottom) {
            // The emptied rectangles tell the host that no more tiles are wanted, and they let the
            // callers detect the end by an empty dstRect.
            r->srcRect = Rect{0, 0, 0, 0};
            r->dstRect = r->srcRect;
            r->maskArea = r->srcRect;
            return;
        }
        r->dstRect.left = t.left;
        r->dstRect.right = int16_t(t.left + g->tileWidth);
        r->dstRect.top = int16_t(r->dstRect.top + g->tileHeight);
        r->dstRect.bottom = int16_t(r->dstRect.bottom + g->tileHeight);
        // The last band is cut to the target: with a target 100 high and tiles of 64, the second
        // band runs 64..128 and is clamped to 64..100.
        if (r->dstRect.bottom > t.bottom) r->dstRect.bottom = t.bottom;
    } else {
        r->dstRect.left = int16_t(r->dstRect.left + g->tileWidth);
        r->dstRect.right = int16_t(r->dstRect.right + g->tileWidth);
    }
    if (r->dstRect.right > t.right) r->dstRect.right = t.right;
}

// Progress and abort, polled by time after each row.
bool RowDone(ModuleState *g, int32_t width)
{
    g->done += width;
    // TickCount runs in sixtieths of a second, so with 10 ticks between checks, progress and abort
    // are polled at most about six times a second.
    if (TickCount() > g->deadline) {
        g->deadline = TickCount() + 10;
        FilterRecord *r = g->record;
        Count(Settings(r)->progressCalls);
        r->progressProc(g->done, g->total);
        if (r->abortProc()) {
            // The cancel is passed back through resultCode; each caller checks it and stops its
            // loop.
            g->resultCode = resultCancelled;
            return false;
        }
    }
    return true;
}

void DoParameters(ModuleState *g)
{
    FilterRecord *r = g->record;
    if (!AllocateSettings(g)) {
        g->resultCode = resultNoMemory;
        return;
    }
    // The preview is a sampled copy of the target, so a host reporting a sampling level of 0 or
    // less cannot provide it.
    if (r->samplingLevel <= 0) {
        g->resultCode = resultHostLacking;
        return;
    }
    // The preview rectangle: the target sampled at the chosen step.
    Fixed rate = Settings(r)->previewRate;
    // Rates below 1 would enlarge the preview instead of shrinking it, so the step is at least 1.
    if (rate < kFixed1) rate = kFixed1;
    r->srcSampleRate = rate;
    // Divides each edge by the Fixed rate: with rate 2.0, a target of 0, 0, 100, 150 gives 0, 0,
    // 50, 75.
    auto down = [rate](int v) { return int16_t((int64_t(v) << 16) / rate); };
    r->dstRect = Rect{down(r->targetRect.top), down(r->targetRect.left), down(r->targetRect.bottom),
                      down(r->targetRect.right)};
    // A target smaller than one step still gets a preview at least one pixel high and wide.
    if (r->dstRect.bottom <= r->dstRect.top) r->dstRect.bottom = int16_t(r->dstRect.top + 1);
    if (r->dstRect.right <= r->dstRect.left) r->dstRect.right = int16_t(r->dstRect.left + 1);
    r->srcRect = r->dstRect;
}

void ChooseTiles(ModuleState *g)
{
    FilterRecord *r = g->record;
    ProbeSettings *s = Settings(r);
    // A tile size of zero or less in the settings falls back to kProbeDefaultTile.
    int tw = s->tileWidth > 0 ? int16_t(s->tileWidth) : kProbeDefaultTile;
    int th = s->tileHeight > 0 ? int16_t(s->tileHeight) : kProbeDefaultTile;
    int w = r->targetRect.right - r->targetRect.left, h = r->targetRect.bottom - r->targetRect.top;
    // The smaller of the tile and the target wins: a tile of 64 on a target 40 wide gives a tile
    // width of 40.
    g->tileWidth = int16_t(unsigned(tw) < unsigned(w) ? tw : w);
    g->tileHeight = int16_t(unsigned(th) < unsigned(h) ? th : h);
}

void UseOwnMask(ModuleState *g)
{
    FilterRecord *r = g->record;
    // Only when the host has a mask and the option asks for it: autoMasking 0 makes FilterTile
    // blend the mask itself, with the mask sampled at the same rate and area as the source.
    if (r->hasMask && (int16_t(Settings(r)->option) & kProbeOptionOwnMask)) {
        r->maskSampleRate = r->srcSampleRate;
        r->maskArea = r->srcRect;
        r->autoMasking = 0;
    }
}

void DoPrepare(ModuleState *g)
{
    FilterRecord *r = g->record;
    if (!AllocateSettings(g)) {
        g->resultCode = resultNoMemory;
        return;
    }
    ChooseTiles(g);
    r->extraMemory = 0;
}

void ChoosePlanes(ModuleState *g)
{
    FilterRecord *r = g->record;
    int last = LastPlaneForMode(r->colorMode);
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = int16_t(last);
    // Outside a floating selection, when the image has alpha planes, the last plane reaches past
    // the colour planes through the mask and alpha planes: 3 layer, 1 mask and 1 alpha plane give
    // a last plane of 4.
    if (!r->floating) {
        if (r->srcLayerPlanes && r->srcAlphaPlanes)
            r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcMaskPlanes + r->srcAlphaPlanes - 1);
        if (r->dstLayerPlanes && r->dstAlphaPlanes)
            r->dstLastPlane = int16_t(r->dstLayerPlanes + r->dstMaskPlanes + r->dstAlphaPlanes - 1);
    }
}

uint32_t Checksum(const void *pixels, int32_t rowStride, int rows, int rowBytes)
{
    uint32_t sum = 0;
    const uint8_t *p = static_cast<const uint8_t *>(pixels);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < rowBytes; ++x) sum += p[size_t(y) * size_t(rowStride) + size_t(x)];
    return sum;
}

void DoStart(ModuleState *g)
{
    FilterRecord *r = g->record;
    ProbeSettings *s = Settings(r);
    int32_t value = 0;
    // Each value is recorded only when the host provides the proc and it answers noErr; otherwise
    // the setting keeps its earlier value.
    if (r->hostQuery && r->hostQuery(kHostQueryInterpolation, &value) == noErr) s->interpolation = int16_t(value);
    if (r->propertyProc) {
        int32_t count = 0;
        if (r->propertyProc(FourCC("8BIM"), FourCC("nuch"), 0, &count, nullptr) == noErr) {
            s->channelCount = int16_t(count);
            Handle name = nullptr;
            if (count > 0 && r->propertyProc(FourCC("8BIM"), FourCC("nmch"), int16_t(count - 1), nullptr, &name) ==
                                 noErr && name) {
                int32_t n = r->handleProcs->getSizeProc(name);
                // The name is stored with a leading length byte and at most 31 characters, so
                // longer names are cut.
                if (n > 31) n = 31;
                s->lastChannelName[0] = uint8_t(n);
                std::memcpy(s->lastChannelName + 1, *name, size_t(n));
                // The handle returned by the property call is released here once its bytes are
                // copied.
                r->handleProcs->disposeProc(name);
            }
        }
    }
    g->done = 0;
    // Progress counts pixels: RowDone adds one tile row's width each time, out of the target's
    // area.
    g->total = int32_t(r->targetRect.right - r->targetRect.left) * (r->targetRect.bottom - r->targetRect.top);
    g->deadline = TickCount() + 10;

    int16_t scenario = s->scenario;
    // kProbeBadMode refuses every colour mode but RGB.
    if (scenario == kProbeBadMode && r->colorMode != kModeRGBColor) {
        g->resultCode = resultBadMode;
        return;
    }
    ChoosePlanes(g);
    s->srcPlanes = int16_t(r->srcLastPlane - r->srcFirstPlane + 1);
    r->srcPadding = r->dstPadding = r->maskPadding = kPaddingErrorOutside;
    // During the preview phase, the rectangles that DoParameters set stay as they are; the tile
    // walk begins only after the dialog, in EndDialog.
    if (g->inDialog) return;  // the rectangles stay those parameters chose

    r->srcRect = r->targetRect;
    FirstTile(g);
    switch (scenario) {
    case kProbeAdvanceBands:
        // Bands span the whole width of the target and are tileHeight high, with the source
        // matching each band.
        r->dstRect.left = r->targetRect.left;
        r->dstRect.right = r->targetRect.right;
        r->srcRect = r->dstRect;
        // With this option, advanceProc is called here, so the first band's pixels arrive before
        // Continue, and their checksum records what the host delivered.
        if (s->option & kProbeOptionAdvanceInStart) {
            OSErr err = r->advanceProc();
            if (err) {
                g->resultCode = err;
                return;
            }
            s->startChecksum = Checksum(r->srcPixels, r->srcRowStride, r->srcRect.bottom - r->srcRect.top,
                                        (r->srcRect.right - r->srcRect.left) * (r->srcLastPlane - r->srcFirstPlane + 1));
        }
        break;
    case kProbeFillOutput:
        // An empty source: FilterTile fills the output from foregroundPlanes without reading any
        // input.
        r->srcRect = Rect{0, 0, 0, 0};
        break;
    case kProbeOverlapTiles:
        r->srcRect = Rect{0, 0, 0, 0};
        // g->tile keeps the walk's own tile while dstRect is grown to overlap the tiles before it.
        g->tile = r->dstRect;
        OverlappingOutput(g);
        break;
    case kProbeAbsolutePlane:
        r->wantsAbsolute = 1;
        // The option value picks the one source plane, which is read in absolute mode.
        r->srcFirstPlane = r->srcLastPlane = s->option;
        r->dstFirstPlane = r->dstLastPlane = 0;
        break;
    case kProbeEdgePadding: {
        // The source is shifted down and right by option pixels; replicated edges fill what falls
        // outside the image.
        int16_t shift = s->option;
        r->srcRect.top = int16_t(r->srcRect.top + shift);
        r->srcRect.bottom = int16_t(r->srcRect.bottom + shift);
        r->srcRect.left = int16_t(r->srcRect.left + shift);
        r->srcRect.right = int16_t(r->srcRect.right + shift);
        r->srcPadding = kPaddingReplicateEdge;
        break;
    }
    case kProbeBadPlanes:
        // Asks for source planes past the image's plane count.
        r->srcLastPlane = int16_t(r->planeCount + 3);
        break;
    case kProbeWriteInStart:
        // Every tile inside this call; the last one is written after the
        // last advanceProc, and the call returns with empty rectangles.
        for (;;) {
            r->srcRect = r->dstRect;
            Count(s->advanceCalls);
            if (OSErr err = r->advanceProc()) {
                g->resultCode = err;
                return;
            }
            FilterTile(g, r->dstRect);
            if (g->resultCode) return;
            NextTile(g);
            // NextTile leaves dstRect empty after the last tile, which ends the walk.
            if (r->dstRect.bottom <= r->dstRect.top) return;
        }
    case kProbeOutside:
        // The source reaches 5 rows above the target while the padding set above stays
        // kPaddingErrorOutside.
        r->srcRect.top = int16_t(r->srcRect.top - 5);
        break;
    default:
        break;
    }
    UseOwnMask(g);
}

// The output byte for plane p of the pixel at image (y, x).
void FilterTile(ModuleState *g, const Rect &dst)
{
    FilterRecord *r = g->record;
    ProbeSettings *s = Settings(r);
    const int dstPlanes = r->dstLastPlane - r->dstFirstPlane + 1;
    const int srcPlanes = r->srcLastPlane - r->srcFirstPlane + 1;
    const uint8_t *src = static_cast<const uint8_t *>(r->srcPixels);
    uint8_t *out = static_cast<uint8_t *>(r->dstPixels);
    const uint8_t *mask = static_cast<const uint8_t *>(r->maskPixels);
    // The filter blends its own mask only when the host has a mask, automatic masking is off and
    // mask pixels were actually provided.
    const bool ownMask = r->hasMask && !r->autoMasking && mask;
    const int16_t scenario = s->scenario;
    const int16_t shift = scenario == kProbeEdgePadding ? int16_t(s->option) : 0;
    // A plain copy (the shifted copy with the planes matching and no mask of
    // its own to apply) moves whole rows: it stands for a filter that does
    // no work of its own.
    const bool rowCopy = scenario == kProbeEdgePadding && src && !ownMask && srcPlanes == dstPlanes;
    for (int y = dst.top; y < dst.bottom; ++y) {
        uint8_t *orow = out + size_t(y - r->dstRect.top) * size_t(r->dstRowStride);
        if (rowCopy) {
            // Offsets are relative to srcRect plus the shift, so the copy reads the source shifted
            // by option pixels.
            const int sy = y - r->srcRect.top + shift, sx = dst.left - r->srcRect.left + shift;
            std::memcpy(orow + size_t(dst.left - r->dstRect.left) * size_t(dstPlanes),
                        src + size_t(sy) * size_t(r->srcRowStride) + size_t(sx) * size_t(srcPlanes),
                        size_t(dst.right - dst.left) * size_t(dstPlanes));
            // While the preview runs, progress and abort are not polled.
            if (!g->inDialog && !RowDone(g, dst.right - dst.left)) return;
            continue;
        }
        for (int x = dst.left; x < dst.right; ++x) {
            uint8_t *o = orow + size_t(x - r->dstRect.left) * size_t(dstPlanes);
            const uint8_t *in = nullptr;
            if (src) {
                int sy = y - r->srcRect.top + shift, sx = x - r->srcRect.left + shift;
                in = src + size_t(sy) * size_t(r->srcRowStride) + size_t(sx) * size_t(srcPlanes);
            }
            for (int p = 0; p < dstPlanes; ++p) {
                uint8_t v;
                switch (scenario) {
                // p & 3 keeps the index in 0..3, so images with more than four planes still read a
                // foreground value.
                case kProbeFillOutput: v = r->foregroundPlanes[p & 3]; break;
                // Inverts the byte already in the output, so the row and column that overlap
                // earlier tiles are written a second time.
                case kProbeOverlapTiles: v = uint8_t(255 - o[p]); break;
                case kProbeAbsolutePlane:
                // Planes beyond the source's count read source plane 0, as when a single absolute
                // plane feeds three output planes.
                case kProbeEdgePadding: v = in[p < srcPlanes ? p : 0]; break;
                default: v = uint8_t(255 - in[p]); break;
                }
                if (ownMask) {
                    unsigned m = mask[size_t(y - r->maskArea.top) * size_t(r->maskRowStride) + size_t(x - r->maskArea.left)];
                    // Blends with rounding: a mask value of 255 keeps v, 0 keeps the old output;
                    // with v 200, old 100 and m 128, (25600 + 12700 + 127) / 255 gives 150.
                    v = uint8_t((v * m + o[p] * (255 - m) + 127) / 255);
                }
                o[p] = v;
            }
        }
        if (!g->inDialog && !RowDone(g, dst.right - dst.left)) return;
    }
}

void EndDialog(ModuleState *g)
{
    FilterRecord *r = g->record;
    ProbeSettings *s = Settings(r);
    // The preview's size and checksum are taken from the source the host delivered for the sampled
    // rectangle.
    s->previewRows = int16_t(r->srcRect.bottom - r->srcRect.top);
    s->previewCols = int16_t(r->srcRect.right - r->srcRect.left);
    s->previewChecksum = Checksum(r->srcPixels, r->srcRowStride, s->previewRows,
                                  s->previewCols * (r->srcLastPlane - r->srcFirstPlane + 1));
    FilterTile(g, r->dstRect);  // the preview itself
    // kProbeOptionCancelDialog cancels without showing anything; otherwise the dialog runs only
    // when kProbeOptionShowDialog is set.
    bool cancelled = (s->option & kProbeOptionCancelDialog) != 0;
    if (!cancelled && (s->option & kProbeOptionShowDialog)) {
        switch (RunProbeDialog(r, s)) {
        case ProbeDialogResult::ok: break;
        case ProbeDialogResult::cancelled: cancelled = true; break;
        case ProbeDialogResult::failed:
            g->resultCode = resultGenericFailure;
            g->inDialog = 0;
            return;
        }
    }
    if (cancelled) {
        // Emptying the rectangles ends the preview phase with nothing more requested.
        r->srcRect.bottom = r->srcRect.top;
        r->dstRect.bottom = r->dstRect.top;
        r->maskArea = r->srcRect;
        g->resultCode = resultCancelled;
        g->inDialog = 0;
        return;
    }
    // After the dialog, the walk goes back to full resolution over the whole target and starts at
    // the first tile.
    r->srcSampleRate = r->maskSampleRate = kFixed1;
    r->srcRect = r->targetRect;
    // A mask area is widened to the target only if one was in use; an empty one stays empty.
    if (!(r->maskArea.bottom <= r->maskArea.top || r->maskArea.right <= r->maskArea.left)) r->maskArea = r->srcRect;
    UseOwnMask(g);
    // Tiles are chosen again because the dialog may have changed the tile size.
    ChooseTiles(g);
    FirstTile(g);
    g->inDialog = 0;
}

void DoContinue(ModuleState *g)
{
    FilterRecord *r = g->record;
    ProbeSettings *s = Settings(r);
    Count(s->continueCalls);
    if (s->scenario == kProbeNoResult) {
        g->resultCode = -32768;  // the entry writes nothing in this case
        return;
    }
    // The first Continue after the parameters selector delivers the preview; EndDialog then sets
    // up the real walk for the following calls.
    if (g->inDialog) {
        EndDialog(g);
        return;
    }
    if (s->scenario == kProbeAdvanceBands) {
        // Band after band inside this one call.
        for (;;) {
            FilterTile(g, r->dstRect);
            if (g->resultCode) return;
            // Stops once the band just filtered reaches the target's bottom; the rectangles are
            // then emptied so the host asks for nothing more.
            if (r->dstRect.bottom >= r->targetRect.bottom) break;
            int16_t top = r->dstRect.bottom;
            int16_t bottom = int16_t(top + g->tileHeight);
            if (bottom > r->targetRect.bottom) bottom = r->targetRect.bottom;
            r->dstRect.top = r->srcRect.top = top;
            r->dstRect.bottom = r->srcRect.bottom = bottom;
            // An own mask follows each band, because the host fills maskPixels for maskArea.
            if (r->hasMask && !r->autoMasking) r->maskArea = r->srcRect;
            Count(s->advanceCalls);
            if (OSErr err = r->advanceProc()) {
                g->resultCode = err;
                return;
            }
        }
        r->srcRect = r->dstRect = r->maskArea = Rect{0, 0, 0, 0};
        return;
    }
    FilterTile(g, r->dstRect);
    if (g->resultCode) return;
    if (s->scenario == kProbeOverlapTiles) {
        // NextTile steps from the walk's own tile, not from the grown output rectangle, so tiles
        // do not drift up and left.
        r->dstRect = g->tile;
        NextTile(g);
        g->tile = r->dstRect;
        OverlappingOutput(g);
        return;
    }
    NextTile(g);
}

void DoFinish(ModuleState *g) { g->inDialog = 0; }

// The walk's tile grown by a row above and a column to the left, within the target.
void OverlappingOutput(ModuleState *g)
{
    FilterRecord *r = g->record;
    r->dstRect = g->tile;
    if (RectIsEmpty(r->dstRect)) return;
    if (r->dstRect.top > r->targetRect.top) r->dstRect.top = int16_t(r->dstRect.top - 1);
    if (r->dstRect.left > r->targetRect.left) r->dstRect.left = int16_t(r->dstRect.left - 1);
}

} // namespace

PLUGIN_ENTRY(main, ProbeEntry, FilterRecord)
{
    // The data cell holds the ModuleState pointer between calls; zero means this is the first call
    // for this instance.
    ModuleState *g = reinterpret_cast<ModuleState *>(*data);
    if (!g) {
        g = reinterpret_cast<ModuleState *>(NewPtr(sizeof(ModuleState)));
        if (!g) {
            *result = resultNoMemory;
            return;
        }
        *data = reinterpret_cast<intptr_t>(g);
        // Only a fresh block needs inDialog cleared; the other fields are set before they are
        // read.
        g->inDialog = 0;
    }
    g->resultCode = 0;
    g->record = record;
    // The settings stay put while the module holds pointers into them.
    if (record->parameterHandle) HLock(record->parameterHandle);
    switch (selector) {
    case filterSelectorAbout: {
        // A Pascal string: the first byte gives the length, 3.
        static const unsigned char kVersion[] = "\x03" "1.0";
        static const unsigned char kEmpty[] = "";
        ParamText(kVersion, kEmpty, kEmpty, kEmpty);
        ShowAbout(16000);
        break;
    }
    case filterSelectorParameters:
        g->inDialog = 1;
        DoParameters(g);
        break;
    case filterSelectorPrepare: DoPrepare(g); break;
    case filterSelectorStart: DoStart(g); break;
    case filterSelectorContinue: DoContinue(g); break;
    case filterSelectorFinish: DoFinish(g); break;
    default: g->resultCode = resultBadSelector; break;
    }
    if (record->parameterHandle) HUnlock(record->parameterHandle);
    if (g->resultCode == -32768) return;  // kProbeNoResult: leave the result alone
    *result = g->resultCode;
}
