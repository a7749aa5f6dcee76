// Wave's arithmetic: the random generators summed into per-column and
// per-row displacements, and the CoordPairs of a tile.
#include <cmath>
#include <cstdlib>

#include "WaveState.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"

using distort::FixMulInline;

namespace {

constexpr Fixed kPi = 205884;

// A Fixed product of 64-bit operands, rounded as FixMul rounds.
inline int64_t FixMul64(int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; }

inline Fixed Saturate(int64_t v) { return distort::Saturate(v); }

// The sampling step of the current pass: 1 at full size; in the preview the
// host's step, never below 1 (a rate under 1.0 would divide by zero).
int32_t Rate(const WaveState &s)
{
    if (!s.common.inDialog) return 1;
    const int32_t step = s.common.record->srcSampleRate >> 16;
    return step < 1 ? 1 : step;
}

// x mod P for x >= 0, P >= 1.
inline int32_t Mod(int32_t x, int32_t p) { return x % p; }

// The period of a triangle or square generator in whole pixels, at least 1.
int32_t Period(uint32_t r2, Fixed lambdaSpan, Fixed lambdaMin)
{
    int32_t p = (FixMul(Fixed(r2 & 65535), lambdaSpan) + lambdaMin) >> 16;
    if (p == 0) p = 1;
    return p < 0 ? -p : p;
}

// One generator's contribution along one axis of n + 1 entries.
struct Generator {
    int32_t type;
    Fixed k, phase, amplitude;  // sine
    int32_t period, half;       // triangle and square
};

void AddGenerator(const Generator &g, Fixed scale, int64_t *shift, int32_t n)
{
    switch (g.type) {
    case kWaveSine:
        for (int32_t x = 0; x <= n; ++x) {
            // Angles wrap as 32-bit sums do; only the cosine of them matters.
            const Fixed angle = Fixed(uint32_t(FixMul(x * 65536, g.k)) + uint32_t(g.phase));
            shift[x] += FixMul(FixMul(Frac2Fix(FracCos(angle)), g.amplitude), scale);
        }
        break;
    case kWaveTriangle: {
        for (int32_t x = 0; x <= n; ++x) {
            const int32_t t = std::abs(Mod(x, g.period) - g.half);
            shift[x] += FixMul(FixMul(g.amplitude, FixDiv((g.half - t) - (g.half >> 1), g.half)), scale);
        }
        break;
    }
    default:
        for (int32_t x = 0; x <= n; ++x) {
            const Fixed a = Mod(x, g.period) - (g.period >> 1) < 0 ? g.amplitude : -g.amplitude;
            shift[x] += FixMul(a, scale);
        }
        break;
    }
}

}  // namespace

uint32_t WaveRandom(uint32_t previous) { return uint32_t(FracCos(Fixed(previous))); }

void DoSetup(WaveState &s)
{
    s.common.resultCode = 0;
    s.shiftsFitWidth = s.shiftsFitHeight = -1;
    const int32_t w = s.common.width, h = s.common.height;
    if (!s.columnShift || !s.rowShift || w < 0 || h < 0 || w >= s.shiftColumns || h >= s.shiftRows) return;
    const WaveValues &v = s.v;
    const int32_t rate = Rate(s);
    const Fixed hScale = v.horizontalScale * 512 / rate;
    const Fixed vScale = v.verticalScale * 512 / rate;
    const Fixed lambdaMin = v.minWavelength * 65536 / rate;
    const Fixed lambdaSpan = ((v.maxWavelength - v.minWavelength) / rate) * 65536;
    const Fixed aMin = v.minAmplitude * 65536;
    const Fixed aSpan = (v.maxAmplitude - v.minAmplitude) * 65536;

    for (int32_t x = 0; x <= w; ++x) s.columnShift[x] = 0;
    for (int32_t y = 0; y <= h; ++y) s.rowShift[y] = 0;

    FilterRecord *r = s.common.record;
    uint32_t state = v.seed;
    for (int32_t g = 1; g <= v.generators; ++g) {
        if (!s.common.inDialog && r->abortProc && r->abortProc()) {
            s.common.resultCode = resultCancelled;
            return;
        }
        const uint32_t r1 = WaveRandom(state), r2 = WaveRandom(r1), r3 = WaveRandom(r2), r4 = WaveRandom(r3);
        Generator gen{};
        gen.type = v.waveType;
        if (v.waveType == kWaveSine) {
            const Fixed lambda = FixMul(Fixed(r2 & 65535), lambdaSpan) + lambdaMin;
            gen.k = FixDiv(kPi, lambda);
            // The amplitude's factor is the wavelength's draw less a quarter
            // of the next one: between -0.25 and 1.
            gen.amplitude = FixMul(Fixed(r2 & 65535) - Fixed((r3 & 65535) >> 2), aSpan) + aMin;
            gen.phase = Fixed(r1 & 65535) * 4;
            AddGenerator(gen, vScale, s.columnShift, w);
            gen.phase = Fixed(r4 & 65535) * 4;
            AddGenerator(gen, hScale, s.rowShift, h);
        } else {
            gen.period = Period(r2, lambdaSpan, lambdaMin);
            if (v.waveType == kWaveTriangle) {
                gen.half = gen.period >> 1;
                if (gen.half == 0) gen.half = 1;
                gen.amplitude = FixMul(Fixed(r2 & 65535) - Fixed((r3 & 65535) >> 2), aSpan) + aMin;
            } else {
                gen.amplitude = FixMul(Fixed(r3 & 65535), aSpan) + aMin;
            }
            AddGenerator(gen, vScale, s.columnShift, w);
            AddGenerator(gen, hScale, s.rowShift, h);
        }
        state = r4;
    }
    // For wrapping around: (shift mod H) + H, in (0, 2H), where mod keeps
    // the dividend's sign.
    const int64_t H = int64_t(h) * 65536, W = int64_t(w) * 65536;
    if (H > 0 && W > 0) {
        for (int32_t x = 0; x <= w; ++x) s.columnWrap[x] = s.columnShift[x] % H + H;
        for (int32_t y = 0; y <= h; ++y) s.rowWrap[y] = s.rowShift[y] % W + W;
    }
    // The 32-bit copy of the column shifts, when every position made from
    // them and the row shifts fits without saturating.
    const int64_t limit = int64_t(1) << 31;
    bool fit = true;
    for (int32_t x = 0; x <= w && fit; ++x) fit = std::abs(s.columnShift[x]) + H < limit;
    for (int32_t y = 0; y <= h && fit; ++y) fit = std::abs(s.rowShift[y]) + W < limit;
    if (fit && s.columnShift32) {
        for (int32_t x = 0; x <= w; ++x) s.columnShift32[x] = int32_t(s.columnShift[x]);
        s.shiftsFitWidth = w;
        s.shiftsFitHeight = h;
    }
}

