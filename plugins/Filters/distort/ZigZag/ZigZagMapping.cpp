// ZigZag's arithmetic: the radial tables of the three styles and the
// CoordPairs of a tile.
#include <cstdlib>

#include "DistortVector.h"
#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"

using distort::FixMulInline;
using distort::FracMulInline;
using distort::InlineHypot;
using distort::MulShift;
using distort::Saturate;

namespace {

constexpr Fixed kPi = 205884;

// FixDiv for 64-bit operands (radii in 1/8 pixel pass 32767 on large
// targets, so i x 65536 does not fit 32 bits): floor(n / d + 1/2),
// saturated. d > 0.
Fixed FixDiv64(int64_t n, int64_t d)
{
    const int64_t num = 2 * n * 65536 + d, den = 2 * d;
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return Saturate(q);
}

// 1 - r/R as a Fract for radius index i, 0 beyond the circle.
inline Fract UnitFromEdge(int32_t i, int32_t M)
{
    Fract u = FracDiv(M - i, M);
    return u < 0 ? 0 : u;
}

// 1 - cos(2 pi ridges u): the ridges' profile, 0 at the centre and the edge.
inline Fract Profile(Fract u, Fixed k) { return FracCos(0) - FracCos(FracMul(u, k)); }

}  // namespace

void DoSetup(ZigZagState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    s.centerH = int16_t(w >> 1);
    s.centerV = int16_t(h >> 1);
    s.ratioHW = FixRatio(int16_t(h), int16_t(w));
    s.ratioWH = FixRatio(int16_t(w), int16_t(h));
    // Half the larger side in 1/8 pixel.
    const int32_t M = 4 * (w > h ? w : h);
    const int32_t N = InlineHypot(M, M);
    s.radius = M;
    s.tableSize = N;
    s.largestFactor = -1;  // no vector rows until the tables are filled
    if (M <= 0 || !s.sine || !s.cosine || !s.index || !s.factor || N + 2 > s.entries) return;
    const Fixed k = FixMul(kPi, s.ridges * 2 * 65536);
    const int32_t last = N + 1;  // corner pixels of non-square areas reach N + 1

    if (s.style == kZigZagAroundCentre) {
        // A rotation does not scale with the preview's sampling: the angle
        // is the same at every size.
        const Fixed t = FixDiv(s.amount, -57);
        const Fixed perIndex = t >> 11;
        for (int32_t j = 0; j < kZigZagAngles; ++j) {
            const Fixed theta = FixMul(j * 65536, perIndex);
            s.sine[j] = FracSin(theta);
            s.cosine[j] = FracCos(theta);
        }
        for (int32_t i = 0; i <= last; ++i) {
            const Fract u = UnitFromEdge(i, M);
            const Fract c = Profile(u, k);
            // Amount 0 divides 0 by 0: FixDiv saturates, and the index
            // table's limit (no rotation in a zero-angle table) holds.
            int64_t wv = FixDiv(FracMul(FracMul(u, c), t), perIndex);
            if (wv < 0) wv = -wv;
            s.index[i] = uint16_t(wv < int64_t(kZigZagAngles) * 65536 ? wv >> 16 : kZigZagAngles - 1);
        }
        s.tablesStyle = s.style;
        s.largestFactor = 0;
        return;
    }

    // Displacements are in pixels of the current area: the preview's amount
    // is divided by its sampling step.
    int32_t step = 1;
    if (s.common.inDialog && s.common.record->srcSampleRate >= kFixed1) step = s.common.record->srcSampleRate >> 16;
    const Fixed amount = Fixed(s.amount) * 65536 / step;
    if (s.style == kZigZagOutFromCentre) {
        // At the centre the factor's limit is 1: the profile vanishes there
        // faster than the radius.
        s.factor[0] = kFixed1;
        for (int32_t i = 1; i <= last; ++i) {
            const Fract u = UnitFromEdge(i, M);
            const Fixed moved = FracMul(FracMul(Profile(u, k), amount * 2), u);
            s.factor[i] = FixDiv64(int64_t(i) * 65536 - moved, int64_t(i) * 65536);
        }
    } else {
        for (int32_t i = 0; i <= last; ++i) {
            const Fract u = UnitFromEdge(i, M);
            s.factor[i] = FracMul(FracMul(Profile(u, k), amount), u);
        }
    }
    s.tablesStyle = s.style;
    s.largestFactor = distort::LargestMagnitude(s.factor, last);
}

