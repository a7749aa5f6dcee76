// Wind: horizontal streaks blown from the bright pixels of each row into
// their darker neighbours, softly (wind), as hard copies of at most 10
// pixels (blast) or by swapping pixels (stagger), to the left or to the
// right. Each row is its own: at as many random places as the row has
// pixels a streak is tried. The run takes a band of rows per call, split
// over threads; the dialog shows the streaks on a preview of the selection.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "FilterState.h"
#include "WindSettings.h"
#include "WindState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/os/RandomSteps.h"
#include "utils/CpuFeatures.h"
#include "utils/Parallel.h"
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

// The draw a routine starts from, as it takes the 16-bit value of Random:
// unsigned (the soft wind to the left) or its absolute value (the rest).
int32_t Unsigned(int16_t draw) { return uint16_t(draw); }
int32_t Absolute(int16_t draw) { return std::abs(int32_t(draw)); }

// The soft leftward wind from pixel j: each pixel left of the wind that is
// darker than it takes the mean of itself and its right neighbour, and the
// wind's brightness fades with every pixel it passes. Pixel 0 never changes.
// `c` is the wind's brightness as it reaches pixel j (at first that of
// pixel j + 1).
template <int N>
void Blegstern(Row<N> &row, int32_t j, uint16_t c)
{
    while (j >= 1) {
        const uint16_t s = row.Bright(j);
        if (s >= c) return;
        row.Mix(j, j + 1);
        c = uint16_t((c + s) >> 1);
        --j;
    }
}

template <int N>
void LWind(Row<N> &row, int16_t draw)
{
    const int32_t w = row.Width();
    const int32_t j = row.Rem(Unsigned(draw));
    // The last pixel has no right neighbour inside the row to blow from.
    if (j == 0 || j >= w - 1) return;
    Blegstern(row, j, row.Bright(j + 1));
}

template <int N>
void RWind(Row<N> &row, int16_t draw)
{
    const int32_t w = row.Width();
    int32_t j = row.Rem(Absolute(draw));
    while (j < w - 1 && row.Darker(j + 1, j)) {
        row.Mix(j + 1, j);
        ++j;
    }
}

template <int N>
void LBlast(Row<N> &row, int16_t draw)
{
    int32_t j = row.Rem(Absolute(draw));
    for (int32_t copies = 0; j > 0 && copies < kBlastLength && row.Darker(j - 1, j); ++copies, --j) row.Copy(j - 1, j);
}

template <int N>
void RBlast(Row<N> &row, int16_t draw)
{
    const int32_t w = row.Width();
    int32_t j = row.Rem(Absolute(draw));
    for (int32_t copies = 0; j < w - 1 && copies < kBlastLength && row.Darker(j + 1, j); ++copies, ++j)
        row.Copy(j + 1, j);
}

template <int N>
void LSmear(Row<N> &row, int16_t draw)
{
    const int32_t w = row.Width();
    for (int32_t j = row.Rem(Absolute(draw)); j < w - 1 && !row.Darker(j + 1, j); ++j) row.Swap(j, j + 1);
}

template <int N>
void RSmear(Row<N> &row, int16_t draw)
{
    // (|Random()| rem w) - 1: -1 when the draw lands on pixel 0, which
    // leaves the row alone.
    for (int32_t j = row.Rem(Absolute(draw)) - 1; j >= 0 && !row.Darker(j, j + 1); --j) row.Swap(j, j + 1);
}

// Where the streaks are drawn: the output rows, w pixels of `pixelBytes`
// bytes a row.
struct Area {
    uint8_t *pixels;
    int64_t rowStride;
    int32_t rows, w, pixelBytes;
};

