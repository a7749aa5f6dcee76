// Wind: horizontal streaks blown from the bright pixels of each row into
// their darker neighbours, softly (wind), as hard copies of at most 10
// pixels (blast) or by swapping pixels (stagger), to the left or to the
// right. Each row is its own: at as many random places as the row has
// pixels a streak is tried. The run takes one row per call; the dialog
// shows the streaks on a preview of the selection.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FilterState.h"
#include "WindSettings.h"
#include "WindState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"
#include "utils/Proxies.h"

namespace {

constexpr int32_t kBlastLength = 10;  // most copies a blast makes

WindSettings *Settings(FilterRecord *r) { return reinterpret_cast<WindSettings *>(*r->parameterHandle); }

bool EnsureSettings(WindState &s)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle && GetHandleSize(r->parameterHandle) >= Size(sizeof(WindSettings))) return true;
    if (r->parameterHandle) DisposeHandle(r->parameterHandle);
    r->parameterHandle = NewHandle(sizeof(WindSettings));
    if (!r->parameterHandle) {
        s.resultCode = resultNoMemory;
        return false;
    }
    WindSettingsDefaults(*Settings(r));
    return true;
}

// x rem d for any 32-bit x by a multiplication: d is fixed for a row's
// many draws, and a division per draw would cost more than the streak.
class Modulo {
public:
    explicit Modulo(uint32_t d) : d_(d), m_(~uint64_t(0) / d + 1) {}
    uint32_t operator()(uint32_t x) const
    {
        return uint32_t((static_cast<unsigned __int128>(m_ * x) * d_) >> 64);
    }

private:
    uint64_t d_, m_;
};

// One row of the output: `n` pixels of `kSize` bytes each (0: `size`
// bytes, known only at run time).
template <int kSize>
class Row {
public:
    Row(uint8_t *base, int32_t n, int32_t size, const Modulo &rem) : base_(base), n_(n), size_(kSize ? kSize : size), rem_(rem)
    {
    }
    // A pixel's brightness: the 16-bit sum of its bytes.
    uint16_t Bright(int32_t j) const
    {
        const uint8_t *p = At(j);
        uint16_t sum = 0;
        for (int32_t k = 0; k < Size(); ++k) sum = uint16_t(sum + p[k]);
        return sum;
    }
    bool Darker(int32_t a, int32_t b) const { return Bright(a) < Bright(b); }
    // Pixel `to` becomes the bytewise mean of itself and pixel `from`.
    void Mix(int32_t to, int32_t from)
    {
        uint8_t *t = At(to);
        const uint8_t *f = At(from);
        for (int32_t k = 0; k < Size(); ++k) t[k] = uint8_t((t[k] + f[k]) >> 1);
    }
    void Copy(int32_t to, int32_t from) { std::memcpy(At(to), At(from), size_t(Size())); }
    void Swap(int32_t a, int32_t b)
    {
        uint8_t *p = At(a), *q = At(b);
        for (int32_t k = 0; k < Size(); ++k) std::swap(p[k], q[k]);
    }
    int32_t Width() const { return n_; }
    // A draw's position: x rem the row's width.
    int32_t Rem(int32_t x) const { return int32_t(rem_(uint32_t(x))); }

private:
    int32_t Size() const { return kSize ? kSize : size_; }
    uint8_t *At(int32_t j) const { return base_ + int64_t(j) * Size(); }
    uint8_t *base_;
    int32_t n_, size_;
    const Modulo &rem_;
};

int32_t AbsRandom() { return std::abs(int32_t(Random())); }

// The soft leftward wind from pixel j: each pixel left of the wind that is
// darker than it takes the mean of itself and its right neighbour, and the
// wind's brightness fades with every pixel it passes. Pixel 0 never changes.
template <int N>
void Blegstern(Row<N> &row, int32_t j)
{
    uint16_t c = row.Bright(j + 1);
    while (j >= 1) {
        const uint16_t s = row.Bright(j);
        if (s >= c) return;
        row.Mix(j, j + 1);
        c = uint16_t((c + s) >> 1);
        --j;
    }
}

template <int N>
void LWind(Row<N> &row)
{
    const int32_t w = row.Width();
    const int32_t j = row.Rem(uint16_t(Random()));
    // The last pixel has no right neighbour inside the row to blow from.
    if (j == 0 || j >= w - 1) return;
    Blegstern(row, j);
}