namespace {

// Corners of the current area reach N + 1; never read past the tables.
int32_t LastIndex(const ZigZagState &s) { return s.tableSize + 1 < s.entries ? s.tableSize + 1 : s.entries - 1; }

// One row of CoordPairs in any style, with or without the mask's weighting.
void MapRow(const ZigZagState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair,
            bool weighted)
{
    const int32_t w = s.common.width, h = s.common.height;
    const bool wide = h < w, tall = w < h;
    const int32_t last = LastIndex(s);
    const int64_t cv = int64_t(s.centerV) << 16, ch = int64_t(s.centerH) << 16;
    const int16_t style = s.style;
    Fixed dy = (y - s.centerV) * 65536;
    if (wide) dy = FixMulInline(dy, s.ratioWH);
    for (int32_t x = left; x < left + cols; ++x, ++pair) {
        Fixed dx = (x - s.centerH) * 65536;
        if (tall) dx = FixMulInline(dx, s.ratioHW);
        int32_t radius = InlineHypot(dx >> 13, dy >> 13);
        if (radius > last) radius = last;
        const int32_t m = weighted ? int32_t(distort::MaskByte(r, y, x)) << 8 : 0;
        int64_t ny, nx;
        if (style == kZigZagAroundCentre) {
            int32_t j = s.index[radius];
            if (weighted) j = FixMulInline(j << 16, m) >> 16;
            const Fract sn = s.sine[j], cs = s.cosine[j];
            ny = int64_t(FracMulInline(dx, sn)) + FracMulInline(dy, cs);
            nx = int64_t(FracMulInline(dx, cs)) - FracMulInline(dy, sn);
        } else if (style == kZigZagOutFromCentre) {
            Fixed f = s.factor[radius];
            if (weighted) f = kFixed1 + FixMulInline(f - kFixed1, m);
            nx = FixMulInline(dx, f);
            ny = FixMulInline(dy, f);
        } else {
            Fixed d = s.factor[radius];
            if (weighted) d = FixMulInline(m, d);
            ny = int64_t(dy) + d;
            nx = int64_t(dx) + d;
        }
        if (wide) ny = FixMulInline(Saturate(ny), s.ratioHW);
        if (tall) nx = FixMulInline(Saturate(nx), s.ratioWH);
        pair->v = Saturate(cv + ny);
        pair->h = Saturate(ch + nx);
    }
}

// MapRow for eight pixels at a time with the same integer arithmetic (no
// mask weighting), where ZigZagVectorFits holds.
template <int16_t kStyle, bool kWide, bool kTall>
__attribute__((target("avx2"))) void MapRowAVX2(const ZigZagState &s, const FilterRecord *r, int32_t y, int32_t left,
                                                int32_t cols, CoordPair *pair)
{
    const int32_t *hypot = distort::WideHypotTable();
    const Fixed cv = Fixed(s.centerV) << 16, ch = Fixed(s.centerH) << 16;
    Fixed dyScalar = (y - s.centerV) * 65536;
    if (kWide) dyScalar = FixMulInline(dyScalar, s.ratioWH);
    const int32_t ay = dyScalar >> 13 < 0 ? -(dyScalar >> 13) : dyScalar >> 13;
    const __m256i dy = _mm256_set1_epi32(dyScalar), ay8 = _mm256_set1_epi32(ay);
    const __m256i lastIndex = _mm256_set1_epi32(LastIndex(s));
    const __m256i ratioHW = _mm256_set1_epi32(s.ratioHW), ratioWH = _mm256_set1_epi32(s.ratioWH);
    const __m256i cv8 = _mm256_set1_epi32(cv), ch8 = _mm256_set1_epi32(ch);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    int32_t x = left;
    for (; x + 8 <= left + cols; x += 8, pair += 8) {
        __m256i dx = distort::ColumnOffsets(x, s.centerH);
        if (kTall) dx = MulShift<16>(dx, ratioHW);
        const __m256i ax = _mm256_abs_epi32(_mm256_srai_epi32(dx, 13));
        const __m256i radius = _mm256_min_epi32(distort::HypotAVX2(hypot, ax, ay8), lastIndex);
        __m256i nx, ny;
        if (kStyle == kZigZagAroundCentre) {
            // 16-bit entries read as 32 bits (the table has two bytes to
            // spare at its end) and masked.
            const __m256i j = _mm256_and_si256(
                _mm256_i32gather_epi32(reinterpret_cast<const int *>(s.index), radius, 2), low16);
            const __m256i sn = _mm256_i32gather_epi32(s.sine, j, 4), cs = _mm256_i32gather_epi32(s.cosine, j, 4);
            ny = _mm256_add_epi32(MulShift<30>(dx, sn), MulShift<30>(dy, cs));
            nx = _mm256_sub_epi32(MulShift<30>(dx, cs), MulShift<30>(dy, sn));
        } else if (kStyle == kZigZagOutFromCentre) {
            const __m256i f = _mm256_i32gather_epi32(s.factor, radius, 4);
            nx = MulShift<16>(dx, f);
            ny = MulShift<16>(dy, f);
        } else {
            const __m256i d = _mm256_i32gather_epi32(s.factor, radius, 4);
            ny = _mm256_add_epi32(dy, d);
            nx = _mm256_add_epi32(dx, d);
        }
        if (kWide) ny = MulShift<16>(ny, ratioHW);
        if (kTall) nx = MulShift<16>(nx, ratioWH);
        distort::StorePairsAVX2(pair, _mm256_add_epi32(cv8, ny), _mm256_add_epi32(ch8, nx));
    }
    if (x < left + cols) MapRow(s, r, y, x, left + cols - x, pair, false);
}

using VectorRowFn = void (*)(const ZigZagState &, const FilterRecord *, int32_t, int32_t, int32_t, CoordPair *);

template <int16_t kStyle>
VectorRowFn PickAspect(const ZigZagState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    if (h < w) return MapRowAVX2<kStyle, true, false>;
    if (w < h) return MapRowAVX2<kStyle, false, true>;
    return MapRowAVX2<kStyle, false, false>;
}

// The vector row for the current area, or null where the scalar row serves.
VectorRowFn PickVectorRow(const ZigZagState &s, bool weighted, bool allowVector)
{
    if (!allowVector || weighted || !distort::HasAVX2() || !ZigZagVectorFits(s)) return nullptr;
    if (s.style == kZigZagAroundCentre) return PickAspect<kZigZagAroundCentre>(s);
    if (s.style == kZigZagOutFromCentre) return PickAspect<kZigZagOutFromCentre>(s);
    return PickAspect<kZigZagPondRipples>(s);
}

}  // namespace

