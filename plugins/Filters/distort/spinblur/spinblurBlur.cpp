// spinblur's work: the tables of a run and the blur of one band.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "spinblurSampling.h"
#include "spinblurSettings.h"
#include "spinblurState.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/os/OSUtils.h"

using spinblur::Average;

int32_t MyRandom(int32_t x)
{
    x = 16807 * (x % 127773) - 2836 * (x / 127773);
    if (x < 0) x += 2147483647;
    return x;
}

int32_t MakeJitter(int16_t jitter[kJitterEntries])
{
    int32_t x = kRandomSeed;
    for (int32_t i = 0; i < kJitterDraws; ++i) {
        x = MyRandom(x);
        const int32_t k = i - (kJitterDraws - kJitterEntries);
        if (k >= 0) {
            const int16_t low = int16_t(uint16_t(x & 0xFFFF));
            jitter[k] = int16_t(std::abs(low >> 11));
        }
    }
    return x;
}

void BuildMaps(uint8_t *weightLow, uint8_t *weightHigh)
{
    for (int32_t i = 0; i < kWeightRows; ++i)
        for (int32_t v = 0; v < 256; ++v) {
            const int32_t low = ((32 - i) * v + 16) >> 5;
            weightLow[i * 256 + v] = uint8_t(low);
            weightHigh[i * 256 + v] = uint8_t(v - low);
        }
}

int32_t MaxSamplesFor(int16_t quality)
{
    switch (quality) {
    case kQualityDraft: return 4;
    case kQualityGood: return 16;
    case kQualityBest: return 255;
    default: return 0;
    }
}

void FreeBlur(SpinBlurState &s)
{
    if (s.spinTable) DisposePtr(reinterpret_cast<Ptr>(s.spinTable));
    if (s.sampleCount) DisposePtr(reinterpret_cast<Ptr>(s.sampleCount));
    if (s.sampleStep) DisposePtr(reinterpret_cast<Ptr>(s.sampleStep));
    if (s.weightLow) DisposePtr(reinterpret_cast<Ptr>(s.weightLow));
    s.spinTable = s.zoomTable = nullptr;
    s.sampleCount = s.sampleStep = nullptr;
    s.weightLow = s.weightHigh = nullptr;
}

namespace {

// The clamp of sample positions on a side of `n` pixels: the left or top
// of the last full 2 x 2 cell, or 0 when the side is a single pixel.
Fixed Limit(int32_t n) { return n > 2 ? Fixed((int64_t(n) - 2) * 65536) : 0; }

void MakeMethodTables(SpinBlurState &s)
{
    if (s.method == kSpinMethod) {
        // amount degrees over the 1024 steps (58670.878 = 1024 x 57.2958).
        const float step = float(s.amount / -58670.8782213963);
        for (int32_t j = 0; j < kTableEntries; ++j) {
            const double angle = double(j - 512) * double(step);
            s.spinTable[2 * j] = float(std::sin(angle));
            s.spinTable[2 * j + 1] = float(std::cos(angle));
        }
    } else {
        // Scales from 1 - amount/400 to 1 + amount/400.
        const float step = float(s.amount / 204800.0);
        for (int32_t j = 0; j < kTableEntries; ++j) s.zoomTable[j] = float(double(j - 512) * double(step) + 1.0);
    }
}

void MakeSampleCounts(SpinBlurState &s)
{
    const Fixed spread = Fixed(std::trunc(double(s.zoomTable[0] - s.zoomTable[kTableEntries - 1]) * 65536.0));
    const int32_t shift = s.quality == kQualityBest ? 2 : 3;
    for (int32_t j = 0; j < s.maxRadius; ++j) {
        int64_t n = s.method == kSpinMethod ? (int64_t(j) * s.amount) >> 8 : std::abs(int64_t(FixMul(j, spread))) >> shift;
        if (n < 4) n = 4;
        if (n > s.maxSamples) n = s.maxSamples;
        if (n < 1) n = 1;
        s.sampleCount[j] = int16_t(n);
        s.sampleStep[j] = int16_t(1024 / n);
    }
}

}  // namespace

