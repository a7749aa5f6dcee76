// Ripple's arithmetic: the displacement map, loaded and scaled, and the
// CoordPairs of a tile.
#include <algorithm>

#include "DistortVector.h"
#include "RippleState.h"
#include "protocol/Endian.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"

using distort::FixMulInline;
using distort::Saturate;

namespace {

// The sampling step of the current pass: 1 at full size; in the preview the
// host's step, never below 1 (a rate under 1.0 would divide by zero).
int32_t Step(const RippleState &s)
{
    if (!s.common.inDialog) return 1;
    const int32_t step = s.common.record->srcSampleRate >> 16;
    return step < 1 ? 1 : step;
}

}  // namespace

void freeDSMPresource(RippleState &s)
{
    if (!s.map) return;
    HUnlock(s.map);
    DisposeHandle(s.map);
    s.map = nullptr;
}

void DoSetup(RippleState &s)
{
    freeDSMPresource(s);
    s.shiftsReady = false;
    Handle map = GetResource(kRippleMapType, s.size);
    if (!map) {
        s.common.resultCode = resNotFound;
        return;
    }
    DetachResource(map);
    constexpr Size kEntries = Size(kRippleMapSide) * kRippleMapSide;
    if (GetHandleSize(map) < kEntries * 4) {
        // A short map would be read past its end: as good as none.
        DisposeHandle(map);
        s.common.resultCode = resNotFound;
        return;
    }
    HLock(map);
    s.map = map;
    // The resource holds big-endian Fixed values; the copy becomes native
    // and scaled: amount x 512 is 100 % at amount 128.
    const Fixed scale = Fixed(s.amount) * 512 / Step(s);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(*map);
    Fixed *entries = reinterpret_cast<Fixed *>(*map);
    for (Size i = 0; i < kEntries; ++i) {
        const uint8_t *b = bytes + i * 4;
        const Fixed v = Fixed(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
        entries[i] = FixMul(v, scale);
    }
    // The shifts again as (v, h) pairs for the vector rows: row k holds, for
    // each column c of the period (twice over), column c's vertical shift
    // at k and row k's horizontal shift at c.
    int64_t largest = 0;
    for (int32_t k = 0; k < kRippleMapPeriod; ++k)
        for (int32_t j = 0; j < 2 * kRippleMapPeriod; ++j) {
            const int32_t c = j % kRippleMapPeriod;
            const Fixed dv = entries[kRippleMapSide * c + k], dh = entries[kRippleMapSide * k + c];
            s.shifts[k][j] = CoordPair{dv, dh};
            for (const int64_t d : {int64_t(dv), int64_t(dh)}) largest = std::max(largest, d < 0 ? -d : d);
        }
    s.largestShift = largest;
    s.shiftsReady = true;
}

namespace {

// One row of CoordPairs: map row y mod 99 gives the horizontal shifts and
// map column y mod 99 the vertical ones, the columns starting 37 along.
void MapRow(const RippleState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair,
            bool weighted)
{
    const int64_t step = Step(s);
    const Fixed *map = reinterpret_cast<const Fixed *>(*s.map);
    const int32_t k = int32_t((step * y) % kRippleMapPeriod);
    const int64_t y16 = int64_t(y) * 65536;
    const Fixed *rowK = map + s.rowStart[k];
    int32_t c = int32_t((step * left + kRippleColumnOffset) % kRippleMapPeriod);
    for (int32_t x = left; x < left + cols; ++x, ++pair) {
        Fixed dv = map[s.rowStart[c] + k], dh = rowK[c];
        if (weighted) {
            const int32_t m = int32_t(distort::MaskByte(r, y, x)) << 8;
            dv = FixMulInline(dv, m);
            dh = FixMulInline(dh, m);
        }
        pair->v = Saturate(y16 + dv);
        pair->h = Saturate(int64_t(x) * 65536 + dh);
        c += int32_t(step);
        while (c >= kRippleMapPeriod) c -= kRippleMapPeriod;
    }
}

// MapRow at full size without a mask, four pairs at a time: each row of
// the map's shifts is laid out twice over as (v, h) pairs, so a run of up to
// 99 pixels reads them in one piece, and a pixel's pair is its shift plus
// (y, x). Needs RippleVectorFits (no sum saturates).
__attribute__((target("avx2"))) void MapRowAVX2(const RippleState &s, int32_t y, int32_t left, int32_t cols,
                                                CoordPair *pair)
{
    const CoordPair *shifts = s.shifts[y % kRippleMapPeriod];
    int32_t c = (left + kRippleColumnOffset) % kRippleMapPeriod;
    const Fixed y16 = y * 65536;
    const __m256i advance = _mm256_setr_epi32(0, 4 * 65536, 0, 4 * 65536, 0, 4 * 65536, 0, 4 * 65536);
    int32_t x = left;
    while (x < left + cols) {
        const int32_t run = left + cols - x < kRippleMapPeriod ? left + cols - x : kRippleMapPeriod;
        const CoordPair *d = shifts + c;
        __m256i base = _mm256_setr_epi32(y16, x * 65536, y16, (x + 1) * 65536, y16, (x + 2) * 65536, y16,
                                         (x + 3) * 65536);
        int32_t i = 0;
        for (; i + 4 <= run; i += 4) {
            const __m256i shift = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(pair + i), _mm256_add_epi32(shift, base));
            base = _mm256_add_epi32(base, advance);
        }
        for (; i < run; ++i) {
            pair[i].v = y16 + d[i].v;
            pair[i].h = (x + i) * 65536 + d[i].h;
        }
        pair += run;
        x += run;
        c += run;
        if (c >= kRippleMapPeriod) c -= kRippleMapPeriod;
    }
}

bool UseVector(const RippleState &s, bool weighted, bool allowVector)
{
    return allowVector && !weighted && Step(s) == 1 && distort::HasAVX2() && RippleVectorFits(s);
}

}  // namespace

bool RippleVectorFits(const RippleState &s)
{
    // Positions up to the larger side plus the largest shift stay in range.
    const int64_t side = s.common.width > s.common.height ? s.common.width : s.common.height;
    return s.shiftsReady && s.largestShift >= 0 && side >= 0 &&
           (side << 16) + s.largestShift < (int64_t(1) << 31);
}

void RippleMapRow(const RippleState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector)
{
    const FilterRecord *r = s.common.record;
    const bool weighted = distort::MaskWeighting(r);
    if (UseVector(s, weighted, allowVector) && y >= 0 && left >= 0)
        MapRowAVX2(s, y, left, cols, pairs);
    else
        MapRow(s, r, y, left, cols, pairs, weighted);
}

void doFilterRect(RippleState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.map || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const bool weighted = distort::MaskWeighting(r);
    const bool vector = UseVector(s, weighted, true) && top >= 0 && left >= 0;
    // The tile's rows are mapped first and sampled in one call, which the
    // host's sampler may spread over its threads; the result is the same as
    // sampling row by row. A stop leaves the tile unsampled (the run's
    // output is not kept then).
    for (int32_t i = 0; i < rows; ++i) {
        CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
        if (vector)
            MapRowAVX2(s, top + i, left, cols, pairs);
        else
            MapRow(s, r, top + i, left, cols, pairs, weighted);
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
}

void FreeTables(RippleState &s)
{
    distort::FreePairs(s.common);
}

bool AllocateTables(RippleState &s)
{
    FreeTables(s);
    if (!distort::AllocatePairs(s.common)) return false;
    for (int32_t n = 0; n <= kRippleMapSide; ++n) s.rowStart[n] = int16_t(kRippleMapSide * n);
    return true;
}
