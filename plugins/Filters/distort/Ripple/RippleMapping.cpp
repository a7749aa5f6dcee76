// Ripple's arithmetic: the displacement map, loaded and scaled, and the
// CoordPairs of a tile.
#include "RippleState.h"
#include "protocol/Endian.h"
#include "protocol/Results.h"
#include "ridedu/FixMath.h"
#include "ridedu/Memory.h"
#include "ridedu/Resources.h"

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
    const int64_t step = Step(s);
    const Fixed *map = reinterpret_cast<const Fixed *>(*s.map);
    CoordPair *pair = s.common.pairs;

    for (int32_t y = top; y < top + rows; ++y) {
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
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleTile(s.common);
}

void FreeTables(RippleState &s)
{
    if (s.common.pairs) DisposePtr(reinterpret_cast<Ptr>(s.common.pairs));
    s.common.pairs = nullptr;
}

bool AllocateTables(RippleState &s)
{
    FreeTables(s);
    int64_t pairs = int64_t(s.common.tileWidth) * s.common.tileHeight;
    if (s.common.inDialog) {
        const int64_t preview = int64_t(RectWidth(s.common.record->dstRect)) * RectHeight(s.common.record->dstRect);
        if (preview > pairs) pairs = preview;
    }
    s.common.pairs = reinterpret_cast<CoordPair *>(NewPtr(Size(pairs > 0 ? pairs * 8 : 8)));
    if (!s.common.pairs) return false;
    for (int32_t n = 0; n <= kRippleMapSide; ++n) s.rowStart[n] = int16_t(kRippleMapSide * n);
    return true;
}
