// Mezzotint: every channel of the selection becomes a pattern of fully on
// and fully off pixels, each pixel compared with shaped noise through a
// decision table. One plane of one 64 x 64 tile per call; all working
// memory comes from the host's buffers.
#include <algorithm>
#include <cstring>

#include "MezzotintSettings.h"
#include "MezzotintState.h"
#include "MezzotintTables.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"
#include "utils/Proxies.h"

using namespace mezzotint;

namespace {

// The settings live directly in the handle's block, so the pointer is only good while
// parameterHandle is set and its block stays where it is.
MezzotintSettings *Settings(FilterRecord *r) { return reinterpret_cast<MezzotintSettings *>(*r->parameterHandle); }

bool EnsureSettings(MezzotintGlobals &g)
{
    FilterRecord *r = g.record;
    // An existing handle is kept as is; only a missing one is created and filled with the declared
    // defaults.
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(MezzotintSettings));
    if (!r->parameterHandle) {
        g.resultCode = resultNoMemory;
        return false;
    }
    MezzotintSettingsDefaults(*Settings(r));
    return true;
}

void FreeBuffer(const FilterRecord *r, BufferID &id)
{
    // Clearing the ID makes a second call harmless, which FreeBuffers relies on when start has
    // failed part way.
    if (id) HostFreeBuffer(r->bufferSuite, id);
    id = nullptr;
}

// The noise table for the current smoothing, made on first use and kept
// until another smoothing is asked for.
bool EnsureNoise(MezzotintGlobals &g)
{
    // noiseSmoothing is set to -1 by start and by FreeBuffers, so the first call after either
    // always builds the table.
    if (g.noiseSmoothing == g.smoothing) return true;
    FilterRecord *r = g.record;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.noiseBytes, 0));
    uint16_t *rows = reinterpret_cast<uint16_t *>(HostLockBuffer(r->bufferSuite, g.noiseRows, 0));
    // Whichever buffer did lock is unlocked before failing, so a half-successful lock does not
    // stay held.
    if (!bytes || !rows) {
        if (bytes) HostUnlockBuffer(r->bufferSuite, g.noiseBytes);
        if (rows) HostUnlockBuffer(r->bufferSuite, g.noiseRows);
        g.resultCode = paramErr;
        return false;
    }
    GenerateNoise(bytes, RectWidth(r->targetRect) + kNoiseBytesExtra, rows, RectHeight(r->targetRect) + kBumpExtraRows,
                  g.smoothing);
    HostUnlockBuffer(r->bufferSuite, g.noiseBytes);
    HostUnlockBuffer(r->bufferSuite, g.noiseRows);
    g.noiseSmoothing = g.smoothing;
    // Setting bumpSmoothing to -1 makes the smoothing test in EnsureBump fail, so the next
    // EnsureBump rebuilds the bump.
    g.bumpSmoothing = -1;  // the bump came from the old noise
    return true;
}

bool Covers(const Rect &outer, const Rect &inner)
{
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right;
}

