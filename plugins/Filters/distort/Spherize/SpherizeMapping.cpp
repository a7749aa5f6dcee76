// Spherize's arithmetic: the ratio table and the source positions of a tile.
#include "DistortVector.h"
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"

using distort::FixMulInline;
using distort::InlineHypot;
using distort::MulShift;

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
    s.largestRatio = distort::LargestMagnitude(s.ratioTable, last);
}

namespace {

inline Fixed Weighted(Fixed t, int32_t m) { return 65536 + FixMulInline(m << 8, t - 65536); }

}  // namespace

namespace {

// Corners of the current area reach N + 1; never read past the table.
int32_t LastIndex(const SpherizeState &s)
{
    const int32_t last = s.tableSize + 1;
    return last > s.tableEntries - 1 ? s.tableEntries - 1 : last;
}

// One row of CoordPairs in any mode, with or without the mask's weighting.
void MapRow(const SpherizeState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair,
            bool weighted)
{
    const bool wide = s.common.height < s.common.width, tall = s.common.width < s.common.height;
    const int32_t lastIndex = LastIndex(s);
    const Fixed *table = s.ratioTable;
    const int64_t cv = int64_t(s.centerV) << 16, ch = int64_t(s.centerH) << 16;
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
        return;
    }
    for (int32_t x = left; x < left + cols; ++x) {
        Fixed dx = (x - s.centerH) * 65536;
        if (tall) dx = FixMulInline(dx, s.ratioHW);
        if (s.mode == kSpherizeHorizontal) {
            // With a mask: the row stays, the column moves as far as the
            // mask lets it.
            int32_t index = (dx < 0 ? -dx : dx) >> 14;
            if (index > lastIndex) index = lastIndex;
            const Fixed t = weighted ? Weighted(table[index], distort::MaskByte(r, y, x)) : table[index];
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

// The normal mode's row for eight pixels at a time with the same integer
// arithmetic (no mask weighting), where SpherizeVectorFits holds.
template <bool kWide, bool kTall>
__attribute__((target("avx2"))) void MapRowAVX2(const SpherizeState &s, const FilterRecord *r, int32_t y,
                                                int32_t left, int32_t cols, CoordPair *pair)
{
    const int32_t *hypot = distort::WideHypotTable();
    const Fixed cv = Fixed(s.centerV) << 16, ch = Fixed(s.centerH) << 16;
    Fixed dyScalar = (y - s.centerV) * 65536;
    if (kWide) dyScalar = FixMulInline(dyScalar, s.ratioWH);
    const int32_t ay = dyScalar >> 14 < 0 ? -(dyScalar >> 14) : dyScalar >> 14;
    const __m256i dy = _mm256_set1_epi32(dyScalar), ay8 = _mm256_set1_epi32(ay);
    const __m256i lastIndex = _mm256_set1_epi32(LastIndex(s));
    const __m256i ratioHW = _mm256_set1_epi32(s.ratioHW), ratioWH = _mm256_set1_epi32(s.ratioWH);
    const __m256i cv8 = _mm256_set1_epi32(cv), ch8 = _mm256_set1_epi32(ch);
    int32_t x = left;
    for (; x + 8 <= left + cols; x += 8, pair += 8) {
        __m256i dx = distort::ColumnOffsets(x, s.centerH);
        if (kTall) dx = MulShift<16>(dx, ratioHW);
        const __m256i ax = _mm256_abs_epi32(_mm256_srai_epi32(dx, 14));
        const __m256i radius = _mm256_min_epi32(distort::HypotAVX2(hypot, ax, ay8), lastIndex);
        const __m256i t = _mm256_i32gather_epi32(s.ratioTable, radius, 4);
        __m256i nx = MulShift<16>(dx, t), ny = MulShift<16>(dy, t);
        if (kWide) ny = MulShift<16>(ny, ratioHW);
        if (kTall) nx = MulShift<16>(nx, ratioWH);
        distort::StorePairsAVX2(pair, _mm256_add_epi32(cv8, ny), _mm256_add_epi32(ch8, nx));
    }
    if (x < left + cols) MapRow(s, r, y, x, left + cols - x, pair, false);
}

using VectorRowFn = void (*)(const SpherizeState &, const FilterRecord *, int32_t, int32_t, int32_t, CoordPair *);

// The vector row for the current area, or null where the scalar row serves.
VectorRowFn PickVectorRow(const SpherizeState &s, bool weighted, bool allowVector)
{
    if (!allowVector || weighted || s.mode != kSpherizeNormal || !distort::HasAVX2() || !SpherizeVectorFits(s))
        return nullptr;
    const int32_t w = s.common.width, h = s.common.height;
    if (h < w) return MapRowAVX2<true, false>;
    if (w < h) return MapRowAVX2<false, true>;
    return MapRowAVX2<false, false>;
}

}  // namespace

bool SpherizeVectorFits(const SpherizeState &s)
{
    // Radii through HypotAVX2; with offsets of at most D and factors of at
    // most T (Fixed), |d t| <= D T + 1, a stretch by a ratio of at most 1
    // adds 1, and the centre adds at most D.
    const int32_t w = s.common.width, h = s.common.height;
    if (!distort::HypotFits(w, h, 2)) return false;
    const int64_t D = distort::LargestOffset(w, h);
    return D + ((D * s.largestRatio) >> 16) + 4 < (int64_t(1) << 31);
}

void SpherizeMapRow(const SpherizeState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector)
{
    const FilterRecord *r = s.common.record;
    const bool weighted = distort::MaskWeighting(r);
    if (VectorRowFn vectorRow = PickVectorRow(s, weighted, allowVector))
        vectorRow(s, r, y, left, cols, pairs);
    else
        MapRow(s, r, y, left, cols, pairs, weighted);
}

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
    if (s.mode == kSpherizeHorizontal && !weighted) {
        // Every row takes the same horizontal positions and stays where it
        // is: the first row's positions serve them all.
        CoordPair *first = s.common.pairs;
        for (int32_t i = 0; i < rows; ++i) {
            CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
            if (i == 0) {
                MapRow(s, r, top, left, cols, pairs, false);
            } else {
                const Fixed v = (top + i) * 65536;
                for (int32_t c = 0; c < cols; ++c) pairs[c] = CoordPair{v, first[c].h};
            }
            if (!s.common.inDialog && !distort::RowDoneNow(s.common, cols)) return;
        }
        distort::SampleRows(s.common, s.common.pairs, 0, rows);
        return;
    }
    const VectorRowFn vectorRow = PickVectorRow(s, weighted, true);
    // The tile's rows are mapped first and sampled in one call, which the
    // host's sampler may spread over its threads; the result is the same as
    // sampling row by row. A stop leaves the tile unsampled (the run's
    // output is not kept then).
    for (int32_t i = 0; i < rows; ++i) {
        CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
        if (vectorRow)
            vectorRow(s, r, top + i, left, cols, pairs);
        else
            MapRow(s, r, top + i, left, cols, pairs, weighted);
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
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
    s.ratioTable = nullptr;
    distort::FreePairs(s.common);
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
    distort::AllocatePairs(s.common);
    if (!s.ratioTable || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    s.tableEntries = entries;
    return true;
}
