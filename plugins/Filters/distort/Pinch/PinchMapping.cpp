// Pinch's arithmetic: the scale table and the CoordPairs of a tile.
#include "PinchSettings.h"
#include "PinchState.h"
#include "ridedu/FixMath.h"
#include "ridedu/Memory.h"

using distort::FixMulInline;
using distort::InlineHypot;

Fixed PinchScale(int32_t i, int32_t M, int16_t amount)
{
    // l = 1 - r / R; the factor is l^2 (1 - l/2)^2 x amount / 32: largest at
    // the centre, nothing at the circle's edge and beyond.
    Fixed l = FixDiv(M - i, M);
    if (l < 0) l = 0;
    const Fixed q = FixMul(l, l);
    const Fixed o = 65536 - (l >> 1);
    return FixMul(FixMul(q, FixMul(o, o)), Fixed(amount) << 11);
}

void DoSetup(PinchState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    s.centerH = int16_t(w >> 1);
    s.centerV = int16_t(h >> 1);
    s.ratioWH = FixRatio(int16_t(w), int16_t(h));
    s.ratioHW = FixRatio(int16_t(h), int16_t(w));
    // The circle's radius: half the larger side, in quarter pixels.
    const int32_t M = 2 * (w > h ? w : h);
    const int32_t N = InlineHypot(M, M);
    s.tableSize = N;
    if (!s.scaleTable || M == 0) return;
    const int32_t last = N + 1 < s.tableEntries - 1 ? N + 1 : s.tableEntries - 1;
    for (int32_t i = 0; i <= last; ++i) s.scaleTable[i] = PinchScale(i, M, s.amount);
}

void doFilterRect(PinchState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.scaleTable || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const bool weighted = distort::MaskWeighting(r);
    const bool wide = s.common.height < s.common.width, tall = s.common.width < s.common.height;
    // Corners of the current area reach N + 1; never read past the table.
    int32_t lastIndex = s.tableSize + 1;
    if (lastIndex > s.tableEntries - 1) lastIndex = s.tableEntries - 1;
    const Fixed *table = s.scaleTable;
    CoordPair *pair = s.common.pairs;
    const int64_t cv = int64_t(s.centerV) << 16, ch = int64_t(s.centerH) << 16;

    for (int32_t y = top; y < top + rows; ++y) {
        Fixed dy = (y - s.centerV) * 65536;
        if (wide) dy = FixMulInline(dy, s.ratioWH);
        for (int32_t x = left; x < left + cols; ++x) {
            Fixed dx = (x - s.centerH) * 65536;
            if (tall) dx = FixMulInline(dx, s.ratioHW);
            int32_t radius = InlineHypot(dx >> 14, dy >> 14);
            if (radius > lastIndex) radius = lastIndex;
            Fixed t = table[radius];
            if (weighted) t = FixMulInline(distort::MaskByte(r, y, x) << 8, t);
            Fixed nx = distort::Saturate(int64_t(dx) + FixMulInline(dx, t));
            Fixed ny = distort::Saturate(int64_t(dy) + FixMulInline(dy, t));
            if (wide) ny = FixMulInline(ny, s.ratioHW);
            if (tall) nx = FixMulInline(nx, s.ratioWH);
            pair->v = distort::Saturate(cv + ny);
            pair->h = distort::Saturate(ch + nx);
            ++pair;
        }
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleTile(s.common);
}

void CalcPrev(PinchState &s)
{
    // The diagram shows where the image moves to: the amount's sign flips.
    for (int32_t i = 0; i < distort::kDiagramEntries; ++i)
        s.previewTable[i] = PinchScale(i, 64, int16_t(-s.amount));
}

void FreeTables(PinchState &s)
{
    if (s.scaleTable) DisposePtr(reinterpret_cast<Ptr>(s.scaleTable));
    if (s.common.pairs) DisposePtr(reinterpret_cast<Ptr>(s.common.pairs));
    s.scaleTable = nullptr;
    s.common.pairs = nullptr;
    s.tableEntries = 0;
}

bool AllocateTables(PinchState &s)
{
    FreeTables(s);
    const Rect &t = s.common.record->targetRect;
    const int32_t w = RectWidth(t), h = RectHeight(t);
    const int32_t M = 2 * (w > h ? w : h);
    s.tableSize = InlineHypot(M, M);
    const int32_t entries = s.tableSize + 2;
    s.scaleTable = reinterpret_cast<Fixed *>(NewPtr(Size(entries) * 4));
    // Room for a tile, or for the preview when it is larger than a tile.
    int64_t pairs = int64_t(s.common.tileWidth) * s.common.tileHeight;
    if (s.common.inDialog) {
        int64_t preview = int64_t(RectWidth(s.common.record->dstRect)) * RectHeight(s.common.record->dstRect);
        if (preview > pairs) pairs = preview;
    }
    s.common.pairs = reinterpret_cast<CoordPair *>(NewPtr(Size(pairs * 8)));
    if (!s.scaleTable || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    s.tableEntries = entries;
    return true;
}
