// De-Interlace: drops one field of an interlaced frame (every other row)
// and rebuilds its rows, either by repeating the kept row beside each or by
// interpolating from four kept rows. Works one plane at a time down the
// target in small bands, two rows further each call; the state lives in
// statics, the data cell is not used.
#include <algorithm>

#include "DeInterlaceSettings.h"
#include "DeInterlaceState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

namespace {

FilterRecord *gStuff = nullptr;
int16_t gResult = noErr;
int32_t percentDone = 0;  // rows done over all planes (the advance is counted as 2 even where it is 1)

// Band heights: duplication reads rows 0 and 1, interpolation rows 0 to 6.
constexpr int32_t kDuplicationBand = 3;
constexpr int32_t kInterpolationBand = 7;

DeInterlaceSettings *Settings() { return reinterpret_cast<DeInterlaceSettings *>(*gStuff->parameterHandle); }

bool EnsureSettings()
{
    if (gStuff->parameterHandle && GetHandleSize(gStuff->parameterHandle) >= Size(sizeof(DeInterlaceSettings)))
        return true;
    if (gStuff->parameterHandle) DisposeHandle(gStuff->parameterHandle);
    gStuff->parameterHandle = NewHandle(sizeof(DeInterlaceSettings));
    if (!gStuff->parameterHandle) {
        gResult = resultNoMemory;
        return false;
    }
    DeInterlaceSettingsDefaults(*Settings());
    return true;
}

int32_t BandHeight(int16_t create) { return create == kDeInterlaceDuplication ? kDuplicationBand : kInterpolationBand; }

// The band from `top` down, clipped to the target, on one plane.
void SetBand(int32_t top, int16_t plane, int32_t height)
{
    const Rect &t = gStuff->targetRect;
    const int32_t bottom = std::min<int32_t>(top + height, t.bottom);
    gStuff->srcRect = Rect{int16_t(top), t.left, int16_t(bottom), t.right};
    gStuff->dstRect = gStuff->srcRect;
    gStuff->srcFirstPlane = gStuff->srcLastPlane = plane;
    gStuff->dstFirstPlane = gStuff->dstLastPlane = plane;
}

void Empty()
{
    gStuff->srcRect = gStuff->dstRect = Rect{0, 0, 0, 0};
    gStuff->srcFirstPlane = gStuff->srcLastPlane = gStuff->dstFirstPlane = gStuff->dstLastPlane = 0;
}

void DoAbout() { ShowAbout(kDeInterlaceAboutID); }

void DoParameters()
{
    if (!EnsureSettings()) return;
    DeInterlaceSettings s = *Settings();
    gResult = ReallyDoParameters(gStuff, s);
    if (gResult == noErr) *Settings() = s;
}

void DoStart()
{
    if (!EnsureSettings()) return;
    percentDone = 0;
    const DeInterlaceValues v = DeInterlaceSettingsValues(*Settings());
    if (RectIsEmpty(gStuff->targetRect) || gStuff->planeCount <= 0) {
        Empty();
        return;
    }
    SetBand(gStuff->targetRect.top, 0, BandHeight(v.create));
}

void DoContinue()
{
    if (!EnsureSettings()) return;
    if (gStuff->abortProc && gStuff->abortProc()) {
        gResult = resultCancelled;
        return;
    }
    const Rect &t = gStuff->targetRect;
    const int64_t total = int64_t(gStuff->planeCount) * RectHeight(t);
    percentDone += 2;
    if (gStuff->progressProc)
        gStuff->progressProc(int32_t(std::min<int64_t>(percentDone, total)), int32_t(std::min<int64_t>(total, INT32_MAX)));

    const DeInterlaceValues v = DeInterlaceSettingsValues(*Settings());
    const Rect band = gStuff->dstRect;
    int32_t advance = 2;
    if (gStuff->srcPixels && gStuff->dstPixels && !RectIsEmpty(band)) {
        const int32_t planes = 1;
        const int64_t inColumn = gStuff->srcColumnStride ? gStuff->srcColumnStride : planes;
        const int64_t outColumn = gStuff->dstColumnStride ? gStuff->dstColumnStride : planes;
        advance = DeInterlaceBand(static_cast<const uint8_t *>(gStuff->srcPixels), gStuff->srcRowStride, inColumn,
                                  static_cast<uint8_t *>(gStuff->dstPixels), gStuff->dstRowStride, outColumn,
                                  RectHeight(band), RectWidth(band), v.eliminate, v.create, band.top == t.top);
    } else if (v.create == kDeInterlaceInterpolation && v.eliminate == kDeInterlaceOddLines && band.top == t.top) {
        advance = 1;
    }

    // The next band of this plane, or the first of the next plane, or the end.
    const int32_t top = band.top + advance;
    const bool planeDone =
        v.create == kDeInterlaceDuplication ? top >= t.bottom : top >= int32_t(t.bottom) - 2;
    const int16_t plane = gStuff->dstFirstPlane;
    if (!planeDone)
        SetBand(top, plane, BandHeight(v.create));
    else if (plane + 1 < gStuff->planeCount)
        SetBand(t.top, int16_t(plane + 1), BandHeight(v.create));
    else
        Empty();
}

}  // namespace