// Rows [first, last) of the area, w draws a row, the first from the
// generator's state `state` (the draws of the rows above already taken).
// The routine is a template argument so that it is inlined into the loop
// of draws (a call per draw cost a tenth of the run), and the generator is
// stepped here rather than through Random for the same reason.
template <int N, void (*Routine)(Row<N> &, int16_t)>
void Draws(const Area &a, int32_t first, int32_t last, uint32_t state)
{
    const Modulo rem{uint32_t(a.w)};
    for (int32_t y = first; y < last; ++y) {
        Row<N> row(a.pixels + int64_t(y) * a.rowStride, a.w, a.pixelBytes, rem);
        for (int32_t k = 0; k < a.w; ++k) {
            state = ridedu::random::Next(state);
            Routine(row, ridedu::random::Value(state));
        }
    }
}

#if defined(__x86_64__)
// The soft wind to the left over RGB rows, eight pixels a step with AVX2.
// The wind's walk from pixel j has a closed form: with s_k the brightness
// of pixel j - k and c that of pixel j + 1, the wind's brightness at pixel
// j - i is (c + sum_{k<i} s_k 2^k) >> i (nested halvings that drop their
// remainders are one halving by the product), so step i is taken while
// (s_i + 1) 2^i <= c + sum_{k<i} s_k 2^k; and pixel j - i becomes, byte by
// byte, (P_{j+1} + sum_{k<=i} P_{j-k} 2^k) >> (i + 1). Both are prefix sums
// over eight lanes, lane k for pixel j - k, and the walk's length is the
// first lane whose step fails: no branch depends on the pixels.

// Inclusive prefix sums over the eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i PrefixSums(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 0, 0, 0, 3, 3, 3, 3));
    return _mm256_add_epi32(x, _mm256_blend_epi32(_mm256_setzero_si256(), low, 0xF0));
}

// Up to eight steps of the wind from pixel j of an RGB row, 8 <= j <= w - 4
// (the steps stay right of pixel 0, and the 28 bytes read and written from
// pixel j - 7 on end inside the row); `c` is the wind's brightness at pixel
// j. Returns the steps taken; after eight, `c` is the brightness at j - 8.
__attribute__((target("avx2"))) inline int32_t WindEightRGB(uint8_t *row, int32_t j, uint32_t &c)
{
    uint8_t *at = row + 3 * (j - 7);
    // Low half: pixels j - 3 .. j + 1; high half: pixels j - 7 .. j - 3.
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 12))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), 1);
    // Lane k (0..3 in each half) holds pixel j - k (j - 4 - k): its bytes 0
    // and 1 as 16-bit halves (a), its byte 2 (b), the pixel itself (o).
    // Weighted by up to 2^7 and summed, a byte stays below 2^16.
    const __m256i toA = _mm256_setr_epi8(9, -1, 10, -1, 6, -1, 7, -1, 3, -1, 4, -1, 0, -1, 1, -1,  //
                                         9, -1, 10, -1, 6, -1, 7, -1, 3, -1, 4, -1, 0, -1, 1, -1);
    const __m256i toB = _mm256_setr_epi8(11, -1, -1, -1, 8, -1, -1, -1, 5, -1, -1, -1, 2, -1, -1, -1,  //
                                         11, -1, -1, -1, 8, -1, -1, -1, 5, -1, -1, -1, 2, -1, -1, -1);
    const __m256i toO = _mm256_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1,  //
                                         9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m256i a = _mm256_shuffle_epi8(v, toA), b = _mm256_shuffle_epi8(v, toB);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), low8 = _mm256_set1_epi32(0xFF);
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i k1 = _mm256_add_epi32(k, _mm256_set1_epi32(1));
    const __m256i k17 = _mm256_add_epi32(k, _mm256_set1_epi32(17));
    const __m256i sumA = PrefixSums(_mm256_sllv_epi32(a, k)), sumB = PrefixSums(_mm256_sllv_epi32(b, k));
    // Brightness, and its weighted prefix sums, from those of the bytes.
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(a, low16), _mm256_srli_epi32(a, 16)), b);
    const __m256i sumS =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(sumA, low16), _mm256_srli_epi32(sumA, 16)), sumB);
    const __m256i cs = _mm256_set1_epi32(int32_t(c));
    const __m256i weighted = _mm256_sllv_epi32(s, k);
    // c + sum_{k<i} s_k 2^k - (s_i + 1) 2^i: negative where the walk stops.
    const __m256i room = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(cs, sumS), weighted),
                                          _mm256_sllv_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(1)), k));
    const uint32_t stops = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(room)));
    const int32_t steps = __builtin_ctz(stops | 0x100u);
    // The mixed pixels: pixel j + 1 (bytes 0 and 1 as halves, byte 2) in
    // every lane, added to the byte sums and halved i + 1 times.
    uint32_t right;
    std::memcpy(&right, at + 24, sizeof right);
    const __m256i r = _mm256_set1_epi32(int32_t(right));
    const __m256i rA =
        _mm256_or_si256(_mm256_and_si256(r, low8), _mm256_slli_epi32(_mm256_and_si256(r, _mm256_set1_epi32(0xFF00)), 8));
    const __m256i rB = _mm256_and_si256(_mm256_srli_epi32(r, 16), low8);
    const __m256i tA = _mm256_add_epi32(sumA, rA), tB = _mm256_add_epi32(sumB, rB);
    const __m256i mixed = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srlv_epi32(tA, k1), low8),
                                                          _mm256_slli_epi32(_mm256_srlv_epi32(tA, k17), 8)),
                                          _mm256_slli_epi32(_mm256_srlv_epi32(tB, k1), 16));
    const __m256i taken = _mm256_cmpgt_epi32(_mm256_set1_epi32(steps), k);
    const __m256i pixels = _mm256_blendv_epi8(_mm256_shuffle_epi8(v, toO), mixed, taken);
    // Back to the row's order, the 4 bytes after each half's 12 as they were
    // (the high half's are written over by the low half's store).
    const __m256i back = _mm256_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1,  //
                                          12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1);
    const __m256i out = _mm256_blend_epi32(_mm256_shuffle_epi8(pixels, back), v, 0x88);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_extracti128_si256(out, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 12), _mm256_castsi256_si128(out));
    if (steps == 8) c = uint32_t(_mm256_extract_epi32(_mm256_add_epi32(sumS, cs), 7)) >> 8;
    return steps;
}

