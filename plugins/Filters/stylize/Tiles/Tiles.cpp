// Tiles: breaks the selection into square tiles, each shifted by a random
// offset, over a ground of the background colour, the foreground colour,
// the inverted image or the image itself. The ground is written first, one
// row a call; then one tile a call is copied from the original pixels onto
// it, leaving out its last row and column so that a joint of ground shows.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FilterState.h"
#include "TilesSettings.h"
#include "TilesState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"

namespace {

TilesSettings *Settings(FilterRecord *r) { return reinterpret_cast<TilesSettings *>(*r->parameterHandle); }

bool EnsureSettings(TilesState &s)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(TilesSettings));
    if (!r->parameterHandle) {
        s.resultCode = resultNoMemory;
        return false;
    }
    TilesSettingsDefaults(*Settings(r));
    return true;
}

// Planes that take the ground's colour: one for grey, indexed and duotone
// images, four for CMYK, three otherwise, and never more than the target
// has (a bitmap or a one- or two-channel multichannel image).
int16_t ColorPlanes(const FilterRecord *r)
{
    int16_t n = 3;
    if (r->colorMode == kModeGrayScale || r->colorMode == kModeIndexedColor || r->colorMode == kModeDuotone) n = 1;
    if (r->colorMode == kModeCMYKColor) n = 4;
    return std::min(n, r->planeCount);
}

void DoAbout(TilesState &) { ShowAbout(kTilesAboutID); }

void DoParameters(TilesState &s)
{
    // No preview: the dialog sets the numbers and the ground only.
    if (!EnsureSettings(s)) return;
    ReallyDoParameters(s);
}

void DoStart(TilesState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    const TilesValues v = TilesSettingsValues(*Settings(r));
    const Rect &t = r->targetRect;
    r->srcRect = r->dstRect = Rect{t.top, t.left, int16_t(t.top + 1), t.right};
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = int16_t(r->planeCount - 1);
    s.colorPlanes = ColorPlanes(r);
    s.tileSize = TilesTileSize(t, v.numberOfTiles);
    s.source = Rect{0, 0, 0, 0};
    s.phase = kTilesPhaseGround;
}

// One row of ground, from srcPixels into dstPixels.
void FillGround(TilesState &s, int16_t ground)
{
    FilterRecord *r = s.record;
    const int32_t planes = r->planeCount;
    const size_t bytes = size_t(RectWidth(r->dstRect)) * size_t(planes);
    uint8_t *out = static_cast<uint8_t *>(r->dstPixels);
    const uint8_t *in = static_cast<const uint8_t *>(r->srcPixels);
    switch (ground) {
    case kTilesGroundInverse:
        for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(255 - in[i]);
        break;
    case kTilesGroundUnaltered: std::memcpy(out, in, bytes); break;
    default: {
        const uint8_t *colour = ground == kTilesGroundForeground ? r->foregroundPlanes : r->backgroundPlanes;
        // The first pixel, then the row doubled from what is written.
        if (bytes == 0) break;
        const size_t step = size_t(planes), n = size_t(s.colorPlanes);
        std::memset(out, 0, step);
        std::memcpy(out, colour, n);
        for (size_t done = step; done < bytes; done *= 2) std::memcpy(out + done, out, std::min(done, bytes - done));
        break;
    }
    }
}

// The current tile, copied from its source square onto the moved square,
// all planes, without its last row and column.
void CopyTile(TilesState &s)
{
    FilterRecord *r = s.record;
    const int32_t rows = std::min(RectHeight(r->srcRect), RectHeight(r->dstRect)) - 1;
    const int32_t cols = std::min(RectWidth(r->srcRect), RectWidth(r->dstRect)) - 1;
    if (rows <= 0 || cols <= 0) return;
    const size_t bytes = size_t(cols) * size_t(r->planeCount);
    const uint8_t *in = static_cast<const uint8_t *>(r->srcPixels);
    uint8_t *out = static_cast<uint8_t *>(r->dstPixels);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(out + int64_t(y) * r->dstRowStride, in + int64_t(y) * r->srcRowStride, bytes);
}

