// Spherize's arithmetic: the ratio table and the source positions of a tile.
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "ridedu/FixMath.h"
#include "ridedu/Memory.h"

using distort::FixMulInline;
using distort::InlineHypot;

namespace {

constexpr Fixed kHalfPi = 102942;
// The arc sine is divided by pi / 2 as the host's FixATan2 gives it, so that
// the factor is exactly 1 at and beyond the sphere's edge: with the stored
// constant 102942 it was 1.00002, a shift of a third of a pixel at the ends
// of a 30000-pixel side.
constexpr Fixed kAtanHalfPi = 102944;

}  // namespace

Fixed SpherizeRatio(int32_t i, int32_t R, int16_t a, int32_t scale, bool sineBranch)
{
    // R is never below 1: tiny targets would divide by zero or a negative.
    if (R < 1) R = 1;
    if (sineBranch) {
        // Mixes the offset with the sine of its angle on the sphere: the
        // source lies further out, so the image is drawn in.
        Fixed h = FixDiv(i, R);
        if (h > 65535) h = 65535;
        if (h <= 0) return 65535;
        const Fixed s = Frac2Fix(FracSin(FixMul(h, kHalfPi)));
        return FixDiv(((a + scale) * h - a * s) / scale, h);
    }
    // Mixes the offset with its arc sine: the source lies nearer the centre,
    // so the image bulges.
    Fixed l = FixDiv(i, R);
    if (l > 65536) l = 65536;
    if (l <= 0) {
        // The limit at the centre, where asin(l) / l tends to 1.
        return (a * FixDiv(65536, kAtanHalfPi) - 65536 * (a - scale)) / scale;
    }
    const Fract c = FracSqrt(Fix2Frac(65536 - FixMul(l, l)));
    return FixDiv((a * FixDiv(FixATan2(c, Fix2Frac(l)), kAtanHalfPi) - l * (a - scale)) / scale, l);
}

void DoSetup(SpherizeState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    s.centerH = int16_t(w >> 1);
    s.centerV = int16_t(h >> 1);
    s.ratioWH = FixRatio(int16_t(w), int16_t(h));
    s.ratioHW = FixRatio(int16_t(h), int16_t(w));
    // The sphere's radius: half the larger side, in quarter pixels.
    const int32_t M = 2 * (w > h ? w : h);
    const int32_t N = InlineHypot(M, M);
    s.tableSize = N;
    if (!s.ratioTable || M == 0) return;
    const int32_t last = N + 1 < s.tableEntries - 1 ? N + 1 : s.tableEntries - 1;
    for (int32_t i = 0; i <= last; ++i) s.ratioTable[i] = SpherizeRatio(i, M - 4, s.amount, 100, s.amount < 0);
}

namespace {

inline Fixed Weighted(Fixed t, int32_t m) { return 65536 + FixMulInline(m << 8, t - 65536); }

// Mode 1 without a mask: every row of the tile takes the same horizontal
// positions, and the rows stay where they are.
void HorizontalRows(SpherizeState &s, int32_t top, int32_t rows, int32_t left, int32_t cols, int32_t lastIndex)
{
    FilterRecord *r = s.common.record;
    const bool tall = s.common.width < s.common.height;
    Fixed *positions = reinterpret_cast<Fixed *>(s.common.pairs);
    const int64_t ch = int64_t(s.centerH) << 16;
    for (int32_t x = left; x < left + cols; ++x) {
        Fixed dx = (x - s.centerH) * 65536;
        if (tall) dx = FixMulInline(dx, s.ratioHW);
        int32_t index = (dx < 0 ? -dx : dx) >> 14;
        if (index > lastIndex) index = lastIndex;
        Fixed nx = FixMulInline(dx, s.ratioTable[index]);
        if (tall) nx = FixMulInline(nx, s.ratioWH);
        positions[x - left] = distort::Saturate(ch + nx);
    }
    for (int32_t row = 1; row < rows; ++row) {
        for (int32_t c = 0; c < cols; ++c) positions[row * cols + c] = positions[c];
    }
    for (int32_t row = 0; row < rows; ++row)
        if (!s.common.inDialog && !distort::RowDoneNow(s.common, cols)) return;

    const int32_t srcPlanes = r->srcLastPlane - r->srcFirstPlane + 1;
    const int32_t dstPlanes = r->dstLastPlane - r->dstFirstPlane + 1;
    const uint8_t *src = static_cast<const uint8_t *>(r->srcPixels) + int64_t(top) * r->srcRowStride;
    uint8_t *dst = static_cast<uint8_t *>(r->dstPixels);
    for (int32_t p = 0; p < dstPlanes; ++p)
        Interpolate1D(r, positions, src + p, dst + p, rows, cols, r->srcRowStride, srcPlanes, r->dstRowStride,
                      dstPlanes, 0, RectWidth(r->srcRect), s.common.method);
}

}  // namespace