// One draw of the wind to the left on an RGB row, from the generator's
// state `state` (stepped here), the walk eight pixels a step.
__attribute__((target("avx2"))) inline void WindLeftDrawRGB(Row<3> &row, uint8_t *pixels, uint32_t &state)
{
    const int32_t w = row.Width();
    state = ridedu::random::Next(state);
    int32_t j = row.Rem(Unsigned(ridedu::random::Value(state)));
    if (j == 0 || j >= w - 1) return;
    uint32_t c = row.Bright(j + 1);
    if (j <= w - 4) {
        while (j >= 8 && WindEightRGB(pixels, j, c) == 8) j -= 8;
        if (j >= 8) return;  // the walk stopped inside the eight
    }
    Blegstern(row, j, uint16_t(c));
}

// Draws<3, LWind<3>> with the walks eight pixels a step.
__attribute__((target("avx2"))) void WindLeftRGB(const Area &area, int32_t first, int32_t last, uint32_t state)
{
    const Modulo rem{uint32_t(area.w)};
    for (int32_t y = first; y < last; ++y) {
        uint8_t *pixels = area.pixels + int64_t(y) * area.rowStride;
        Row<3> row(pixels, area.w, 3, rem);
        for (int32_t n = 0; n < area.w; ++n) WindLeftDrawRGB(row, pixels, state);
    }
}
#endif

using RowsProc = void (*)(const Area &, int32_t, int32_t, uint32_t);

template <int N>
RowsProc Routine(int16_t method, int16_t direction)
{
    const bool left = direction != kWindRight;
    if (method == kWindMethodBlast) return left ? Draws<N, LBlast<N>> : Draws<N, RBlast<N>>;
    if (method == kWindMethodStagger) return left ? Draws<N, LSmear<N>> : Draws<N, RSmear<N>>;
#if defined(__x86_64__)
    if constexpr (N == 3)
        if (left && ridedu::cpu::Active(ridedu::cpu::Feature::AVX2)) return WindLeftRGB;
#endif
    return left ? Draws<N, LWind<N>> : Draws<N, RWind<N>>;
}