template <int N>
void RWind(Row<N> &row)
{
    const int32_t w = row.Width();
    int32_t j = row.Rem(AbsRandom());
    while (j < w - 1 && row.Darker(j + 1, j)) {
        row.Mix(j + 1, j);
        ++j;
    }
}

template <int N>
void LBlast(Row<N> &row)
{
    int32_t j = row.Rem(AbsRandom());
    for (int32_t copies = 0; j > 0 && copies < kBlastLength && row.Darker(j - 1, j); ++copies, --j) row.Copy(j - 1, j);
}

template <int N>
void RBlast(Row<N> &row)
{
    const int32_t w = row.Width();
    int32_t j = row.Rem(AbsRandom());
    for (int32_t copies = 0; j < w - 1 && copies < kBlastLength && row.Darker(j + 1, j); ++copies, ++j)
        row.Copy(j + 1, j);
}

template <int N>
void LSmear(Row<N> &row)
{
    const int32_t w = row.Width();
    for (int32_t j = row.Rem(AbsRandom()); j < w - 1 && !row.Darker(j + 1, j); ++j) row.Swap(j, j + 1);
}

template <int N>
void RSmear(Row<N> &row)
{
    // (|Random()| rem w) - 1: -1 when the draw lands on pixel 0, which
    // leaves the row alone.
    for (int32_t j = row.Rem(AbsRandom()) - 1; j >= 0 && !row.Darker(j, j + 1); --j) row.Swap(j, j + 1);
}

// Every row of the output, `w` draws a row, for pixels of N bytes. The
// routine is a template argument so that it is inlined into the loop of
// draws (a call per draw cost a tenth of the run).
template <int N, void (*Routine)(Row<N> &)>
void Draws(FilterRecord *r, int32_t w, int32_t pixelBytes)
{
    const Modulo rem{uint32_t(w)};
    const int32_t rows = RectHeight(r->dstRect);
    for (int32_t y = 0; y < rows; ++y) {
        Row<N> row(static_cast<uint8_t *>(r->dstPixels) + int64_t(y) * r->dstRowStride, w, pixelBytes, rem);
        for (int32_t k = 0; k < w; ++k) Routine(row);
    }
}

template <int N>
void Streaks(FilterRecord *r, int16_t method, int16_t direction, int32_t w, int32_t pixelBytes)
{
    const bool left = direction != kWindRight;
    if (method == kWindMethodBlast)
        left ? Draws<N, LBlast<N>>(r, w, pixelBytes) : Draws<N, RBlast<N>>(r, w, pixelBytes);
    else if (method == kWindMethodStagger)
        left ? Draws<N, LSmear<N>>(r, w, pixelBytes) : Draws<N, RSmear<N>>(r, w, pixelBytes);
    else
        left ? Draws<N, LWind<N>>(r, w, pixelBytes) : Draws<N, RWind<N>>(r, w, pixelBytes);
}

// Every input row of dstRect into the output, the rectangle's width of
// pixels a row.
void restoreOutBuffer(const FilterRecord *r, int32_t width, int32_t pixelBytes)
{
    const int32_t rows = RectHeight(r->dstRect);
    const int64_t inStep = r->srcColumnStride, outStep = r->dstColumnStride;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *in = static_cast<const uint8_t *>(r->srcPixels) + int64_t(y) * r->srcRowStride;
        uint8_t *out = static_cast<uint8_t *>(r->dstPixels) + int64_t(y) * r->dstRowStride;
        if (inStep == outStep && inStep == pixelBytes) {
            std::memcpy(out, in, size_t(width) * size_t(pixelBytes));
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(out + x * outStep, in + x * inStep, size_t(std::min<int64_t>(pixelBytes, inStep)));
    }
}

Rect FirstRow(const Rect &t) { return Rect{t.top, t.left, int16_t(t.top + 1), t.right}; }

void DoAbout(WindState &) { ShowAbout(kWindAboutID); }