namespace {

// Row k of the band, a row past its end reading as its last row.
struct BandRows {
    const uint8_t *base;
    int64_t rowStride;
    int32_t rows;
    const uint8_t *Row(int32_t k) const { return base + int64_t(std::min(k, rows - 1)) * rowStride; }
};

// The row loops below take their column steps as template arguments where
// the band comes as one plane of adjacent bytes (the usual case), so that
// they compile to plain vector loops; 0 means "the step passed at run time".
template <int kIn, int kOut>
void CopyRow(const uint8_t *from, int64_t fromColumn, uint8_t *to, int64_t toColumn, int32_t cols)
{
    const int64_t ic = kIn ? kIn : fromColumn, oc = kOut ? kOut : toColumn;
    for (int32_t x = 0; x < cols; ++x) to[x * oc] = from[x * ic];
}

template <int kIn, int kOut>
void MeanRow(const uint8_t *a, const uint8_t *b, int64_t column, uint8_t *to, int64_t toColumn, int32_t cols)
{
    const int64_t ic = kIn ? kIn : column, oc = kOut ? kOut : toColumn;
    for (int32_t x = 0; x < cols; ++x) to[x * oc] = uint8_t((a[x * ic] + b[x * ic]) >> 1);
}

// (6 x b + 6 x c - a - d + 5) / 10, clamped to 0..255: the row between b
// and c from the kept rows a, b, c, d.
template <int kIn, int kOut>
void FourTapRow(const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d, int64_t column, uint8_t *to,
                int64_t toColumn, int32_t cols)
{
    const int64_t ic = kIn ? kIn : column, oc = kOut ? kOut : toColumn;
    for (int32_t x = 0; x < cols; ++x) {
        const int64_t i = x * ic;
        const int32_t v = (6 * b[i] + 6 * c[i] - a[i] - d[i] + 5) / 10;
        to[x * oc] = uint8_t(std::clamp(v, 0, 255));
    }
}

template <int kIn, int kOut>
int32_t Band(const uint8_t *in, int64_t inRowStride, int64_t inColumnStride, uint8_t *out, int64_t outRowStride,
             int64_t outColumnStride, int32_t rows, int32_t cols, int16_t eliminate, int16_t create, bool first)
{
    const BandRows b{in, inRowStride, rows};
    const int64_t ic = inColumnStride, oc = outColumnStride;
    // Output row k, or null when the band has no row k: the target ends there.
    auto outRow = [&](int32_t k) -> uint8_t * { return k < rows ? out + int64_t(k) * outRowStride : nullptr; };
    auto copy = [&](int32_t from, int32_t to) {
        if (uint8_t *o = outRow(to)) CopyRow<kIn, kOut>(b.Row(from), ic, o, oc, cols);
    };

    if (create == kDeInterlaceDuplication) {
        const int32_t kept = eliminate == kDeInterlaceOddLines ? 1 : 0;
        copy(kept, 0);
        copy(kept, 1);
        return 2;
    }
    if (first && eliminate == kDeInterlaceOddLines) {
        // No kept row above row 0: it repeats row 1, and row 2 lies halfway
        // between rows 1 and 3.
        copy(1, 0);
        copy(1, 1);
        if (uint8_t *o = outRow(2)) MeanRow<kIn, kOut>(b.Row(1), b.Row(3), ic, o, oc, cols);
        return 1;  // from here on the kept rows are the band's rows 0, 2, 4, 6
    }
    if (first) {
        // Eliminating the even lines, row 1 has no kept row above: it lies
        // halfway between rows 0 and 2. The band's other output rows then
        // move down by one: row 3 repeats row 2, and row 4 takes the
        // four-tap value, which the next band (two rows on) writes over
        // with its kept row.
        copy(0, 0);
        if (uint8_t *o = outRow(1)) MeanRow<kIn, kOut>(b.Row(0), b.Row(2), ic, o, oc, cols);
        copy(2, 3);
        if (uint8_t *o = outRow(4))
            FourTapRow<kIn, kOut>(b.Row(0), b.Row(2), b.Row(4), b.Row(6), ic, o, oc, cols);
        return 2;
    }
    copy(2, 2);
    if (uint8_t *o = outRow(3))
        FourTapRow<kIn, kOut>(b.Row(0), b.Row(2), b.Row(4), b.Row(6), ic, o, oc, cols);
    return 2;
}

}  // namespace

int32_t DeInterlaceBand(const uint8_t *in, int64_t inRowStride, int64_t inColumnStride, uint8_t *out,
                        int64_t outRowStride, int64_t outColumnStride, int32_t rows, int32_t cols, int16_t eliminate,
                        int16_t create, bool first)
{
    if (rows <= 0 || cols <= 0) return 2;
    if (inColumnStride == 1 && outColumnStride == 1)
        return Band<1, 1>(in, inRowStride, 1, out, outRowStride, 1, rows, cols, eliminate, create, first);
    return Band<0, 0>(in, inRowStride, inColumnStride, out, outRowStride, outColumnStride, rows, cols, eliminate,
                      create, first);
}

PLUGIN_ENTRY(main, DeInterlaceEntry, FilterRecord)
{
    (void)data;
    gStuff = record;
    gResult = noErr;
    switch (selector) {
    case filterSelectorAbout: DoAbout(); break;
    case filterSelectorParameters: DoParameters(); break;
    case filterSelectorPrepare: break;
    case filterSelectorStart: DoStart(); break;
    case filterSelectorContinue: DoContinue(); break;
    case filterSelectorFinish: break;
    default: gResult = resultBadSelector; break;
    }
    *result = gResult;
}