// Input rows [first, last) of dstRect into the output, `width` pixels a
// row.
void restoreOutBuffer(const FilterRecord *r, int32_t width, int32_t pixelBytes, int32_t first, int32_t last)
{
    const int64_t inStep = r->srcColumnStride, outStep = r->dstColumnStride;
    for (int32_t y = first; y < last; ++y) {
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

// Draws enough for a thread of its own: below this a part costs more to
// hand out than it saves.
constexpr int64_t kDrawsPerPart = int64_t(1) << 16;

// The input rows of dstRect into the output, then the streaks of every row
// of the area, one draw of the host's generator per pixel, row after row,
// as that many calls to Random would make them; the seed is left where
// those calls would leave it. Every row's draws are known in advance (w a
// row, whatever the pixels), so the rows are split over threads, each part
// restoring its rows and starting from the generator jumped past the rows
// above it: the result does not depend on how many threads there are.
void Streaks(const FilterRecord *r, const Area &a, RowsProc rows)
{
    namespace rnd = ridedu::random;
    const uint32_t start = rnd::State(GetRandSeed());
    const int32_t w = a.w;
    const size_t grain = size_t(std::max<int64_t>(1, kDrawsPerPart / w));
    ridedu::parallel::ForRanges(size_t(a.rows), grain, [&](size_t first, size_t last) {
        restoreOutBuffer(r, w, a.pixelBytes, int32_t(first), int32_t(last));
        rows(a, int32_t(first), int32_t(last), rnd::Jump(start, uint64_t(first) * uint64_t(w)));
    });
    SetRandSeed(int32_t(rnd::Jump(start, uint64_t(a.rows) * uint64_t(w))));
}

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
    if (!s.inDialog) r->srcRect = r->dstRect = WindBand(r->targetRect, r->targetRect.top);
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
    // Progress for every row of the band, as it is started.
    if (r->progressProc)
        for (int32_t y = r->srcRect.top; y < r->srcRect.bottom; ++y) r->progressProc(y - t.top, RectHeight(t));
    doFilterRect(s);
    r->srcRect = WindBand(t, r->srcRect.bottom);
    r->dstRect = r->srcRect;
    if (r->hasMask) r->maskArea = r->srcRect;
}

void DoFinish(WindState &s) { s.inDialog = 0; }

}  // namespace

void doSetup(WindState &s, int32_t width) { s.width = int16_t(width); }

Rect WindBand(const Rect &target, int32_t top)
{
    if (top >= target.bottom) return Rect{0, 0, 0, 0};
    const int32_t rows = std::max<int32_t>(1, kWindBandPixels / std::max<int32_t>(1, RectWidth(target)));
    return Rect{int16_t(top), target.left, int16_t(std::min<int32_t>(target.bottom, top + rows)), target.right};
}

void doFilterRect(WindState &s)
{
    FilterRecord *r = s.record;
    if (!r->srcPixels || !r->dstPixels || RectIsEmpty(r->dstRect)) return;
    const int32_t planes = r->dstLastPlane - r->dstFirstPlane + 1;
    const int32_t pixelBytes = r->dstColumnStride > 0 ? r->dstColumnStride : planes;
    // The area's width, never more than the rectangle delivered.
    const int32_t w = std::min<int32_t>(s.width, RectWidth(r->dstRect));
    if (w <= 0 || pixelBytes <= 0) return;
    const Area area{static_cast<uint8_t *>(r->dstPixels), r->dstRowStride, RectHeight(r->dstRect), w, pixelBytes};
    switch (pixelBytes) {
    case 1: Streaks(r, area, Routine<1>(s.method, s.direction)); break;
    case 3: Streaks(r, area, Routine<3>(s.method, s.direction)); break;
    case 4: Streaks(r, area, Routine<4>(s.method, s.direction)); break;
    default: Streaks(r, area, Routine<0>(s.method, s.direction)); break;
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