void DoParameters(WindState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    if (!WarnHostAdvanceStateAvailable(r->advanceProc)) {
        s.resultCode = resultHostLacking;
        return;
    }
    if (!CheckProxiesSupported(r->pixelDisplayProc)) {
        s.resultCode = resultCancelled;  // the host routine has told the user
        return;
    }
    if (r->samplingLevel <= 0) {
        s.resultCode = resultHostLacking;
        return;
    }
    CalcProxyRect(kWindDialogID, kWindPreview, &r->targetRect, &r->dstRect, &r->srcSampleRate);
    r->srcRect = r->dstRect;
}

void DoStart(WindState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    if (!s.inDialog) r->srcRect = r->dstRect = FirstRow(r->targetRect);
    if (r->hasMask) {
        r->maskSampleRate = r->srcSampleRate;
        r->maskArea = r->floating ? r->dstRect : r->srcRect;
    }
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = int16_t(r->planeCount - 1);
    if (!r->floating && r->srcLayerPlanes && r->srcAlphaPlanes)
        r->srcLastPlane = int16_t(r->srcLayerPlanes + r->srcMaskPlanes + r->srcAlphaPlanes - 1);
    if (!r->floating && r->dstLayerPlanes && r->dstAlphaPlanes)
        r->dstLastPlane = int16_t(r->dstLayerPlanes + r->dstMaskPlanes + r->dstAlphaPlanes - 1);
    r->srcPadding = r->dstPadding = r->maskPadding = -2;
    const WindValues v = WindSettingsValues(*Settings(r));
    s.method = v.method;
    s.direction = v.direction;
    doSetup(s, RectWidth(s.inDialog ? r->dstRect : r->srcRect));
}

void DoContinue(WindState &s)
{
    FilterRecord *r = s.record;
    if (s.inDialog) {
        ReallyDoParameters(s);
        return;
    }
    if (r->abortProc && r->abortProc()) {
        s.resultCode = resultCancelled;
        return;
    }
    const Rect &t = r->targetRect;
    if (r->progressProc) r->progressProc(int32_t(r->srcRect.top) - t.top, RectHeight(t));
    doFilterRect(s);
    const int32_t top = int32_t(r->srcRect.top) + 1;
    r->srcRect = top >= t.bottom ? Rect{0, 0, 0, 0} : Rect{int16_t(top), t.left, int16_t(top + 1), t.right};
    r->dstRect = r->srcRect;
    if (r->hasMask) r->maskArea = r->srcRect;
}

void DoFinish(WindState &s) { s.inDialog = 0; }

}  // namespace

void doSetup(WindState &s, int32_t width) { s.width = int16_t(width); }

void doFilterRect(WindState &s)
{
    FilterRecord *r = s.record;
    if (!r->srcPixels || !r->dstPixels || RectIsEmpty(r->dstRect)) return;
    const int32_t planes = r->dstLastPlane - r->dstFirstPlane + 1;
    const int32_t pixelBytes = r->dstColumnStride > 0 ? r->dstColumnStride : planes;
    // The area's width, never more than the rectangle delivered.
    const int32_t w = std::min<int32_t>(s.width, RectWidth(r->dstRect));
    if (w <= 0 || pixelBytes <= 0) return;
    restoreOutBuffer(r, w, pixelBytes);
    switch (pixelBytes) {
    case 1: Streaks<1>(r, s.method, s.direction, w, pixelBytes); break;
    case 3: Streaks<3>(r, s.method, s.direction, w, pixelBytes); break;
    case 4: Streaks<4>(r, s.method, s.direction, w, pixelBytes); break;
    default: Streaks<0>(r, s.method, s.direction, w, pixelBytes); break;
    }
}

PLUGIN_ENTRY(main, WindEntry, FilterRecord)
{
    void *block = nullptr;
    if (!filters::FetchState(data, sizeof(WindState), &block)) {
        *result = resultNoMemory;
        return;
    }
    WindState &s = *static_cast<WindState *>(block);
    s.resultCode = 0;
    s.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(s); break;
    case filterSelectorParameters:
        s.inDialog = 1;
        DoParameters(s);
        if (s.resultCode) s.inDialog = 0;  // no preview phase follows
        break;
    case filterSelectorPrepare: break;
    case filterSelectorStart: DoStart(s); break;
    case filterSelectorContinue: DoContinue(s); break;
    case filterSelectorFinish: DoFinish(s); break;
    default: s.resultCode = resultBadSelector; break;
    }
    *result = s.resultCode;
}