bool SetUpBlur(SpinBlurState &s, const FilterRecord *r)
{
    FreeBlur(s);
    s.planes = r->planeCount;
    s.maxSamples = MaxSamplesFor(s.quality);
    s.height = int32_t(r->targetRect.bottom) - r->targetRect.top;
    s.width = int32_t(r->targetRect.right) - r->targetRect.left;
    s.maxV = Limit(s.height);
    s.maxH = Limit(s.width);
    s.neighbourH = s.width > 1 ? s.planes : 0;
    s.centreH = FixMul(FixDiv(s.boxH, kBoxSize), s.maxH);
    s.centreV = FixMul(FixDiv(s.boxV, kBoxSize), s.maxV);
    s.centreH4 = s.centreH >> 14;
    s.centreV4 = s.centreV >> 14;
    s.maxRadius = distort::InlineHypot(4 * s.height, 4 * s.width);
    if (s.maxRadius < 2) s.maxRadius = 2;

    Ptr floats = NewPtr(kFloatBlockBytes);
    Ptr counts = floats ? NewPtr(Size(s.maxRadius) * 2) : nullptr;
    Ptr steps = counts ? NewPtr(Size(s.maxRadius) * 2) : nullptr;
    Ptr weights = steps ? NewPtr(kWeightBlockBytes) : nullptr;
    if (!weights) {
        for (Ptr p : {floats, counts, steps})
            if (p) DisposePtr(p);
        return false;
    }
    s.spinTable = reinterpret_cast<float *>(floats);
    s.zoomTable = s.spinTable + 2 * kTableEntries;
    s.sampleCount = reinterpret_cast<int16_t *>(counts);
    s.sampleStep = reinterpret_cast<int16_t *>(steps);
    s.weightLow = reinterpret_cast<uint8_t *>(weights);
    s.weightHigh = s.weightLow + kWeightRows * 256;

    BuildMaps(s.weightLow, s.weightHigh);
    s.randomState = MakeJitter(s.jitter);
    // Spin needs the zoom table only for the sample counts' spread, which
    // spin does not use; zoom's table is filled either way.
    for (int32_t j = 0; j < kTableEntries; ++j) s.zoomTable[j] = 1.0f;
    MakeMethodTables(s);
    MakeSampleCounts(s);
    return true;
}

namespace {

// The per-pixel draws of the tiled walk, made in the scalar walk's order
// beforehand: bit 15 a pixel spin skips, bits 10 to 14 the jitter entry,
// bits 0 to 9 the phase.
constexpr uint16_t kSkipped = 0x8000;
constexpr int32_t kTileColumns = 64;

// Columns x0..x1-1 of one row of the band: y is the row in the target, out
// the output bytes of column x0, mask the row's mask bytes when spin skips
// unselected pixels. Without `draws` each pixel takes its jitter entry and
// phase from the state as it comes (the walk's order is the row's);
// with them, from draws[x].
template <int kPlanes, bool kSpin>
void BlurRow(SpinBlurState &s, const uint8_t *src, int32_t rowStride, int32_t neighbourV, int32_t y, int32_t x0,
             int32_t x1, uint8_t *out, const uint8_t *mask, const uint16_t *draws, uint32_t *sums,
             const VectorSource *vector)
{
    const int32_t planes = kPlanes > 0 ? kPlanes : s.planes;
    const int32_t dy4 = s.centreV4 - 4 * y;
    const float dyF = float(int64_t(s.centreV) - int64_t(y) * 65536);
    const int32_t lastRadius = s.maxRadius - 2;
    for (int32_t x = x0; x < x1; ++x, out += planes) {
        int32_t jitter, phase;
        if (draws) {
            if (draws[x] & kSkipped) continue;
            jitter = (draws[x] >> 10) & 31;
            phase = draws[x] & 1023;
        } else {
            if (kSpin && mask && mask[x] == 0) continue;
            jitter = int32_t(s.pixelCounter & 31);
            ++s.pixelCounter;
            s.randomState = MyRandom(s.randomState);
            phase = s.randomState & 1023;
        }
        int32_t radius = distort::InlineHypot(s.centreH4 - 4 * x, dy4) + s.jitter[jitter];
        if (radius > lastRadius) radius = lastRadius;
        const int32_t n = s.sampleCount[radius];
        const int32_t step = s.sampleStep[radius];

        const float dxF = float(int64_t(s.centreH) - int64_t(x) * 65536);
        if (vector && SumSamplesAVX2(s, *vector, dxF, dyF, phase, step, n, sums)) {
            for (int32_t p = 0; p < planes; ++p) out[p] = Average(sums[p], n);
            continue;
        }
        for (int32_t p = 0; p < planes; ++p) sums[p] = 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t idx = phase;
            phase = (phase + step) & 1023;
            Fixed sx, sy;
            if (kSpin) {
                const float sine = s.spinTable[2 * idx], cosine = s.spinTable[2 * idx + 1];
                sx = spinblur::SamplePosition(s.centreH, dxF * cosine - dyF * sine, s.maxH);
                sy = spinblur::SamplePosition(s.centreV, dxF * sine + dyF * cosine, s.maxV);
            } else {
                const float z = s.zoomTable[idx];
                sx = spinblur::SamplePosition(s.centreH, dxF * z, s.maxH);
                sy = spinblur::SamplePosition(s.centreV, dyF * z, s.maxV);
            }
            if (kPlanes == 1)
                spinblur::Interp1(s, src, rowStride, neighbourV, sx, sy, sums);
            else if (kPlanes == 3)
                spinblur::Interp3(s, src, rowStride, neighbourV, sx, sy, sums);
            else if (kPlanes == 4)
                spinblur::Interp4(s, src, rowStride, neighbourV, sx, sy, sums);
            else
                spinblur::Interp(s, src, rowStride, neighbourV, sx, sy, sums);
        }
        for (int32_t p = 0; p < planes; ++p) out[p] = Average(sums[p], n);
    }
}

