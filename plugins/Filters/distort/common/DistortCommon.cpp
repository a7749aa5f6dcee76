/*
 * Supplies the steps every distortion filter shares, all working on one CommonState. BeginStart
 * picks the interpolation method, sizes the tiles, shows the watch cursor and resets progress. The
 * tile sizes must be known before AllocatePairs, because it sizes the pairs buffer from them.
 * BeginWalk then asks for the whole target as input and its first tile as output. The filter fills
 * the pairs, samples them through SampleTile or SampleRows, and calls RowDone after each row.
 * AdvanceTile moves the walk on only while resultCode is still zero.
 */
#include "DistortCommon.h"

#include <algorithm>
#include <cstring>

#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"

namespace distort {

void ComputeTiles(CommonState &s) { ComputeTiles(s, kMaxTile); }

// A negative width or height turns into a huge unsigned value, so it yields maxTile. A side of 300
// gives 256 and a side of 100 stays 100.
void ComputeTiles(CommonState &s, int32_t maxTile)
{
    const Rect &t = s.record->targetRect;
    s.width = RectWidth(t);
    s.height = RectHeight(t);
    // Compared unsigned, as the tile sizes always have been.
    s.tileWidth = uint32_t(s.width) < uint32_t(maxTile) ? s.width : maxTile;
    s.tileHeight = uint32_t(s.height) < uint32_t(maxTile) ? s.height : maxTile;
}

int16_t InterpolationMethod(FilterRecord *record)
{
    int32_t value = 0;
    // The host counts methods from 1, so a host value of 3 gives method 2. No query routine, an
    // error or a value of 0 all fall back to bilinear.
    if (record->hostQuery && record->hostQuery(kHostQueryInterpolation, &value) == noErr && value >= 1)
        return int16_t(value - 1);
    return kInterpolateBilinear;
}

void ChooseRequests(FilterRecord *r)
{
    ChooseMaskArea(r);
    // A floating selection leaves autoMasking as the host set it.
    if (r->hasMask && !r->floating) r->autoMasking = 0;  // the filter weights by the mask itself
    ChoosePlanes(r);
}

void ChooseMaskArea(FilterRecord *r)
{
    if (!r->hasMask) return;
    r->maskSampleRate = r->srcSampleRate;
    // For a floating selection the mask covers the output rectangle.
    r->maskArea = r->floating ? r->dstRect : r->srcRect;
}

void ChoosePlanes(FilterRecord *r)
{
    int16_t last = 0;
    // This is the last colour plane index: 0..2 for RGB and Lab, 0..3 for CMYK, and only plane 0
    // for any other mode.
    if (r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor) last = 2;
    if (r->colorMode == kModeCMYKColor) last = 3;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    if (!r->floating) {
        // When a layer has alpha planes, the request runs through its mask and alpha planes. For
        // example, 4 layer planes, 1 mask plane and 2 alpha planes give a last plane of 6.
        if (r->srcLayerPlanes && r->srcAlphaPlanes)
            r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcMaskPlanes + r->srcAlphaPlanes - 1);
        if (r->dstLayerPlanes && r->dstAlphaPlanes)
            r->dstLastPlane = int16_t(r->dstLayerPlanes + r->dstMaskPlanes + r->dstAlphaPlanes - 1);
    }
    r->srcPadding = r->dstPadding = r->maskPadding = kPaddingErrorOutside;
}

bool AllocatePairs(CommonState &s)
{
    // The old buffer is freed first, so calling this again does not leak it.
    FreePairs(s);
    int64_t pairs = int64_t(s.tileWidth) * s.tileHeight;
    if (s.inDialog) {
        const int64_t preview = int64_t(RectWidth(s.record->dstRect)) * RectHeight(s.record->dstRect);
        // The dialog's preview rectangle can be larger than one tile.
        if (preview > pairs) pairs = preview;
    }
    // Empty rectangles still get a buffer of one pair, so the allocation size is never zero.
    if (pairs < 1) pairs = 1;
    s.pairs = reinterpret_cast<CoordPair *>(NewPtr(Size(pairs) * Size(sizeof(CoordPair))));
    return s.pairs != nullptr;
}

void FreePairs(CommonState &s)
{
    if (s.pairs) DisposePtr(reinterpret_cast<Ptr>(s.pairs));
    s.pairs = nullptr;
}

void BeginStart(CommonState &s)
{
    s.method = InterpolationMethod(s.record);
    ComputeTiles(s);
    if (CursHandle watch = GetCursor(watchCursor)) SetCursor(*watch);
    ResetProgress(s);
}

void BeginWalk(CommonState &s)
{
    FilterRecord *r = s.record;
    r->srcRect = r->targetRect;
    FirstTile(r, s.tileWidth, s.tileHeight);
}

void AdvanceTile(CommonState &s)
{
    // After a failure or a cancel, the walk stops where it is and the host sees resultCode.
    if (s.resultCode) return;
    NextTile(s.record, s.tileWidth, s.tileHeight);
}

void ResetProgress(CommonState &s)
{
    // The total is counted in pixels, so the sum of RowDone's widths reaches it after the last
    // row.
    s.total = s.width * s.height;
    s.done = 0;
    s.deadline = TickCount() + 10;
}

bool RowDone(CommonState &s, int32_t width)
{
    s.done += width;
    uint32_t now = TickCount();
    // Progress and abort are checked at most once every 10 ticks. The first check comes 10 ticks
    // after ResetProgress.
    if (now > s.deadline) {
        s.deadline = now + 10;
        FilterRecord *r = s.record;
        if (r->progressProc) r->progressProc(s.done, s.total);
        if (r->abortProc && r->abortProc()) {
            s.resultCode = resultCancelled;
            return false;
        }
    }
    return true;
}

void Origin(const FilterRecord *r, int32_t &row, int32_t &col)
{
    // The integer part of the Fixed sample rate is the step. A rate of 0x40000 with a target top
    // of 100 gives row 25. A rate below 1 gives a step of 0 and leaves the coordinates unscaled.
    int32_t step = r->srcSampleRate >> 16;
    row = r->targetRect.top;
    col = r->targetRect.left;
    if (step != 0) {
        row /= step;
        col /= step;
    }
}

bool MaskWeighting(const FilterRecord *r)
{
    return r->hasMask && !r->floating && !RectIsEmpty(r->maskArea) && r->maskPixels;
}

void SampleTile(CommonState &s)
{
    // Every output plane at once: the positions are worked out once a pixel.
    SampleRows(s, s.pairs, 0, RectHeight(s.record->dstRect));
}

void SampleRows(CommonState &s, const CoordPair *pairs, int32_t first, int32_t rows)
{
    FilterRecord *r = s.record;
    const int32_t srcPlanes = r->srcLastPlane - r->srcFirstPlane + 1;
    const int32_t dstPlanes = r->dstLastPlane - r->dstFirstPlane + 1;
    // The row offset is computed in 64 bits so that a large first row times the stride cannot
    // overflow.
    uint8_t *dst = static_cast<uint8_t *>(r->dstPixels) + int64_t(first) * r->dstRowStride;
    // The source bounds are the whole delivered srcRect, counted from 0, at the given row strides.
    InterpolatePlanes2D(r, pairs, static_cast<const uint8_t *>(r->srcPixels), dst, rows, RectWidth(r->dstRect),
                        r->srcRowStride, srcPlanes, r->dstRowStride, dstPlanes, dstPlanes, 0, RectHeight(r->srcRect),
                        0, RectWidth(r->srcRect), s.method);
}

}  // namespace distort