void doFilterRect(SpherizeState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.ratioTable || !s.common.pairs) return;
    if (r->hasMask && !r->floating) r->autoMasking = 0;  // the mask weights the factors here
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const bool weighted = distort::MaskWeighting(r);
    const bool wide = s.common.height < s.common.width, tall = s.common.width < s.common.height;
    // Corners of the current area reach N + 1; never read past the table.
    int32_t lastIndex = s.tableSize + 1;
    if (lastIndex > s.tableEntries - 1) lastIndex = s.tableEntries - 1;
    if (s.mode == kSpherizeHorizontal && !weighted) {
        HorizontalRows(s, top, rows, left, cols, lastIndex);
        return;
    }
    const Fixed *table = s.ratioTable;
    CoordPair *pair = s.common.pairs;
    const int64_t cv = int64_t(s.centerV) << 16, ch = int64_t(s.centerH) << 16;

    for (int32_t y = top; y < top + rows; ++y) {
        Fixed dy = (y - s.centerV) * 65536;
        if (wide) dy = FixMulInline(dy, s.ratioWH);
        if (s.mode == kSpherizeVertical) {
            int32_t index = (dy < 0 ? -dy : dy) >> 14;
            if (index > lastIndex) index = lastIndex;
            const Fixed rowFactor = table[index];
            for (int32_t x = left; x < left + cols; ++x) {
                const Fixed t = weighted ? Weighted(rowFactor, distort::MaskByte(r, y, x)) : rowFactor;
                Fixed ny = FixMulInline(dy, t);
                if (wide) ny = FixMulInline(ny, s.ratioHW);
                pair->v = distort::Saturate(cv + ny);
                pair->h = x * 65536;
                ++pair;
            }
        } else {
            for (int32_t x = left; x < left + cols; ++x) {
                Fixed dx = (x - s.centerH) * 65536;
                if (tall) dx = FixMulInline(dx, s.ratioHW);
                if (s.mode == kSpherizeHorizontal) {
                    // With a mask: the row stays, the column moves as far
                    // as the mask lets it.
                    int32_t index = (dx < 0 ? -dx : dx) >> 14;
                    if (index > lastIndex) index = lastIndex;
                    const Fixed t = Weighted(table[index], distort::MaskByte(r, y, x));
                    Fixed nx = FixMulInline(dx, t);
                    if (tall) nx = FixMulInline(nx, s.ratioWH);
                    pair->v = y * 65536;
                    pair->h = distort::Saturate(ch + nx);
                } else {
                    int32_t radius = InlineHypot(dx >> 14, dy >> 14);
                    if (radius > lastIndex) radius = lastIndex;
                    Fixed t = table[radius];
                    if (weighted) t = Weighted(t, distort::MaskByte(r, y, x));
                    Fixed nx = FixMulInline(dx, t), ny = FixMulInline(dy, t);
                    if (wide) ny = FixMulInline(ny, s.ratioHW);
                    if (tall) nx = FixMulInline(nx, s.ratioWH);
                    pair->v = distort::Saturate(cv + ny);
                    pair->h = distort::Saturate(ch + nx);
                }
                ++pair;
            }
        }
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleTile(s.common);
}

void CalcPrev(SpherizeState &s)
{
    // The diagram shows where the image moves to: the amount's sign flips,
    // and the sine branch serves amounts below 1.
    const int16_t a = int16_t(-s.amount);
    for (int32_t i = 0; i < distort::kDiagramEntries; ++i) s.previewTable[i] = SpherizeRatio(i, 63, a, 101, a < 1);
}

void FreeTables(SpherizeState &s)
{
    if (s.ratioTable) DisposePtr(reinterpret_cast<Ptr>(s.ratioTable));
    if (s.common.pairs) DisposePtr(reinterpret_cast<Ptr>(s.common.pairs));
    s.ratioTable = nullptr;
    s.common.pairs = nullptr;
    s.tableEntries = 0;
}

bool AllocateTables(SpherizeState &s)
{
    FreeTables(s);
    const Rect &t = s.common.record->targetRect;
    const int32_t w = RectWidth(t), h = RectHeight(t);
    const int32_t M = 2 * (w > h ? w : h);
    s.tableSize = InlineHypot(M, M);
    const int32_t entries = s.tableSize + 2;
    s.ratioTable = reinterpret_cast<Fixed *>(NewPtr(Size(entries) * 4));
    // Room for a tile, or for the preview when it is larger than a tile.
    int64_t pairs = int64_t(s.common.tileWidth) * s.common.tileHeight;
    if (s.common.inDialog) {
        int64_t preview = int64_t(RectWidth(s.common.record->dstRect)) * RectHeight(s.common.record->dstRect);
        if (preview > pairs) pairs = preview;
    }
    s.common.pairs = reinterpret_cast<CoordPair *>(NewPtr(Size(pairs * 8)));
    if (!s.ratioTable || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    s.tableEntries = entries;
    return true;
}
