// Pinch's arithmetic: the scale table and the CoordPairs of a tile.
#include "DistortVector.h"
#include "PinchSettings.h"
#include "PinchState.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"

using distort::FixMulInline;
using distort::InlineHypot;
using distort::MulShift;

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
    s.largestScale = distort::LargestMagnitude(s.scaleTable, last);
}

namespace {

// Corners of the current area reach N + 1; never read past the table.
int32_t LastIndex(const PinchState &s)
{
    const int32_t last = s.tableSize + 1;
    return last > s.tableEntries - 1 ? s.tableEntries - 1 : last;
}

// One row of CoordPairs. The aspect corrections and the mask weighting are
// chosen once per tile (template arguments) rather than tested per pixel.
template <bool kWide, bool kTall, bool kWeighted>
void MapRow(const PinchState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair)
{
    const int32_t lastIndex = LastIndex(s);
    const Fixed *table = s.scaleTable;
    const int64_t cv = int64_t(s.centerV) << 16, ch = int64_t(s.centerH) << 16;
    Fixed dy = (y - s.centerV) * 65536;
    if (kWide) dy = FixMulInline(dy, s.ratioWH);
    for (int32_t x = left; x < left + cols; ++x) {
        Fixed dx = (x - s.centerH) * 65536;
        if (kTall) dx = FixMulInline(dx, s.ratioHW);
        int32_t radius = InlineHypot(dx >> 14, dy >> 14);
        if (radius > lastIndex) radius = lastIndex;
        Fixed t = table[radius];
        if (kWeighted) t = FixMulInline(distort::MaskByte(r, y, x) << 8, t);
        Fixed nx = distort::Saturate(int64_t(dx) + FixMulInline(dx, t));
        Fixed ny = distort::Saturate(int64_t(dy) + FixMulInline(dy, t));
        if (kWide) ny = FixMulInline(ny, s.ratioHW);
        if (kTall) nx = FixMulInline(nx, s.ratioWH);
        pair->v = distort::Saturate(cv + ny);
        pair->h = distort::Saturate(ch + nx);
        ++pair;
    }
}

// MapRow for eight pixels at a time with the same integer arithmetic (no
// mask weighting), where PinchVectorFits holds: no product or sum saturates.
template <bool kWide, bool kTall>
__attribute__((target("avx2"))) void MapRowAVX2(const PinchState &s, const FilterRecord *r, int32_t y, int32_t left,
                                                int32_t cols, CoordPair *pair)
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
        const __m256i t = _mm256_i32gather_epi32(s.scaleTable, radius, 4);
        __m256i nx = _mm256_add_epi32(dx, MulShift<16>(dx, t));
        __m256i ny = _mm256_add_epi32(dy, MulShift<16>(dy, t));
        if (kWide) ny = MulShift<16>(ny, ratioHW);
        if (kTall) nx = MulShift<16>(nx, ratioWH);
        distort::StorePairsAVX2(pair, _mm256_add_epi32(cv8, ny), _mm256_add_epi32(ch8, nx));
    }
    if (x < left + cols) MapRow<kWide, kTall, false>(s, r, y, x, left + cols - x, pair);
}

// The vector row's bounds: radii through HypotAVX2, and with offsets of at
// most D and factors of at most T (Fixed), |d + d t| <= D + D T + 1, a
// stretch by a ratio of at most 1 adds 1, and the centre adds at most D.
}  // namespace

bool PinchVectorFits(const PinchState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    if (!distort::HypotFits(w, h, 2)) return false;
    const int64_t D = distort::LargestOffset(w, h);
    return 2 * D + ((D * s.largestScale) >> 16) + 4 < (int64_t(1) << 31);
}

namespace {

using MapRowFn = void (*)(const PinchState &, const FilterRecord *, int32_t, int32_t, int32_t, CoordPair *);

template <bool kWide, bool kTall>
MapRowFn PickWeighted(bool weighted, bool vector)
{
    if (weighted) return MapRow<kWide, kTall, true>;
    return vector ? MapRowAVX2<kWide, kTall> : MapRow<kWide, kTall, false>;
}

MapRowFn PickMapRow(const PinchState &s, bool weighted, bool allowVector)
{
    const int32_t w = s.common.width, h = s.common.height;
    const bool vector = allowVector && !weighted && distort::HasAVX2() && PinchVectorFits(s);
    if (h < w) return PickWeighted<true, false>(weighted, vector);
    if (w < h) return PickWeighted<false, true>(weighted, vector);
    return PickWeighted<false, false>(weighted, vector);
}

}  // namespace

void PinchMapRow(const PinchState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector)
{
    const FilterRecord *r = s.common.record;
    PickMapRow(s, distort::MaskWeighting(r), allowVector)(s, r, y, left, cols, pairs);
}

void doFilterRect(PinchState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.scaleTable || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const MapRowFn mapRow = PickMapRow(s, distort::MaskWeighting(r), true);
    // The tile's rows are mapped first and sampled in one call, which the
    // host's sampler may spread over its threads; the result is the same as
    // sampling row by row. A stop leaves the tile unsampled (the run's
    // output is not kept then).
    for (int32_t i = 0; i < rows; ++i) {
        CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
        mapRow(s, r, top + i, left, cols, pairs);
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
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
    s.scaleTable = nullptr;
    distort::FreePairs(s.common);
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
    distort::AllocatePairs(s.common);
    if (!s.scaleTable || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    s.tableEntries = entries;
    return true;
}