// The shaped noise for `rect`: rows of the noise table from each row's
// offset, tile width + 32 bytes each (the tile's width: the target's would
// read past the table), 8 rows more than the tile, then the blur kernel.
bool EnsureBump(MezzotintGlobals &g, const Rect &rect)
{
    if (!EnsureNoise(g)) return false;
    // The cached bump is reused only when it exists, was made with the same smoothing and kernel
    // kind, and its area contains the whole requested rectangle.
    if (g.bump && g.bumpSmoothing == g.smoothing && g.bumpKind == g.kind && Covers(g.bumpArea, rect)) return true;
    FilterRecord *r = g.record;
    const int32_t width = RectWidth(rect) + kBumpExtraCols;
    int32_t rows = RectHeight(rect) + kBumpExtraRows;
    // The size is rounded up to a multiple of 1024, so nearby tile sizes can share one buffer. For
    // example, 96 x 72 = 6912 bytes becomes 7168.
    const int32_t bytes = (width * rows + 1023) & ~1023;
    // The buffer only ever grows. A smaller request reuses the larger buffer already held, and
    // bumpBytes tracks its size.
    if (bytes > g.bumpBytes) {
        FreeBuffer(r, g.bump);
        g.bumpBytes = 0;
        OSErr err = HostAllocateBuffer(r->bufferSuite, bytes, &g.bump);
        if (err != noErr) {
            g.bump = nullptr;
            g.resultCode = err;
            return false;
        }
        g.bumpBytes = bytes;
    }
    uint8_t *bump = reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.bump, 0));
    const uint8_t *noise = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.noiseBytes, 0));
    const uint16_t *offsets = reinterpret_cast<const uint16_t *>(HostLockBuffer(r->bufferSuite, g.noiseRows, 0));
    if (!bump || !noise || !offsets) {
        g.resultCode = paramErr;
    } else {
        // shift and the row index are measured from the target's top-left, because the noise table
        // and its row offsets are laid out over the whole target.
        const int32_t shift = int32_t(rect.left) - r->targetRect.left;
        for (int32_t row = 0; row < rows; ++row)
            std::memcpy(bump + int64_t(row) * width, noise + offsets[rect.top - r->targetRect.top + row] + shift,
                        size_t(width));
        int32_t cols = width;
        // ApplyKernel can change cols, so bumpArea below is built from the returned width while
        // bumpStride stays the copied width.
        ApplyKernel(g.kind, bump, width, rows, cols);
        g.bumpStride = width;
        g.bumpArea = Rect{rect.top, rect.left, int16_t(rect.top + rows), int16_t(rect.left + cols)};
        g.bumpSmoothing = g.smoothing;
        g.bumpKind = g.kind;
    }
    if (bump) HostUnlockBuffer(r->bufferSuite, g.bump);
    if (noise) HostUnlockBuffer(r->bufferSuite, g.noiseBytes);
    if (offsets) HostUnlockBuffer(r->bufferSuite, g.noiseRows);
    // On a lock failure resultCode is set to paramErr, but every buffer that did lock is still
    // unlocked before returning.
    return g.resultCode == noErr;
}

void DoAbout(MezzotintGlobals &) { ShowAbout(kMezzotintAboutID); }

void DoParameters(MezzotintGlobals &g)
{
    if (!EnsureSettings(g)) return;
    Settings(g.record)->showDialog = 1;
}

// The module asks for no extra memory, because all its working storage comes from the buffer suite
// in start.
void DoPrepare(MezzotintGlobals &g) { g.record->extraMemory = 0; }

// The finished rectangle for a tile whose top-left is set: at most 64 x 64
// inside the target, one plane, input the same rectangle and plane.
void FinishTile(FilterRecord *r)
{
    const Rect &t = r->targetRect;
    // The tile ends at 64 pixels or at the target's edge, whichever comes first, which gives the
    // ragged last row and column.
    r->dstRect.bottom = int16_t(std::min<int32_t>(int32_t(r->dstRect.top) + kTile, t.bottom));
    r->dstRect.right = int16_t(std::min<int32_t>(int32_t(r->dstRect.left) + kTile, t.right));
    r->dstLastPlane = r->dstFirstPlane;
    r->srcRect = r->dstRect;
    r->srcFirstPlane = r->srcLastPlane = r->dstFirstPlane;
}