void DoContinue(TilesState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    if (r->abortProc && r->abortProc()) {
        s.resultCode = resultCancelled;
        return;
    }
    const TilesValues v = TilesSettingsValues(*Settings(r));
    const Rect &t = r->targetRect;
    if (s.phase == kTilesPhaseGround) {
        if (r->dstPixels && r->srcPixels) FillGround(s, v.ground);
        if (r->dstRect.bottom < t.bottom) {
            ++r->srcRect.top, ++r->srcRect.bottom;
            ++r->dstRect.top, ++r->dstRect.bottom;
            return;
        }
        s.phase = kTilesPhaseTiles;
        TilesFirstTile(s, TilesOffsetRange(s.tileSize, v.maxOffset));
        return;
    }
    if (r->progressProc) r->progressProc(int32_t(s.source.top) - t.top, RectHeight(t));
    if (r->dstPixels && r->srcPixels) CopyTile(s);
    TilesNextTile(s, TilesOffsetRange(s.tileSize, v.maxOffset));
}

// Places the tile whose square lies at (top, left) on the grid, or the first
// one after it that can be drawn; empty rectangles when none is left.
void PlaceTile(TilesState &s, int32_t top, int32_t left, int32_t offsetRange)
{
    FilterRecord *r = s.record;
    const Rect &t = r->targetRect;
    const int32_t side = s.tileSize;
    // Everything in 32 bits: a square moved by its offset reaches past the
    // target, and past 16 bits on a large one; only clipped rectangles are
    // stored.
    while (side >= kTilesSmallest && top < t.bottom) {
        const int32_t movedTop = top + std::abs(int32_t(Random()) % (offsetRange + 1));
        const int32_t movedLeft = left + std::abs(int32_t(Random()) % (offsetRange + 1));
        if (int32_t(t.right) - movedLeft < kTilesSmallest) {  // the row of tiles ends
            top += side;
            left = t.left;
            continue;
        }
        if (std::min(side, int32_t(t.bottom) - movedTop) < kTilesSmallest) {  // too low: skipped
            left += side;
            continue;
        }
        s.source = Rect{int16_t(top), int16_t(left), int16_t(std::min(top + side, int32_t(t.bottom))),
                        int16_t(std::min(left + side, int32_t(t.right)))};
        r->srcRect = s.source;
        r->dstRect = Rect{int16_t(movedTop), int16_t(movedLeft), int16_t(std::min(movedTop + side, int32_t(t.bottom))),
                          int16_t(std::min(movedLeft + side, int32_t(t.right)))};
        return;
    }
    s.source = r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
}

void DoFinish(TilesState &) {}

}  // namespace

int16_t TilesTileSize(const Rect &target, int32_t numberOfTiles)
{
    const int32_t shorter = std::min(RectHeight(target), RectWidth(target));
    const int32_t side = numberOfTiles > 0 ? shorter / numberOfTiles : shorter;
    return int16_t(std::max(side, int32_t(1)));
}

// tileSize / 100 x maxOffset in double precision, truncated: the tile's
// share times the percentage, so that 58 at 50 % gives 28 (0.58 x 50 is
// just below 29), one less than the integer product would.
int32_t TilesOffsetRange(int32_t tileSize, int32_t maxOffset)
{
    return int32_t(double(tileSize) / 100.0 * double(maxOffset));
}

void TilesFirstTile(TilesState &s, int32_t offsetRange)
{
    PlaceTile(s, s.record->targetRect.top, s.record->targetRect.left, offsetRange);
}

void TilesNextTile(TilesState &s, int32_t offsetRange)
{
    if (RectIsEmpty(s.source)) {
        s.record->srcRect = s.record->dstRect = Rect{0, 0, 0, 0};
        return;
    }
    PlaceTile(s, s.source.top, int32_t(s.source.left) + s.tileSize, offsetRange);
}

PLUGIN_ENTRY(main, TilesEntry, FilterRecord)
{
    void *block = nullptr;
    if (!filters::FetchState(data, sizeof(TilesState), &block)) {
        *result = resultNoMemory;
        return;
    }
    TilesState &s = *static_cast<TilesState *>(block);
    s.resultCode = 0;
    s.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(s); break;
    case filterSelectorParameters: DoParameters(s); break;
    case filterSelectorPrepare: break;
    case filterSelectorStart: DoStart(s); break;
    case filterSelectorContinue: DoContinue(s); break;
    case filterSelectorFinish: DoFinish(s); break;
    default: s.resultCode = resultBadSelector; break;
    }
    *result = s.resultCode;
}
