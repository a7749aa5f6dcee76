// Displace's arithmetic: the map's bytes for a tile (resampled to the
// target in stretch mode, repeated from the target's corner in tile mode),
// each pixel's source position from them, and the sampling.
#include <vector>

#include "DisplaceSettings.h"
#include "DisplaceState.h"
#include "utils/Interpolate.h"

using distort::FixMulInline;

void PrepareMoves(DisplaceState &s)
{
    for (int32_t v = 0; v < 256; ++v) {
        s.moveH[v] = FixMulInline(s.scaleH, (v - 128) * 65536);
        s.moveV[v] = FixMulInline(s.scaleV, (v - 128) * 65536);
    }
}

namespace {

// A position plus its move, in 64 bits (a column near 32767 plus a move of
// 1268 pixels passes the range of Fixed), then wrapped round the modulus
// or, handed on, limited to [-65536, modulus]: the sampler takes anything
// beyond to the edge pixel all the same.
inline Fixed Place(int64_t base, Fixed move, int64_t modulus, bool wrap)
{
    int64_t pos = base + move;
    if (wrap) {
        if (pos < 0 || pos >= modulus) {
            pos %= modulus;
            if (pos < 0) pos += modulus;
        }
    } else {
        pos = pos < -65536 ? -65536 : pos > modulus ? modulus : pos;
    }
    return Fixed(pos);
}

}  // namespace

Fixed DisplacePosition(int32_t p, int32_t value, Fixed scale, Fixed modulus, int16_t edgeMode)
{
    return Place(int64_t(p) * 65536, FixMulInline(scale, (value - 128) * 65536), modulus, edgeMode == kDisplaceWrap);
}

void DisplaceRow(const DisplaceState &s, int32_t r, int32_t c0, int32_t cols, const uint8_t *a, const uint8_t *b,
                 CoordPair *pairs)
{
    const bool wrap = s.edgeMode == kDisplaceWrap;
    const int64_t v0 = int64_t(r) * 65536;
    for (int32_t i = 0; i < cols; ++i) {
        pairs[i].v = Place(v0, s.moveV[b[i]], s.heightFixed, wrap);
        pairs[i].h = Place(int64_t(c0 + i) * 65536, s.moveH[a[i]], s.widthFixed, wrap);
    }
}

namespace {

// Stretch mode: the map resampled at the tile's pixels into scaledMap, one
// channel after the other (tile rows x tile columns bytes each).
void ScaleMap(DisplaceState &s, int32_t top, int32_t left, int32_t rows, int32_t cols)
{
    CoordPair *pairs = s.common.pairs;
    for (int32_t i = 0; i < rows; ++i) {
        const Fixed v = FixMulInline((top + i) * 65536, s.mapScaleV);
        for (int32_t j = 0; j < cols; ++j) pairs[i * cols + j] = CoordPair{v, FixMulInline((left + j) * 65536, s.mapScaleH)};
    }
    FilterRecord *r = s.common.record;
    Interpolate2D(r, pairs, s.mapPlane0, s.scaledMap, rows, cols, s.mapColumns, 1, cols, 1, 0, s.mapRows, 0,
                  s.mapColumns, s.common.method);
    if (s.planesUsed == 2)
        Interpolate2D(r, pairs, s.mapPlane1, s.scaledMap + int64_t(rows) * cols, rows, cols, s.mapColumns, 1, cols, 1,
                      0, s.mapRows, 0, s.mapColumns, s.common.method);
}

// Tile mode: row y of the target's map bytes, columns left .. left + cols - 1.
void RepeatRow(const uint8_t *plane, const DisplaceState &s, int32_t y, int32_t left, int32_t cols, uint8_t *out)
{
    const uint8_t *row = plane + int64_t(y % s.mapRows) * s.mapColumns;
    int32_t c = left % s.mapColumns;
    for (int32_t i = 0; i < cols; ++i) {
        out[i] = row[c];
        if (++c == s.mapColumns) c = 0;
    }
}

}  // namespace

void doFilterRect(DisplaceState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.mapPlane0 || !s.common.pairs) return;
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    if (rows <= 0 || cols <= 0) return;
    const int32_t top = r->dstRect.top - r->targetRect.top, left = r->dstRect.left - r->targetRect.left;
    const bool stretch = s.mapMode == kDisplaceStretch;
    if (stretch) {
        if (!s.scaledMap) return;
        ScaleMap(s, top, left, rows, cols);
    }
    std::vector<uint8_t> repeated(stretch ? 0 : size_t(cols) * 2);
    uint8_t *repeatA = repeated.data(), *repeatB = repeatA + cols;
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t *a, *b;
        if (stretch) {
            a = s.scaledMap + int64_t(i) * cols;
            b = s.planesUsed == 2 ? a + int64_t(rows) * cols : a;
        } else {
            RepeatRow(s.mapPlane0, s, top + i, left, cols, repeatA);
            a = repeatA;
            if (s.planesUsed == 2) {
                RepeatRow(s.mapPlane1, s, top + i, left, cols, repeatB);
                b = repeatB;
            } else {
                b = repeatA;
            }
        }
        CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
        DisplaceRow(s, top + i, left, cols, a, b, pairs);
        if (!distort::RowDone(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
}