typedef void (*RowProc)(SpinBlurState &, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t *,
                        const uint8_t *, const uint16_t *, uint32_t *, const VectorSource *);

template <bool kSpin>
RowProc RowFor(int32_t planes)
{
    switch (planes) {
    case 1: return BlurRow<1, kSpin>;
    case 3: return BlurRow<3, kSpin>;
    case 4: return BlurRow<4, kSpin>;
    default: return BlurRow<0, kSpin>;
    }
}

// Abort and progress before a row; `done` rows of the target are counted
// as done. False when the user asked to stop.
bool BeforeRow(SpinBlurState &s, int32_t done, uint32_t &deadline)
{
    FilterRecord *r = s.common.record;
    if (r->abortProc && r->abortProc()) {
        s.common.resultCode = resultCancelled;
        return false;
    }
    const uint32_t now = TickCount();
    if (now >= deadline) {
        if (r->progressProc) r->progressProc(done, s.height);
        deadline = now + 60;
    }
    return true;
}

}  // namespace

void DoSpinBlur(SpinBlurState &s)
{
    FilterRecord *r = s.common.record;
    if (!s.spinTable || !s.sampleCount || s.planes < 1) return;
    const bool spin = s.method == kSpinMethod;
    const RowProc row = spin ? RowFor<true>(s.planes) : RowFor<false>(s.planes);
    const auto *src = static_cast<const uint8_t *>(r->srcPixels);
    const int32_t rowStride = r->srcRowStride;
    const int32_t neighbourV = s.height > 1 ? rowStride : 0;
    auto *out = static_cast<uint8_t *>(r->dstPixels);
    const auto *mask = spin && r->hasMask && r->maskPixels ? static_cast<const uint8_t *>(r->maskPixels) : nullptr;
    std::vector<uint32_t> sums(size_t(std::max<int32_t>(s.planes, 4)));
    // The AVX2 form for up to four planes, where every offset into the
    // source fits 31 bits.
    VectorSource vector{src, rowStride, neighbourV, 0};
    const int64_t span = int64_t(s.height - 1) * rowStride + int64_t(s.width) * s.planes;
    const bool useVector = SpinBlurVectorAvailable() && s.planes <= 4 && rowStride > 0 && span >= 4 &&
                           span < (int64_t(1) << 31) - 64;
    vector.lastSafe = int32_t(span - 4);

    const int32_t first = int32_t(r->dstRect.top) - r->targetRect.top;
    const int32_t rows = int32_t(r->dstRect.bottom) - r->dstRect.top;
    uint32_t deadline = 0;
    if (!useVector || s.width <= kTileColumns) {
        for (int32_t i = 0; i < rows; ++i) {
            if (!BeforeRow(s, first + i, deadline)) return;
            row(s, src, rowStride, neighbourV, first + i, 0, s.width, out, mask, nullptr, sums.data(),
                useVector ? &vector : nullptr);
            out += r->dstRowStride;
            if (mask) mask += r->maskRowStride;
        }
        return;
    }

    // Wide bands go in columns of 64 pixels, so that the rows an arc or a
    // line crosses stay in the cache from one output row to the next. The
    // draws are made first, in the order of the rows, so that every pixel
    // gets what the row walk would give it.
    std::vector<uint16_t> draws(size_t(rows) * size_t(s.width));
    for (int32_t i = 0; i < rows; ++i) {
        uint16_t *d = draws.data() + size_t(i) * size_t(s.width);
        for (int32_t x = 0; x < s.width; ++x) {
            if (mask && mask[x] == 0) {
                d[x] = kSkipped;
                continue;
            }
            const uint32_t jitter = s.pixelCounter & 31;
            ++s.pixelCounter;
            s.randomState = MyRandom(s.randomState);
            d[x] = uint16_t(jitter << 10 | uint32_t(s.randomState & 1023));
        }
        if (mask) mask += r->maskRowStride;
    }
    const int32_t tiles = (s.width + kTileColumns - 1) / kTileColumns;
    for (int32_t t = 0; t < tiles; ++t) {
        const int32_t x0 = t * kTileColumns, x1 = std::min(s.width, x0 + kTileColumns);
        uint8_t *o = out + size_t(x0) * size_t(s.planes);
        for (int32_t i = 0; i < rows; ++i) {
            if (!BeforeRow(s, first + int32_t((int64_t(t) * rows + i) / tiles), deadline)) return;
            row(s, src, rowStride, neighbourV, first + i, x0, x1, o, nullptr,
                draws.data() + size_t(i) * size_t(s.width), sums.data(), &vector);
            o += r->dstRowStride;
        }
    }
}