namespace {

// One row of CoordPairs: column x moves vertically by its shift, the row
// horizontally by its own, wrapped around the area or left to the edge
// padding, and weighted by the mask when there is one.
void MapRow(const WaveState &s, const FilterRecord *r, int32_t y, int32_t left, int32_t cols, CoordPair *pair,
            bool weighted)
{
    const int32_t w = s.common.width, h = s.common.height;
    const bool wrap = s.v.edgeMode == 0;
    const int64_t H = int64_t(h) * 65536, W = int64_t(w) * 65536;
    const int64_t *columnShift = s.columnShift;
    const int64_t y16 = int64_t(y) * 65536;
    const int64_t rs = s.rowShift[y];
    if (!weighted && !wrap) {
        for (int32_t x = left; x < left + cols; ++x, ++pair) {
            pair->v = Saturate(columnShift[x] + y16);
            pair->h = Saturate(rs + int64_t(x) * 65536);
        }
    } else if (!weighted) {
        // ((shift mod H) + y + H) mod H: the sum lies in (0, 3H), so two
        // subtractions reduce it.
        const int64_t rowBase = s.rowWrap[y];
        for (int32_t x = left; x < left + cols; ++x, ++pair) {
            int64_t pv = s.columnWrap[x] + y16;
            while (pv >= H) pv -= H;
            int64_t ph = rowBase + int64_t(x) * 65536;
            while (ph >= W) ph -= W;
            pair->v = Fixed(pv);
            pair->h = Fixed(ph);
        }
    } else {
        for (int32_t x = left; x < left + cols; ++x, ++pair) {
            const int64_t m = int64_t(distort::MaskByte(r, y, x)) << 8;
            const int64_t dv = FixMul64(m, columnShift[x]), dh = FixMul64(m, rs);
            if (!wrap) {
                pair->v = Saturate(dv + y16);
                pair->h = Saturate(dh + int64_t(x) * 65536);
                continue;
            }
            // On the first row and column a displacement with a fractional
            // part is taken as it is, not wrapped.
            if (y == 0 && (dv & 0xFFFF) != 0)
                pair->v = Saturate(dv);
            else
                pair->v = Fixed(((dv % H) + y16 + H) % H);
            if (x == 0 && (dh & 0xFFFF) != 0)
                pair->h = Saturate(dh);
            else
                pair->h = Fixed(((dh % W) + int64_t(x) * 65536 + W) % W);
        }
    }
}

// The edge-repeating row without a mask where WaveShiftsFit holds: no sum
// saturates, so the shifts narrowed to 32 bits give the same pairs, and the
// loop is a plain one the compiler widens.
void MapRowNarrow(const WaveState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pair)
{
    const int32_t *columnShift = s.columnShift32;
    const Fixed y16 = y * 65536;
    const Fixed rs = Fixed(s.rowShift[y]);
    for (int32_t i = 0; i < cols; ++i) {
        pair[i].v = columnShift[left + i] + y16;
        pair[i].h = rs + (left + i) * 65536;
    }
}

bool UseNarrow(const WaveState &s, bool weighted, bool allowFast)
{
    return allowFast && !weighted && s.v.edgeMode != 0 && WaveShiftsFit(s);
}

}  // namespace

