// Shear's rows: the per-row shifts from the curve, the bands, and one row
// of horizontal positions per output row, sampled with the host's
// one-dimensional bicubic.
#include <algorithm>
#include <iterator>

#include "ShearState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"

int32_t ShearBandHeight(int32_t width, int32_t height)
{
    int32_t band = 128;
    // A width of 0 or less would never end the loop.
    if (width > 0)
        while (int64_t(band + 128) * width < kShearBandPixels) band += 128;
    band = std::min(band, height);
    return band < 0 ? 0 : band;
}

void LoadCurve(ShearState &s, const ShearSettings &settings)
{
    const ShearCurve c = ShearSettingsCurve(settings);
    s.edgeMode = c.edgeMode;
    s.pointCount = c.pointCount;
    s.firstPoint = c.firstPoint;
    s.lastPoint = c.lastPoint;
    std::copy(std::begin(c.shift), std::end(c.shift), s.pointShift);
    std::copy(std::begin(c.row), std::end(c.row), s.pointRow);
}

void StoreCurve(const ShearState &s, ShearSettings &settings)
{
    ShearCurve c{s.edgeMode, s.pointCount, s.firstPoint, s.lastPoint, {}, {}};
    std::copy(std::begin(s.pointShift), std::end(s.pointShift), c.shift);
    std::copy(std::begin(s.pointRow), std::end(s.pointRow), c.row);
    ShearSettingsStore(settings, c);
}

void doSetup(ShearState &s)
{
    const FilterRecord *r = s.common.record;
    const Rect &area = s.common.inDialog ? r->dstRect : r->targetRect;
    s.common.height = RectHeight(area);
    s.common.width = RectWidth(area);
    s.widthFixed = int32_t(uint32_t(s.common.width) << 16);
}

void fillArrays(ShearState &s)
{
    const int32_t h = s.common.height;
    if (!s.rowShifts || h <= 0) return;
    const int first = s.firstPoint, last = s.lastPoint;
    if (h >= kShearEditorSize) {
        // The editor's square onto a square of the image's height.
        for (int i = first; i <= last; ++i) {
            s.pointShift[i] = -((((s.pointShift[i] >> 8) * h) / kShearEditorSize) << 8);
            s.pointRow[i] = (s.pointRow[i] * h) / kShearEditorSize;
        }
        s.pointRow[first] = 1;
        s.pointRow[last] = h + 1;
        // A stored interior point at editor row 1 would land on the first
        // point's row; the spline needs rows apart.
        for (int i = first + 1; i < last; ++i)
            if (s.pointRow[i] <= s.pointRow[i - 1]) s.pointRow[i] = s.pointRow[i - 1] + 1;
        s.curveTarget = s.rowShifts;
        Spline(s);
    } else {
        // Fewer rows than the editor: its curve, resampled.
        s.curveTarget = s.diagramCurve;
        Spline(s);
        const int32_t step = 0x800000 / h;
        const Fixed scale = (h * 65536) >> 7;
        for (int32_t i = 1; i <= h; ++i) {
            const int32_t p = step * i, k = p >> 16, f = p & 0xFFFF;
            Fixed v = FixMul(s.diagramCurve[k], 65536 - f);
            // At k = 128 the fraction is 0: the curve has no entry past 128.
            if (f) v += FixMul(s.diagramCurve[k + 1], f);
            s.rowShifts[i] = FixMul(-v, scale);
        }
    }
    s.curveTarget = s.rowShifts;
}

void doCleanup(ShearState &s)
{
    if (s.rowShifts) DisposePtr(reinterpret_cast<Ptr>(s.rowShifts));
    s.rowShifts = nullptr;
    if (s.positions) DisposePtr(reinterpret_cast<Ptr>(s.positions));
    s.positions = nullptr;
    s.positionRows = 0;
}

bool doAllocate(ShearState &s)
{
    doCleanup(s);
    const int32_t h = std::max(s.common.height, 0), w = std::max(s.common.width, 1);
    s.rowShifts = reinterpret_cast<Fixed *>(NewPtrClear(Size(h) * 4 + 32));
    if (!s.rowShifts) {
        s.common.resultCode = resultNoMemory;
        return false;
    }
    fillArrays(s);
    // Room for a band and its two spare rows, or for the preview.
    int32_t rows = s.bandHeight + 2;
    if (s.common.inDialog) rows = std::max(rows, int32_t(RectHeight(s.common.record->dstRect)));
    const int64_t bytes = int64_t(w) * rows * 4;
    s.positions = bytes <= INT32_MAX ? reinterpret_cast<Fixed *>(NewPtrClear(Size(bytes))) : nullptr;
    if (!s.positions) {
        doCleanup(s);
        s.common.resultCode = resultNoMemory;
        return false;
    }
    s.positionRows = rows;
    return true;
}

