// Twirl's arithmetic: the rotation tables and the CoordPairs of a tile.
#include <algorithm>
#include <cmath>

#include <immintrin.h>
#include "utils/CpuFeatures.h"

#include "DistortVector.h"
#include "TwirlSettings.h"
#include "TwirlState.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"
#include "utils/Parallel.h"

using distort::FixMulInline;
using distort::FracMulInline;
using distort::InlineHypot;
using distort::MulShift;

void DoSetup(TwirlState &s)
{
    const int32_t w = s.common.width, h = s.common.height;
    s.centerH = int16_t(w >> 1);
    s.centerV = int16_t(h >> 1);
    // The twirl circle's radius: half the larger side, in quarter pixels.
    const int32_t M = 2 * (w > h ? w : h);
    const int32_t N = InlineHypot(M, M);
    s.tableSize = N;
    if (N + 1 < 0 || !s.sineTable || !s.cosineTable || M == 0) return;
    // The map runs from output to input, so the angle's sign is reversed.
    const Fixed perDegree = FixRatio(s.angle, -57);
    for (int32_t i = 0; i <= N + 1; ++i) {
        Fract t = FracDiv(M - i, M);
        if (t < 0) t = 0;
        Fixed theta = FracMul(FracMul(t, t), perDegree);
        s.sineTable[i] = FracSin(theta);
        s.cosineTable[i] = FracCos(theta);
    }
}

namespace {

// One row of CoordPairs. The aspect corrections and the mask weighting are
// chosen once per tile (template arguments) rather than tested per pixel.
// The offsets from the centre stay below 2^31 in magnitude and the table
// entries within [-1, 1], so the rotation's FracMuls cannot saturate.
template <bool kWide, bool kTall, bool kWeighted>
void MapRow(const TwirlState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair)
{
    const int32_t N = s.tableSize;
    const Fract *sine = s.sineTable, *cosine = s.cosineTable;
    const Fixed cv = Fixed(s.centerV) << 16, ch = Fixed(s.centerH) << 16;
    Fixed dy = (y - s.centerV) * 65536;
    if (kWide) dy = FixMulInline(dy, s.ratioWH);
    const int32_t dyHypot = dy >> 14;
    for (int32_t x = left; x < left + cols; ++x) {
        Fixed dx = (x - s.centerH) * 65536;
        if (kTall) dx = FixMulInline(dx, s.ratioHW);
        int32_t radius = InlineHypot(dx >> 14, dyHypot);
        if (kWeighted) {
            int32_t m = distort::MaskByte(r, y, x);
            radius = N - FixMulInline(m << 8, N - radius);
            if (radius < 0) radius = 0;
        }
        // Outside the circle the tables hold no rotation; never index past
        // their end.
        if (radius > N + 1) radius = N + 1;
        const Fract sn = sine[radius], cs = cosine[radius];
        Fixed ny = distort::FracMulUnit(dx, sn) + distort::FracMulUnit(dy, cs);
        Fixed nx = distort::FracMulUnit(dx, cs) - distort::FracMulUnit(dy, sn);
        if (kWide) ny = FixMulInline(ny, s.ratioHW);
        if (kTall) nx = FixMulInline(nx, s.ratioWH);
        pair->v = cv + ny;
        pair->h = ch + nx;
        ++pair;
    }
}

// MapRow for eight pixels at a time, with the same integer arithmetic
// (no mask weighting); the hypotenuse through the shared exact vector form.
// Needs every offset from the centre below 2^15 in the hypotenuse's units
// (sides up to 16383 pixels).
template <bool kWide, bool kTall>
__attribute__((target("avx2"))) void MapRowAVX2(const TwirlState &s, const FilterRecord *r, int32_t y, int32_t left,
                                                int32_t cols, CoordPair *pair)
{
    const int32_t *hypot = distort::WideHypotTable();
    const int32_t N = s.tableSize;
    const Fixed cv = Fixed(s.centerV) << 16, ch = Fixed(s.centerH) << 16;
    Fixed dyScalar = (y - s.centerV) * 65536;
    if (kWide) dyScalar = FixMulInline(dyScalar, s.ratioWH);
    const int32_t ay = dyScalar >> 14 < 0 ? -(dyScalar >> 14) : dyScalar >> 14;
    const __m256i dy = _mm256_set1_epi32(dyScalar), ay8 = _mm256_set1_epi32(ay);
    const __m256i lastIndex = _mm256_set1_epi32(N + 1);
    const __m256i ratioHW = _mm256_set1_epi32(s.ratioHW), ratioWH = _mm256_set1_epi32(s.ratioWH);
    const __m256i cv8 = _mm256_set1_epi32(cv), ch8 = _mm256_set1_epi32(ch);
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t x = left;
    for (; x + 8 <= left + cols; x += 8, pair += 8) {
        __m256i dx = _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(x - s.centerH), step), 16);
        if (kTall) dx = MulShift<16>(dx, ratioHW);
        const __m256i ax = _mm256_abs_epi32(_mm256_srai_epi32(dx, 14));
        __m256i radius = distort::HypotAVX2(hypot, ax, ay8);
        radius = _mm256_min_epi32(radius, lastIndex);
        const __m256i sn = _mm256_i32gather_epi32(s.sineTable, radius, 4);
        const __m256i cs = _mm256_i32gather_epi32(s.cosineTable, radius, 4);
        __m256i ny = _mm256_add_epi32(MulShift<30>(dx, sn), MulShift<30>(dy, cs));
        __m256i nx = _mm256_sub_epi32(MulShift<30>(dx, cs), MulShift<30>(dy, sn));
        if (kWide) ny = MulShift<16>(ny, ratioHW);
        if (kTall) nx = MulShift<16>(nx, ratioWH);
        const __m256i v = _mm256_add_epi32(cv8, ny), h = _mm256_add_epi32(ch8, nx);
        // (v, h) pairs in order: the unpacks work within 128-bit halves.
        const __m256i a = _mm256_unpacklo_epi32(v, h), b = _mm256_unpackhi_epi32(v, h);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair + 4), _mm256_permute2x128_si256(a, b, 0x31));
    }
    if (x < left + cols) MapRow<kWide, kTall, false>(s, r, y, x, left + cols - x, pair);
}