void DoStart(MezzotintGlobals &g)
{
    FilterRecord *r = g.record;
    if (!EnsureSettings(g)) return;
    if (!WarnHostBufferProcsAvailable(r->bufferSuite)) {
        g.resultCode = resultCancelled;
        return;
    }
    const int16_t mode = r->colorMode;
    if (mode != kModeGrayScale && mode != kModeRGBColor && mode != kModeCMYKColor && mode != kModeMultichannel &&
        mode != kModeDuotone && mode != kModeLabColor) {
        g.resultCode = resultBadMode;
        return;
    }
    const int32_t width = RectWidth(r->targetRect), height = RectHeight(r->targetRect);
    // All IDs and caches are reset first, so FreeBuffers in finish only frees what this start
    // actually allocated.
    g.applyTable = g.noiseBytes = g.noiseRows = g.bump = nullptr;
    g.bumpBytes = 0;
    g.noiseSmoothing = g.bumpSmoothing = -1;
    // The apply table takes 65536 bytes, and the noise table holds one row of width +
    // kNoiseBytesExtra bytes.
    OSErr err = HostAllocateBuffer(r->bufferSuite, 65536, &g.applyTable);
    if (err == noErr) err = HostAllocateBuffer(r->bufferSuite, width + kNoiseBytesExtra, &g.noiseBytes);
    if (err == noErr)
        err = HostAllocateBuffer(r->bufferSuite, (height + kBumpExtraRows) * int32_t(sizeof(uint16_t)), &g.noiseRows);
    if (err != noErr) {
        g.resultCode = err;
        return;  // finish frees what was allocated
    }
    if (uint8_t *table = reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.applyTable, 0))) {
        BuildApplyTable(table);
        HostUnlockBuffer(r->bufferSuite, g.applyTable);
    }
    // The progress total counts every pixel of every plane and is clamped to INT32_MAX, because
    // progressProc takes 32-bit values.
    g.total = int32_t(std::min<int64_t>(int64_t(width) * height * r->planeCount, INT32_MAX));
    g.done = 0;
    g.patternType = MezzotintSettingsType(*Settings(r));
    const mezzotint::Pattern p = PatternFor(g.patternType);
    g.smoothing = p.smoothing;
    g.kind = p.kind;

    // With the dialog, the first continue receives a preview rectangle with all colour planes,
    // plus the layer's planes when the host has them, instead of the first tile.
    if (Settings(r)->showDialog) {
        if (!CheckProxiesSupported(r->pixelDisplayProc)) {
            g.resultCode = resultCancelled;
            return;
        }
        OldCalcProxyRect(kMezzotintDialogID, kMezzotintPreview, &r->targetRect, &r->dstRect);
        r->srcRect = r->dstRect;
        int16_t last = 0;
        // Grayscale, multichannel and duotone preview only plane 0, RGB and Lab preview planes 0
        // to 2, and CMYK previews planes 0 to 3.
        if (mode == kModeRGBColor || mode == kModeLabColor) last = 2;
        if (mode == kModeCMYKColor) last = 3;
        r->dstFirstPlane = r->srcFirstPlane = 0;
        r->dstLastPlane = r->srcLastPlane = last;
        if (r->floating)
            r->maskArea = r->dstRect;
        else if (r->srcLayerPlanes && r->srcAlphaPlanes)
            r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcAlphaPlanes - 1);
    } else {
        FirstTile(r);
    }
}

void DoContinue(MezzotintGlobals &g)
{
    FilterRecord *r = g.record;
    if (!EnsureSettings(g)) return;
    // The pending rectangle is filtered first. In the dialog pass that is the preview, which
    // ReallyDoParameters then shows and refilters on each change.
    if (!DoFilterRect(g)) {
        Settings(r)->showDialog = 0;
        return;
    }
    if (Settings(r)->showDialog) {
        Settings(r)->showDialog = 0;
        // When the dialog is accepted, the chosen type is saved, the preview's mask is dropped,
        // and the real pass starts at the first tile.
        if (!ReallyDoParameters(g)) return;
        Settings(r)->patternType = g.patternType;
        r->maskArea = Rect{0, 0, 0, 0};
        FirstTile(r);
        return;
    }
    // g.done counts one plane of one tile per call, matching the per-plane total computed in
    // start.
    g.done += RectWidth(r->dstRect) * RectHeight(r->dstRect);
    if (r->abortProc && r->abortProc()) {
        g.resultCode = resultCancelled;
        return;
    }
    if (r->progressProc) r->progressProc(g.done, g.total);
    NextStep(r);
}

void DoFinish(MezzotintGlobals &g) { FreeBuffers(g); }

}  // namespace

void FirstTile(FilterRecord *r)
{
    r->dstRect.top = r->targetRect.top;
    r->dstRect.left = r->targetRect.left;
    r->dstFirstPlane = 0;
    FinishTile(r);
}

void NextStep(FilterRecord *r)
{
    const Rect &t = r->targetRect;
    // Planes advance fastest, then tiles from left to right, then rows of tiles. For example, a
    // 3-plane image visits tile (0,0) three times before moving right.
    if (r->dstFirstPlane + 1 < r->planeCount) {
        ++r->dstFirstPlane;
        FinishTile(r);
        return;
    }
    r->dstFirstPlane = 0;
    if (r->dstRect.right < t.right) {
        r->dstRect.left = r->dstRect.right;
        FinishTile(r);
    } else if (r->dstRect.bottom < t.bottom) {
        r->dstRect.left = t.left;
        r->dstRect.top = r->dstRect.bottom;
        FinishTile(r);
    } else {
        // Returning an all-empty rectangle and zeroed planes tells the host that nothing more is
        // wanted.
        r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
        r->srcFirstPlane = r->srcLastPlane = r->dstFirstPlane = r->dstLastPlane = 0;
    }
}