bool WaveShiftsFit(const WaveState &s)
{
    return s.columnShift32 && s.shiftsFitWidth == s.common.width && s.shiftsFitHeight == s.common.height &&
           s.common.width > 0 && s.common.height > 0;
}

void WaveMapRow(const WaveState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowFast)
{
    const FilterRecord *r = s.common.record;
    const bool weighted = distort::MaskWeighting(r);
    if (UseNarrow(s, weighted, allowFast))
        MapRowNarrow(s, y, left, cols, pairs);
    else
        MapRow(s, r, y, left, cols, pairs, weighted);
}

void doFilterRect(WaveState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.columnShift || !s.rowShift || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const int32_t w = s.common.width, h = s.common.height;
    // Only columns and rows of the current area have displacements.
    if (top < 0 || left < 0 || top + rows > h || left + cols > w || w <= 0 || h <= 0) return;
    const bool weighted = distort::MaskWeighting(r);
    const bool narrow = UseNarrow(s, weighted, true);
    // The tile's rows are mapped first and sampled in one call, which the
    // host's sampler may spread over its threads; the result is the same as
    // sampling row by row. A stop leaves the tile unsampled (the run's
    // output is not kept then).
    for (int32_t i = 0; i < rows; ++i) {
        CoordPair *pairs = s.common.pairs + int64_t(i) * cols;
        if (narrow)
            MapRowNarrow(s, top + i, left, cols, pairs);
        else
            MapRow(s, r, top + i, left, cols, pairs, weighted);
        if (!s.common.inDialog && !distort::RowDone(s.common, cols)) return;
    }
    distort::SampleRows(s.common, s.common.pairs, 0, rows);
}

void FreeTables(WaveState &s)
{
    if (s.columnShift) DisposePtr(reinterpret_cast<Ptr>(s.columnShift));
    if (s.rowShift) DisposePtr(reinterpret_cast<Ptr>(s.rowShift));
    s.columnShift = s.rowShift = s.columnWrap = s.rowWrap = nullptr;
    s.columnShift32 = nullptr;
    distort::FreePairs(s.common);
    s.shiftColumns = s.shiftRows = 0;
}

bool AllocateTables(WaveState &s)
{
    FreeTables(s);
    const FilterRecord *r = s.common.record;
    int32_t w = RectWidth(r->targetRect), h = RectHeight(r->targetRect);
    if (s.common.inDialog) {
        // The preview is never larger than the target, but make room anyway.
        const int32_t pw = RectWidth(r->dstRect), ph = RectHeight(r->dstRect);
        if (pw > w) w = pw;
        if (ph > h) h = ph;
    }
    if (w < 0 || h < 0) return false;
    // Each block holds the shifts, then their wrapped forms.
    s.columnShift = reinterpret_cast<int64_t *>(NewPtr(Size(w + 1) * 20));
    s.rowShift = reinterpret_cast<int64_t *>(NewPtr(Size(h + 1) * 16));
    distort::AllocatePairs(s.common);
    if (!s.columnShift || !s.rowShift || !s.common.pairs) {
        FreeTables(s);
        return false;
    }
    s.shiftColumns = w + 1;
    s.shiftRows = h + 1;
    s.columnWrap = s.columnShift + s.shiftColumns;
    s.columnShift32 = reinterpret_cast<int32_t *>(s.columnWrap + s.shiftColumns);
    s.rowWrap = s.rowShift + s.shiftRows;
    return true;
}

int32_t QuadraticThumb(int32_t v) { return int32_t(std::sqrt(double(v) / 999.0) * 208.0) - 1; }

int32_t QuadraticValue(int32_t mouseFromLeft)
{
    const double f = double(mouseFromLeft - 4) / 208.0;
    double v = std::trunc(f * f * 999.0);
    if (mouseFromLeft - 4 <= 0) v = 1;  // left of the track: the smallest value
    return int32_t(v < 1 ? 1 : v > 999 ? 999 : v);
}

int32_t LinearThumb(int32_t v) { return int32_t(double(v) / 100.0 * 46.0) + 5; }

int32_t LinearValue(int32_t mouseFromLeft)
{
    // The inverse of LinearThumb, for a mouse at the thumb's drawn tip.
    const int32_t d = mouseFromLeft - 10;
    int32_t v = int32_t(std::lround(double(d) * 100.0 / 46.0));
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

bool MovesMinimumThumb(int32_t mouseFromLeft, int32_t minValue, int32_t maxValue)
{
    const int32_t p = mouseFromLeft - 5;
    const int32_t lo = QuadraticThumb(minValue), hi = QuadraticThumb(maxValue);
    return p < lo || std::abs(p - lo) < std::abs(p - hi);
}