bool ZigZagVectorFits(const ZigZagState &s)
{
    // Radii in eighth pixels through HypotAVX2. With offsets of at most D
    // and table entries of at most F (Fixed): a rotation gives at most
    // 2D + 2, a scale D F + 1, a shift D + F; a stretch by a ratio of at
    // most 1 adds 1, and the centre adds at most D.
    const int32_t w = s.common.width, h = s.common.height;
    if (!distort::HypotFits(w, h, 3) || s.largestFactor < 0 || s.style != s.tablesStyle) return false;
    if (s.style < kZigZagAroundCentre || s.style > kZigZagPondRipples) return false;
    const int64_t D = distort::LargestOffset(w, h), F = s.largestFactor;
    int64_t moved = 2 * D + 2;
    if (s.style == kZigZagOutFromCentre) moved = ((D * F) >> 16) + 1;
    if (s.style == kZigZagPondRipples) moved = D + F;
    return D + moved + 4 < (int64_t(1) << 31);
}

void ZigZagMapRow(const ZigZagState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector)
{
    const FilterRecord *r = s.common.record;
    const bool weighted = distort::MaskWeighting(r);
    if (VectorRowFn vectorRow = PickVectorRow(s, weighted, allowVector))
        vectorRow(s, r, y, left, cols, pairs);
    else
        MapRow(s, r, y, left, cols, pairs, weighted);
}

void doFilterRect(ZigZagState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.common.pairs || !s.index || !s.factor || !s.sine || !s.cosine) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const bool weighted = distort::MaskWeighting(r);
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
        if (!s.common.inDialog && !distort::RowDoneNow(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
}

void Cleanup(ZigZagState &s)
{
    for (void *p : {static_cast<void *>(s.sine), static_cast<void *>(s.cosine), static_cast<void *>(s.index),
                    static_cast<void *>(s.factor)})
        if (p) DisposePtr(static_cast<Ptr>(p));
    s.sine = s.cosine = nullptr;
    s.index = nullptr;
    s.factor = nullptr;
    distort::FreePairs(s.common);
    s.entries = 0;
}

bool AllocateTables(ZigZagState &s)
{
    Cleanup(s);
    const Rect &t = s.common.record->targetRect;
    const int32_t w = RectWidth(t), h = RectHeight(t);
    const int32_t M = 4 * (w > h ? w : h);
    if (M < 0) return false;
    // N + 2 entries: the corners of a non-square area reach index N + 1.
    const int32_t entries = InlineHypot(M, M) + 2;
    s.sine = reinterpret_cast<Fract *>(NewPtr(Size(kZigZagAngles) * 4));
    s.cosine = reinterpret_cast<Fract *>(NewPtr(Size(kZigZagAngles) * 4));
    // Two bytes to spare: the vector rows read each 16-bit entry as 32 bits.
    s.index = reinterpret_cast<uint16_t *>(NewPtr(Size(entries) * 2 + 2));
    s.factor = reinterpret_cast<Fixed *>(NewPtr(Size(entries) * 4));
    distort::AllocatePairs(s.common);
    if (!s.sine || !s.cosine || !s.index || !s.factor || !s.common.pairs) {
        Cleanup(s);
        return false;
    }
    s.entries = entries;
    return true;
}

int32_t RidgesThumb(int16_t ridges) { return 10 + (ridges * 128 - 128) / 19; }

int16_t RidgesValue(int32_t mouseFromLeft)
{
    const int32_t v = mouseFromLeft * 19 / 128;  // towards zero
    return int16_t(v < kZigZagRidgesMin ? kZigZagRidgesMin : v > kZigZagRidgesMax ? kZigZagRidgesMax : v);
}

void CalcProfile(const ZigZagState &s, int32_t n, int16_t *out)
{
    const Fixed k = FixMul(kPi, s.ridges * 2 * 65536);
    for (int32_t i = 0; i < n; ++i) {
        const Fract u = UnitFromEdge(i, n - 1);
        // u (1 - cos) lies in 0..2; with the amount's sign and size, halved.
        const Fract strength = FracMul(u, Profile(u, k));
        out[i] = int16_t((int64_t(strength) * s.amount / 100) >> 17);
    }
}