bool DoFilterRect(MezzotintGlobals &g)
{
    FilterRecord *r = g.record;
    // An empty rectangle or missing pixel pointers counts as success with nothing to do, as on the
    // host's final call.
    if (RectIsEmpty(r->dstRect) || !r->dstPixels || !r->srcPixels) return true;
    if (!EnsureBump(g, r->dstRect)) return false;
    const uint8_t *table = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.applyTable, 0));
    const uint8_t *bump = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.bump, 0));
    if (table && bump) {
        const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
        const int32_t dstPlanes = r->dstLastPlane - r->dstFirstPlane + 1;
        const int32_t srcPlanes = r->srcLastPlane - r->srcFirstPlane + 1;
        // A zero column stride means the planes are interleaved, so one pixel steps by the number
        // of planes delivered.
        const int32_t dstColumn = r->dstColumnStride ? r->dstColumnStride : dstPlanes;
        const int32_t srcColumn = r->srcColumnStride ? r->srcColumnStride : srcPlanes;
        // The bump is indexed relative to its own stored area, because a cached bump can start
        // above or left of this tile.
        const int32_t bumpTop = r->dstRect.top - g.bumpArea.top, bumpLeft = r->dstRect.left - g.bumpArea.left;
        for (int32_t p = 0; p < dstPlanes; ++p) {
            const int32_t sp = r->dstFirstPlane + p - r->srcFirstPlane;
            // A destination plane with no matching source plane is skipped and left untouched.
            if (sp < 0 || sp >= srcPlanes) continue;
            for (int32_t y = 0; y < rows; ++y) {
                const uint8_t *noise = bump + int64_t(bumpTop + y) * g.bumpStride + bumpLeft;
                const uint8_t *in = static_cast<const uint8_t *>(r->srcPixels) + int64_t(y) * r->srcRowStride + sp;
                uint8_t *out = static_cast<uint8_t *>(r->dstPixels) + int64_t(y) * r->dstRowStride + p;
                for (int32_t x = 0; x < cols; ++x)
                    out[int64_t(x) * dstColumn] = table[ApplyIndex(noise[x], in[int64_t(x) * srcColumn])];
            }
        }
    } else {
        g.resultCode = paramErr;
    }
    if (table) HostUnlockBuffer(r->bufferSuite, g.applyTable);
    if (bump) HostUnlockBuffer(r->bufferSuite, g.bump);
    return g.resultCode == noErr;
}

void FreeBuffers(MezzotintGlobals &g)
{
    const FilterRecord *r = g.record;
    FreeBuffer(r, g.applyTable);
    FreeBuffer(r, g.noiseBytes);
    FreeBuffer(r, g.noiseRows);
    FreeBuffer(r, g.bump);
    g.bumpBytes = 0;
    g.noiseSmoothing = g.bumpSmoothing = -1;
}

PLUGIN_ENTRY(main, MezzotintEntry, FilterRecord)
{
    // On the first call the host's data slot is zero. The globals are then created zero-filled in
    // a handle whose address is stored in that slot.
    if (*data == 0) {
        Handle h = NewHandleClear(sizeof(MezzotintGlobals));
        if (!h) {
            *result = resultNoMemory;
            return;
        }
        *data = reinterpret_cast<intptr_t>(h);
    }
    Handle h = reinterpret_cast<Handle>(*data);
    MezzotintGlobals g;
    // The globals are copied out of the handle, worked on locally, and copied back at the end, so
    // every handler's changes persist between calls.
    std::memcpy(&g, *h, sizeof g);
    g.resultCode = 0;
    g.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(g); break;
    case filterSelectorParameters: DoParameters(g); break;
    case filterSelectorPrepare: DoPrepare(g); break;
    case filterSelectorStart: DoStart(g); break;
    case filterSelectorContinue: DoContinue(g); break;
    case filterSelectorFinish: DoFinish(g); break;
    default: g.resultCode = resultBadSelector; break;
    }
    std::memcpy(*h, &g, sizeof g);
    *result = g.resultCode;
}