using MapRowFn = void (*)(const TwirlState &, const FilterRecord *, int32_t, int32_t, int32_t, CoordPair *);

template <bool kWide, bool kTall>
MapRowFn PickWeighted(bool weighted, bool vector)
{
    if (weighted) return MapRow<kWide, kTall, true>;
    return vector ? MapRowAVX2<kWide, kTall> : MapRow<kWide, kTall, false>;
}

MapRowFn PickMapRow(const TwirlState &s, bool weighted, bool allowVector)
{
    const int32_t w = s.common.width, h = s.common.height;
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    const bool vector = allowVector && avx2 && w <= 16383 && h <= 16383;
    if (h < w) return PickWeighted<true, false>(weighted, vector);
    if (w < h) return PickWeighted<false, true>(weighted, vector);
    return PickWeighted<false, false>(weighted, vector);
}

// Rows mapped together on one thread: enough pairs that a band pays for
// its hand-over.
constexpr int32_t kPairsPerBand = 16384;

}  // namespace

void TwirlMapRow(const TwirlState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector)
{
    const FilterRecord *r = s.common.record;
    PickMapRow(s, distort::MaskWeighting(r), allowVector)(s, r, y, left, cols, pairs);
}

void doFilterRect(TwirlState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.sineTable || !s.cosineTable || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const MapRowFn mapRow = PickMapRow(s, distort::MaskWeighting(r), true);
    // A row's pairs depend on nothing but the row: the tile's rows are
    // mapped in bands on the host's threads, then sampled in one call
    // (which the sampler spreads the same way). The result is the same as
    // mapping and sampling row by row. Progress and the stop button are
    // seen once a row, here on the module's thread; a stop leaves the tile
    // unsampled (the run's output is not kept then).
    ridedu::parallel::ForRanges(size_t(rows), size_t(std::max<int32_t>(1, kPairsPerBand / std::max<int32_t>(1, cols))),
                                [&](size_t first, size_t end) {
                                    for (size_t i = first; i < end; ++i)
                                        mapRow(s, r, top + int32_t(i), left, cols,
                                               s.common.pairs + int64_t(i) * cols);
                                });
    if (!s.common.inDialog)
        for (int32_t i = 0; i < rows; ++i)
            if (!distort::RowDone(s.common, cols)) return;
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
}

void CalcPrev(TwirlState &s)
{
    // The diagram shows the image's motion: the angle keeps its sign.
    const Fixed perDegree = FixRatio(s.angle, 57);
    for (int i = 0; i < 64; ++i) {
        Fract t = FracDiv(64 - i, 64);
        if (t < 0) t = 0;
        Fixed theta = FracMul(FracMul(t, t), perDegree);
        s.previewSine[i] = FracSin(theta);
        s.previewCosine[i] = FracCos(theta);
    }
}

void CalcDiagramPoints(TwirlState &s)
{
    for (int d = 1; d <= 64; ++d) {
        Fract sn = s.previewSine[d - 1], cs = s.previewCosine[d - 1];
        int32_t u = FracMul(d * 65536, cs) >> 16;
        int32_t w = (-FracMul(d * 65536, sn)) >> 16;
        const int32_t h[4] = {64 + w, 64 - u, 64 - w, 64 + u};
        const int32_t v[4] = {64 + u, 64 + w, 64 - u, 64 - w};
        for (int arm = 0; arm < 4; ++arm) {
            s.diagramPoints[0][arm][d - 1] = uint8_t(h[arm]);
            s.diagramPoints[1][arm][d - 1] = uint8_t(v[arm]);
        }
    }
}

int16_t SliderAngle(int32_t d)
{
    int32_t angle = d * d / 4;
    if (d < 0) angle = -angle;
    if (angle > kTwirlAngleMax) angle = kTwirlAngleMax;
    if (angle < kTwirlAngleMin) angle = kTwirlAngleMin;
    return int16_t(angle);
}

int32_t SliderOffset(int16_t angle)
{
    int32_t k = int32_t(std::sqrt(double(std::abs(4 * int32_t(angle)))));
    return angle < 0 ? -k : k;
}

void FreeTables(TwirlState &s)
{
    if (s.sineTable) DisposePtr(reinterpret_cast<Ptr>(s.sineTable));
    if (s.cosineTable) DisposePtr(reinterpret_cast<Ptr>(s.cosineTable));
    s.sineTable = s.cosineTable = nullptr;
    distort::FreePairs(s.common);
}

bool AllocateTables(TwirlState &s)
{
    FreeTables(s);
    const Rect &t = s.common.record->targetRect;
    const int32_t w = RectWidth(t), h = RectHeight(t);
    const int32_t M = 2 * (w > h ? w : h);
    s.tableSize = InlineHypot(M, M);
    const Size tableBytes = Size(s.tableSize) * 4 + 8;
    s.sineTable = reinterpret_cast<Fract *>(NewPtr(tableBytes));
    s.cosineTable = reinterpret_cast<Fract *>(NewPtr(tableBytes));
    distort::AllocatePairs(s.common);
    if (!s.sineTable || !s.cosineTable || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    return true;
}