void ShearRowPositions(Fixed e, int32_t width, int16_t edgeMode, Fixed *out)
{
    const int64_t widthFixed = int64_t(width) << 16;
    if (width <= 0) return;
    if (edgeMode == 1) {
        // In 64 bits, limited to one pixel beyond either side: the sampler
        // takes the edge column there as it would further out.
        int64_t pos = e;
        for (int32_t x = 0; x < width; ++x, pos += 65536)
            out[x] = Fixed(pos < -65536 ? -65536 : pos > widthFixed ? widthFixed : pos);
        return;
    }
    // Wrap: e reduced into [0, widthFixed) whatever its sign, then one
    // conditional subtraction a column. A position between the last column
    // and the width lies between the last pixel and the first one: the
    // sampler would take the last, so the nearer of the two is taken (a
    // shift a hair short of a whole width leaves the row as it was).
    int64_t pos = int64_t(e) % widthFixed;
    if (pos < 0) pos += widthFixed;
    const int64_t seam = widthFixed - 0x8000;
    for (int32_t x = 0; x < width; ++x) {
        out[x] = pos >= seam ? 0 : Fixed(pos);
        pos += 65536;
        if (pos >= widthFixed) pos -= widthFixed;
    }
}

void FirstBand(ShearState &s)
{
    FilterRecord *r = s.common.record;
    r->srcRect = r->targetRect;
    const int32_t bottom = std::min<int32_t>(int32_t(r->targetRect.top) + s.bandHeight, r->targetRect.bottom);
    r->srcRect.bottom = int16_t(bottom);
    r->dstRect = r->srcRect;
}

void NextBand(ShearState &s)
{
    FilterRecord *r = s.common.record;
    const Rect &t = r->targetRect;
    if (r->dstRect.bottom >= t.bottom) {
        r->srcRect = Rect{0, 0, 0, 0};
        r->dstRect = r->srcRect;
        if (r->hasMask) r->maskArea = r->srcRect;
        return;
    }
    // In 32 bits, clipped before it is stored: near the 16-bit limit the
    // sum would wrap.
    const int32_t top = int32_t(r->dstRect.top) + s.bandHeight;
    const int32_t bottom = std::min<int32_t>(int32_t(r->dstRect.bottom) + s.bandHeight, t.bottom);
    r->dstRect.top = int16_t(top);
    r->dstRect.bottom = int16_t(bottom);
    r->srcRect = r->dstRect;
    if (r->hasMask && !r->floating) r->maskArea = r->srcRect;
}

void doFilterRect(ShearState &s)
{
    FilterRecord *r = s.common.record;
    const bool preview = s.common.inDialog != 0;
    if (!preview && r->abortProc && r->abortProc()) {
        s.common.resultCode = resultCancelled;
        return;
    }
    if (!r->srcPixels || !r->dstPixels) return;
    if (s.rowShifts && s.positions) {
        int32_t origin = r->targetRect.top;
        if (const int32_t step = r->srcSampleRate >> 16) origin /= step;
        const int32_t top = r->dstRect.top - origin;
        const int32_t rows = std::min<int32_t>(RectHeight(r->dstRect), s.positionRows);
        const int32_t width = s.common.width, height = s.common.height;
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t y = top + i;
            if (!preview && r->progressProc) r->progressProc(y, height);
            const Fixed e = y >= 0 && y < height ? s.rowShifts[y + 1] : 0;
            ShearRowPositions(e, width, s.edgeMode, s.positions + int64_t(i) * width);
        }
        const int32_t srcPlanes = r->srcLastPlane - r->srcFirstPlane + 1;
        const int32_t dstPlanes = r->dstLastPlane - r->dstFirstPlane + 1;
        // Always this host's bicubic, whatever the host's preference.
        InterpolatePlanes1D(r, s.positions, static_cast<const uint8_t *>(r->srcPixels),
                            static_cast<uint8_t *>(r->dstPixels), rows, width, r->srcRowStride, srcPlanes,
                            r->dstRowStride, dstPlanes, dstPlanes, 0, width, kInterpolateBicubic);
    }
    if (!preview) NextBand(s);
}

void ShearAccepted(ShearState &s)
{
    FilterRecord *r = s.common.record;
    r->srcSampleRate = kFixed1;
    r->maskSampleRate = kFixed1;
    s.common.inDialog = 0;
    FirstBand(s);
    if (!RectIsEmpty(r->maskArea)) r->maskArea = r->srcRect;
    // The preview's tables go; those of the whole target are made, and a
    // failure leaves nothing behind for finish to free again.
    doCleanup(s);
    doSetup(s);
    doAllocate(s);
}
