#include "HamCoder.h"

#include "BitPlanes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <emmintrin.h>

namespace ham {

namespace {

int Distance(Colour a, Colour b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

Colour Quantise(Colour c) { return Colour{int16_t(c.r & 0xF0), int16_t(c.g & 0xF0), int16_t(c.b & 0xF0)}; }

Colour FromKey(int k) { return Colour{int16_t((k >> 8) << 4), int16_t(((k >> 4) & 15) << 4), int16_t((k & 15) << 4)}; }

// Eight 16-bit lanes (SSE2, which every x86-64 processor has): absolute
// value, `m ? a : b` by mask, times 5 and times 3. Choices are made by
// masks, never by jumps: they follow the picture's noise, which no branch
// predictor follows.
__m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
__m128i Sel16(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
__m128i Times5(__m128i v) { return _mm_add_epi16(_mm_slli_epi16(v, 2), v); }
__m128i Times3(__m128i v) { return _mm_add_epi16(_mm_slli_epi16(v, 1), v); }

// The entries of `table` (four 16-bit fields each) at the eight keys:
// field k of each lane's entry in fk.
inline void Lookup8(const uint64_t *table, const int16_t keys[8], __m128i &f0, __m128i &f1, __m128i &f2, __m128i &f3)
{
    const __m128i v01 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[0])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[1])));
    const __m128i v23 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[2])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[3])));
    const __m128i v45 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[4])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[5])));
    const __m128i v67 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[6])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + keys[7])));
    const __m128i lo0 = _mm_unpacklo_epi32(v01, v23), hi0 = _mm_unpackhi_epi32(v01, v23);
    const __m128i lo1 = _mm_unpacklo_epi32(v45, v67), hi1 = _mm_unpackhi_epi32(v45, v67);
    f0 = _mm_unpacklo_epi64(lo0, lo1), f1 = _mm_unpackhi_epi64(lo0, lo1);
    f2 = _mm_unpacklo_epi64(hi0, hi1), f3 = _mm_unpackhi_epi64(hi0, hi1);
}

// Eight rows of eight 16-bit values become eight columns.
void Transpose8(__m128i v[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4), v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5), v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6), v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7), v[7] = _mm_unpackhi_epi64(b3, b7);
}

// Lanes by step from up to eight rows of a component: step t of lane i is
// pixel t - skew x i of row i (zeros for lanes at or past n), masked by
// `mask`, for `steps` steps (a multiple of 8 is written).
void ToLanes(const RowBuffer &band, int component, int32_t first, int n, int skew, int32_t steps, uint8_t mask,
             int16_t *out)
{
    static const uint8_t zeros[64] = {};
    const uint8_t *rows[8];
    for (int i = 0; i < 8; ++i) rows[i] = i < n ? band.Row(component, first + i) - skew * i : zeros;
    const __m128i zero = _mm_setzero_si128(), keep = _mm_set1_epi16(mask);
    for (int32_t t = 0; t < steps; t += 8) {
        __m128i v[8];
        for (int i = 0; i < 8; ++i) {
            const uint8_t *p = i < n ? rows[i] + t : zeros;
            v[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
        }
        Transpose8(v);
        for (int k = 0; k < 8; ++k)
            _mm_store_si128(reinterpret_cast<__m128i *>(out + size_t(t + k) * 8), _mm_and_si128(v[k], keep));
    }
}

}  // namespace

void RowBuffer::Resize(int32_t width, int32_t rows)
{
    width_ = width, rows_ = rows;
    stride_ = size_t(width) + 2 * kRowPad;
    data_.assign(3 * size_t(rows) * stride_, 0);
}

void GreyRamp(Colour palette[kPaletteSize])
{
    for (int i = 0; i < kPaletteSize; ++i) palette[i] = Colour{int16_t(16 * i), int16_t(16 * i), int16_t(16 * i)};
}

Sampler::Sampler() : near_(4096), laneCounts_(size_t(kLanes) * kMaxSamples, 0)
{
    samples_.reserve(kMaxSamples);
    popularity_.reserve(kMaxSamples);
    // Black and near-white are always there, and start well ahead.
    samples_.push_back(Colour{0, 0, 0});
    popularity_.push_back(20000);
    for (int k = 0; k < 4096; ++k) near_[size_t(k)] = Near{0, int16_t(Distance(FromKey(k), samples_[0])), 0, 0, 0, 0};
    AddSample(Colour{240, 240, 240});
    popularity_[1] = 15000;
}

void Sampler::AddSample(Colour q)
{
    const int n = int(samples_.size());
    samples_.push_back(q);
    popularity_.push_back(1);
    // A later sample becomes the nearest only when strictly nearer.
    for (int k = 0; k < 4096; ++k) {
        const int d = Distance(FromKey(k), q);
        Near &e = near_[size_t(k)];
        if (d < e.distance) e = Near{int16_t(n), int16_t(d), uint8_t(q.r), uint8_t(q.g), uint8_t(q.b), 0};
    }
}

void Sampler::Add(Colour c, bool first)
{
    const Colour q = Quantise(c);
    int a = std::abs(q.r - last_.r), b = std::abs(q.g - last_.g), cc = std::abs(q.b - last_.b);
    // The one component a HAM pixel could change follows the picture.
    // (One pixel at a time: narrow rows and the rest of a row that added a
    // sample; wide rows go through RunLanes.)
    const bool red = (a > b) & (a > cc);
    last_.r = red ? q.r : last_.r;
    a = red ? 0 : a;
    const bool green = (b > a) & (b > cc);
    last_.g = green ? q.g : last_.g;
    b = green ? 0 : b;
    const bool blue = (cc > a) & (cc > b);
    last_.b = blue ? q.b : last_.b;
    cc = blue ? 0 : cc;
    // Whether this pixel is sampled, and by which sample.
    const bool sampled = (a + 2 * cc > kQuietChange) | first;
    const Near near = near_[size_t(Key(q))];
    const bool known = (near.distance <= kSampleNear) | (int(samples_.size()) >= kMaxSamples);
    if (sampled & !known) {
        AddSample(q);
        last_ = q;
        return;
    }
    popularity_[size_t(near.index)] += sampled;
    last_.r = sampled ? int16_t(near.r) : last_.r;
    last_.g = sampled ? int16_t(near.g) : last_.g;
    last_.b = sampled ? int16_t(near.b) : last_.b;
}

void Sampler::AddRow(const Colour *row, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) Add(row[x], x == 0);
}

// Runs the rows of a group side by side, a row a 16-bit lane, from `x`:
// the same steps as Add with the samples as they are, for lanes 0 to
// live - 1, until the end of the rows or until a pixel of some row would
// add a sample. Then returns that pixel's x, with the rows that would in
// `failed` (bit i for lane i); such a pixel counts nothing, the others at
// that x are counted. `held` is each lane's colour, kept between calls.
// The rows are independent chains (each starts afresh at its first pixel).
int32_t Sampler::RunLanes(int16_t held[3][kLanes], int live, int32_t x, int32_t width, bool full, int &failed)
{
    static_assert(kLanes == 8, "eight 16-bit lanes a vector");
    const uint64_t *table = reinterpret_cast<const uint64_t *>(near_.data());
    static_assert(sizeof(Near) == 8);
    const __m128i c16 = _mm_set1_epi16(kQuietChange), c33 = _mm_set1_epi16(kSampleNear + 1);
    const __m128i cFF = _mm_set1_epi16(0xFF);
    const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i liveMask = _mm_cmplt_epi16(laneIndex, _mm_set1_epi16(int16_t(live)));
    const __m128i fullMask = _mm_set1_epi16(int16_t(full ? -1 : 0));
    __m128i lr = _mm_load_si128(reinterpret_cast<const __m128i *>(held[0]));
    __m128i lg = _mm_load_si128(reinterpret_cast<const __m128i *>(held[1]));
    __m128i lb = _mm_load_si128(reinterpret_cast<const __m128i *>(held[2]));
    alignas(16) int16_t keys[kLanes], indices[kLanes], counted[kLanes];
    uint32_t *counts = laneCounts_.data();
    int fail = 0;
    for (; x < width; ++x) {
        const size_t at = size_t(x) * kLanes;
        const __m128i qr = _mm_load_si128(reinterpret_cast<const __m128i *>(laneRed_.data() + at));
        const __m128i qg = _mm_load_si128(reinterpret_cast<const __m128i *>(laneGreen_.data() + at));
        const __m128i qb = _mm_load_si128(reinterpret_cast<const __m128i *>(laneBlue_.data() + at));
        __m128i a = Abs16(_mm_sub_epi16(qr, lr)), b = Abs16(_mm_sub_epi16(qg, lg)), c = Abs16(_mm_sub_epi16(qb, lb));
        const __m128i red = _mm_and_si128(_mm_cmpgt_epi16(a, b), _mm_cmpgt_epi16(a, c));
        const __m128i r = Sel16(red, qr, lr);
        a = _mm_andnot_si128(red, a);
        const __m128i green = _mm_and_si128(_mm_cmpgt_epi16(b, a), _mm_cmpgt_epi16(b, c));
        const __m128i g = Sel16(green, qg, lg);
        b = _mm_andnot_si128(green, b);
        const __m128i blue = _mm_and_si128(_mm_cmpgt_epi16(c, a), _mm_cmpgt_epi16(c, b));
        const __m128i bl = Sel16(blue, qb, lb);
        c = _mm_andnot_si128(blue, c);
        const __m128i sampled = _mm_or_si128(_mm_cmpgt_epi16(_mm_add_epi16(a, _mm_add_epi16(c, c)), c16),
                                             _mm_set1_epi16(int16_t(x == 0 ? -1 : 0)));
        _mm_store_si128(reinterpret_cast<__m128i *>(keys),
                        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(qr, 4), qg), _mm_srli_epi16(qb, 4)));
        __m128i nearIndex, nearDistance, nearRedGreen, nearBlue;
        Lookup8(table, keys, nearIndex, nearDistance, nearRedGreen, nearBlue);
        const __m128i known = _mm_or_si128(_mm_cmplt_epi16(nearDistance, c33), fullMask);
        const __m128i sampledLive = _mm_and_si128(sampled, liveMask);
        // Each lane counts into its own table: no two lanes meet.
        _mm_store_si128(reinterpret_cast<__m128i *>(indices), nearIndex);
        _mm_store_si128(reinterpret_cast<__m128i *>(counted), _mm_and_si128(sampledLive, known));
        for (int i = 0; i < kLanes; ++i) counts[size_t(i) * kMaxSamples + size_t(indices[i])] += counted[i] & 1;
        lr = Sel16(sampled, _mm_and_si128(nearRedGreen, cFF), r);
        lg = Sel16(sampled, _mm_srli_epi16(nearRedGreen, 8), g);
        lb = Sel16(sampled, nearBlue, bl);
        fail = _mm_movemask_epi8(_mm_andnot_si128(known, sampledLive));
        if (fail) break;
    }
    _mm_store_si128(reinterpret_cast<__m128i *>(held[0]), lr);
    _mm_store_si128(reinterpret_cast<__m128i *>(held[1]), lg);
    _mm_store_si128(reinterpret_cast<__m128i *>(held[2]), lb);
    // Two mask bits a lane.
    int lanes = 0;
    for (int i = 0; i < kLanes; ++i) lanes |= ((fail >> (2 * i)) & 1) << i;
    failed = lanes;
    return x;
}

// Rows are taken kLanes at a time, each counting into its own table, as
// long as no pixel adds a sample (which changes the nearest samples for
// the rows after it). When one would, the rows before it finish, its own
// counts so far stand, the sample is added and the rest of that row goes
// pixel by pixel; the rows after it start again in the next group. The
// outcome is that of AddRow on each row in turn.
void Sampler::AddRows(const Colour *rows, int32_t count, int32_t width)
{
    RowBuffer band(width, count);
    for (int32_t y = 0; y < count; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Colour c = rows[size_t(y) * size_t(width) + size_t(x)];
            band.Row(0, y)[x] = uint8_t(c.r), band.Row(1, y)[x] = uint8_t(c.g), band.Row(2, y)[x] = uint8_t(c.b);
        }
    AddRows(band, 0, count);
}

void Sampler::AddRows(const RowBuffer &band, int32_t first, int32_t count)
{
    const int32_t width = band.Width();
    auto pixel = [&band](int32_t y, int32_t x) {
        return Colour{band.Row(0, y)[x], band.Row(1, y)[x], band.Row(2, y)[x]};
    };
    // Narrow rows: the per-group tables would cost more than they save.
    if (width < 128) {
        for (int32_t y = first; y < first + count; ++y)
            for (int32_t x = 0; x < width; ++x) Add(pixel(y, x), x == 0);
        return;
    }
    const size_t cells = size_t((width + 7) & ~7) * kLanes;
    if (laneRed_.size() < cells) laneRed_.resize(cells), laneGreen_.resize(cells), laneBlue_.resize(cells);
    const int32_t end = first + count;
    int32_t y = first;
    while (y < end) {
        const int n = end - y < kLanes ? int(end - y) : kLanes;
        const int m = Count();
        const bool full = m >= kMaxSamples;
        ToLanes(band, 0, y, n, 0, width, 0xF0, laneRed_.data());
        ToLanes(band, 1, y, n, 0, width, 0xF0, laneGreen_.data());
        ToLanes(band, 2, y, n, 0, width, 0xF0, laneBlue_.data());
        for (int i = 0; i < n; ++i) std::fill_n(laneCounts_.data() + size_t(i) * kMaxSamples, m, 0u);
        // Rows 0 .. live - 1 go on; row `live`, when stopped, waits at stopX.
        alignas(16) int16_t held[3][kLanes] = {};
        int live = n;
        bool stopped = false;
        int32_t stopX = 0;
        for (int32_t x = 0; live > 0 && x < width;) {
            int failed = 0;
            x = RunLanes(held, live, x, width, full, failed);
            if (failed) {
                live = __builtin_ctz(unsigned(failed));
                stopped = true;
                stopX = x++;
            }
        }
        const int counted = live + (stopped ? 1 : 0);
        for (int i = 0; i < counted; ++i) {
            const uint32_t *counts = laneCounts_.data() + size_t(i) * kMaxSamples;
            for (int j = 0; j < m; ++j) popularity_[size_t(j)] += counts[j];
        }
        if (!stopped) {
            last_ = Colour{held[0][n - 1], held[1][n - 1], held[2][n - 1]};
            y += n;
            continue;
        }
        const int32_t row = y + live;
        AddSample(Quantise(pixel(row, stopX)));
        last_ = Quantise(pixel(row, stopX));
        for (int32_t x = stopX + 1; x < width; ++x) Add(pixel(row, x), false);
        y += live + 1;
    }
}

void Sampler::ChoosePalette(Colour palette[kPaletteSize]) const
{
    GreyRamp(palette);
    const int n = Count();
    if (n <= kPaletteSize) {
        for (int i = 0; i < n; ++i) palette[i] = samples_[size_t(i)];
        return;
    }
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int x, int y) { return popularity_[size_t(x)] > popularity_[size_t(y)]; });
    for (int i = 0; i < kPaletteSize; ++i) palette[i] = samples_[size_t(order[size_t(i)])];
}

void InverseTable::Build(const Colour palette[kPaletteSize])
{
    for (int k = 0; k < 4096; ++k) {
        const Colour c = FromKey(k);
        // Nearest by squared distance; among equal squares the rounded
        // Euclidean distance decides, then the first entry, as comparing
        // that distance alone would (it orders unequal squares alike).
        auto euclid = [&c, palette](int i) {
            return std::hypot(std::hypot(double(c.r - palette[i].r), double(c.g - palette[i].g)),
                              double(c.b - palette[i].b));
        };
        int best = 0, bestSquare = INT32_MAX;
        for (int i = 0; i < kPaletteSize; ++i) {
            const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
            const int square = dr * dr + dg * dg + db * db;
            if (square < bestSquare || (square == bestSquare && euclid(i) < euclid(best))) {
                bestSquare = square;
                best = i;
            }
        }
        Entry &e = entry[k];
        e.index = uint8_t(best);
        e.error = int16_t(Distance(c, palette[best]));
        e.r = uint8_t(palette[best].r), e.g = uint8_t(palette[best].g), e.b = uint8_t(palette[best].b);
        e.unused[0] = e.unused[1] = 0;
    }
}

RowCoder::RowCoder(int32_t width, const Colour palette[kPaletteSize])
    : width_(width), planeRow_(((width + 15) >> 4) * 2)
{
    std::copy(palette, palette + kPaletteSize, palette_);
    inverse_.Build(palette_);
    errors_.assign(size_t(3) * size_t(width), 0);
    const size_t steps = size_t((width + 2 * kLanes + 7) & ~7);
    stepRed_.assign(steps * kLanes, 0);
    stepGreen_.assign(steps * kLanes, 0);
    stepBlue_.assign(steps * kLanes, 0);
    stepCodes_.assign(steps * kLanes, 0);
    codes_.assign(size_t(kLanes) * CodeStride(width), 0);
    // The inverse table as 4 x 16 bits an entry, one load a lane: error,
    // index | blue (the blue a multiple of 16, the index below 16), red,
    // green.
    laneTable_.resize(4096);
    for (int k = 0; k < 4096; ++k) {
        const InverseTable::Entry &e = inverse_.entry[k];
        laneTable_[size_t(k)] = uint64_t(uint16_t(e.error)) | uint64_t(e.index | e.b) << 16 |
                                uint64_t(e.r) << 32 | uint64_t(e.g) << 48;
    }
}

// Codes n (1 to kLanes) consecutive rows into codes_, eight 16-bit lanes
// of one vector, a row a lane. Each pixel takes the error carried from its
// left (7/16) and from the row above (3/16 from above-right, 5/16 from
// above, 1/16 from above-left), so row i + 1 can go as soon as row i is
// two pixels ahead: at step t, lane i codes pixel x = t - 2i. The error
// row i leaves at x - 1 is complete at that step and is what lane i + 1
// reads at the next, one lane over; lane 0 reads the error row left by the
// row before, and the last row's replaces it. Lanes outside their row
// (x < 0 or x >= width) take colour 0 and no error, which changes nothing,
// and carry no error on. Every value stays within 16 bits: errors within
// +-2295, the carry within +-1785, the remaining difference within 2048.
void RowCoder::CodeLanes(const RowBuffer &band, int32_t first, int n)
{
    const int32_t width = width_;
    const int32_t steps = width + 2 * (n - 1) + 2;
    // Colours by step: lane i's pixel x at step x + 2i, zeros elsewhere
    // (the rows' padding).
    ToLanes(band, 0, first, n, 2, steps, 0xFF, stepRed_.data());
    ToLanes(band, 1, first, n, 2, steps, 0xFF, stepGreen_.data());
    ToLanes(band, 2, first, n, 2, steps, 0xFF, stepBlue_.data());
    const uint64_t *table = laneTable_.data();
    int16_t *errors = errors_.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i laneOffset = _mm_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14);
    const __m128i widthV = _mm_set1_epi16(int16_t(width));
    const __m128i c255 = _mm_set1_epi16(255), cF0 = _mm_set1_epi16(0xF0), c0F = _mm_set1_epi16(0x0F);
    const __m128i c16 = _mm_set1_epi16(16), c2048 = _mm_set1_epi16(2048);
    const __m128i codeR = _mm_set1_epi16(0x20), codeG = _mm_set1_epi16(0x30), codeB = _mm_set1_epi16(0x10);
    __m128i lr = zero, lg = zero, lb = zero, code = zero;
    __m128i carryR = zero, carryG = zero, carryB = zero;
    __m128i belowR = zero, belowG = zero, belowB = zero, rightR = zero, rightG = zero, rightB = zero;
    // The error each lane takes at this step.
    __m128i er = _mm_cvtsi32_si128(uint16_t(errors[0])), eg = _mm_cvtsi32_si128(uint16_t(errors[1])),
            eb = _mm_cvtsi32_si128(uint16_t(errors[2]));
    alignas(16) int16_t keys[8], outR[8], outG[8], outB[8];
    const int last = n - 1;
    for (int32_t t = 0; t < steps; ++t) {
        const __m128i x = _mm_sub_epi16(_mm_set1_epi16(int16_t(t)), laneOffset);
        const __m128i active = _mm_andnot_si128(_mm_cmplt_epi16(x, zero), _mm_cmplt_epi16(x, widthV));
        const __m128i first = _mm_cmpeq_epi16(x, zero);
        const size_t at = size_t(t) * kLanes;
        const __m128i pr = _mm_load_si128(reinterpret_cast<const __m128i *>(stepRed_.data() + at));
        const __m128i pg = _mm_load_si128(reinterpret_cast<const __m128i *>(stepGreen_.data() + at));
        const __m128i pb = _mm_load_si128(reinterpret_cast<const __m128i *>(stepBlue_.data() + at));
        er = _mm_and_si128(er, active), eg = _mm_and_si128(eg, active), eb = _mm_and_si128(eb, active);
        const __m128i tr = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(pr, _mm_srai_epi16(_mm_add_epi16(er, carryR), 4)), zero), c255);
        const __m128i tg = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(pg, _mm_srai_epi16(_mm_add_epi16(eg, carryG), 4)), zero), c255);
        const __m128i tb = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(pb, _mm_srai_epi16(_mm_add_epi16(eb, carryB), 4)), zero), c255);
        // The component that changed most, when one did strictly most, is
        // modified; otherwise the previous code is repeated.
        const __m128i a = Abs16(_mm_sub_epi16(tr, lr)), b = Abs16(_mm_sub_epi16(tg, lg)), c = Abs16(_mm_sub_epi16(tb, lb));
        const __m128i red = _mm_and_si128(_mm_cmpgt_epi16(a, b), _mm_cmpgt_epi16(a, c));
        const __m128i green = _mm_and_si128(_mm_cmpgt_epi16(b, a), _mm_cmpgt_epi16(b, c));
        const __m128i blue = _mm_and_si128(_mm_cmpgt_epi16(c, a), _mm_cmpgt_epi16(c, b));
        const __m128i hr = _mm_srli_epi16(tr, 4), hg = _mm_srli_epi16(tg, 4), hb = _mm_srli_epi16(tb, 4);
        const __m128i next = Sel16(red, _mm_add_epi16(codeR, hr),
                                   Sel16(green, _mm_add_epi16(codeG, hg), Sel16(blue, _mm_add_epi16(codeB, hb), code)));
        __m128i r = Sel16(red, _mm_and_si128(tr, cF0), lr);
        __m128i g = Sel16(green, _mm_and_si128(tg, cF0), lg);
        __m128i bl = Sel16(blue, _mm_and_si128(tb, cF0), lb);
        // The first pixel of a row always takes a palette entry.
        __m128i m = _mm_add_epi16(_mm_add_epi16(Abs16(_mm_sub_epi16(tr, r)), Abs16(_mm_sub_epi16(tg, g))),
                                  Abs16(_mm_sub_epi16(tb, bl)));
        m = Sel16(first, c2048, m);
        // A palette entry nearer than what remains replaces the code.
        _mm_store_si128(reinterpret_cast<__m128i *>(keys),
                        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(hr, 8), _mm_slli_epi16(hg, 4)), hb));
        __m128i nearError, nearIndexBlue, nearRed, nearGreen;
        Lookup8(table, keys, nearError, nearIndexBlue, nearRed, nearGreen);
        const __m128i index = _mm_and_si128(_mm_cmpgt_epi16(m, c16), _mm_cmpgt_epi16(m, nearError));
        code = Sel16(index, _mm_and_si128(nearIndexBlue, c0F), next);
        lr = Sel16(index, nearRed, r);
        lg = Sel16(index, nearGreen, g);
        lb = Sel16(index, _mm_and_si128(nearIndexBlue, cF0), bl);
        _mm_store_si128(reinterpret_cast<__m128i *>(stepCodes_.data() + at), code);
        const __m128i dr = _mm_and_si128(_mm_sub_epi16(tr, lr), active);
        const __m128i dg = _mm_and_si128(_mm_sub_epi16(tg, lg), active);
        const __m128i db = _mm_and_si128(_mm_sub_epi16(tb, lb), active);
        carryR = _mm_sub_epi16(_mm_slli_epi16(dr, 3), dr);
        carryG = _mm_sub_epi16(_mm_slli_epi16(dg, 3), dg);
        carryB = _mm_sub_epi16(_mm_slli_epi16(db, 3), db);
        // The error row at x - 1 is complete: the next lane's at its next
        // step, and the last lane's goes to the error row.
        const __m128i sr = _mm_add_epi16(belowR, Times3(dr));
        const __m128i sg = _mm_add_epi16(belowG, Times3(dg));
        const __m128i sb = _mm_add_epi16(belowB, Times3(db));
        belowR = _mm_add_epi16(rightR, Times5(dr)), belowG = _mm_add_epi16(rightG, Times5(dg));
        belowB = _mm_add_epi16(rightB, Times5(db));
        rightR = dr, rightG = dg, rightB = db;
        const int32_t out = t - 2 * last - 1;
        if (out >= 0 && out < width) {
            _mm_store_si128(reinterpret_cast<__m128i *>(outR), sr);
            _mm_store_si128(reinterpret_cast<__m128i *>(outG), sg);
            _mm_store_si128(reinterpret_cast<__m128i *>(outB), sb);
            int16_t *e = errors + 3 * out;
            e[0] = outR[last], e[1] = outG[last], e[2] = outB[last];
        }
        const int32_t in = t + 1 < width ? 3 * (t + 1) : 0;
        const int16_t inR = t + 1 < width ? errors[in] : 0, inG = t + 1 < width ? errors[in + 1] : 0,
                      inB = t + 1 < width ? errors[in + 2] : 0;
        er = _mm_insert_epi16(_mm_slli_si128(sr, 2), inR, 0);
        eg = _mm_insert_epi16(_mm_slli_si128(sg, 2), inG, 0);
        eb = _mm_insert_epi16(_mm_slli_si128(sb, 2), inB, 0);
    }
    // Codes by row: eight steps of the eight lanes are eight pixels of
    // each row, from t - 2i; those outside the row land in its padding.
    const size_t stride = CodeStride(width);
    for (int32_t t = 0; t < steps; t += 8) {
        __m128i v[8];
        for (int k = 0; k < 8; ++k) v[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(stepCodes_.data() + size_t(t + k) * 8));
        Transpose8(v);
        for (int i = 0; i < n; ++i)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(codes_.data() + size_t(i) * stride + RowBuffer::kRowPad + t - 2 * i),
                             _mm_packus_epi16(v[i], v[i]));
    }
}

void RowCoder::CodeRows(const RowBuffer &band, int32_t count, uint8_t *planes)
{
    const size_t stride = CodeStride(width_);
    for (int32_t y = 0; y < count; y += kLanes) {
        const int n = count - y < kLanes ? int(count - y) : kLanes;
        CodeLanes(band, y, n);
        for (int i = 0; i < n; ++i)
            iff::SplitPlanes(codes_.data() + size_t(i) * stride + RowBuffer::kRowPad, width_, 6, planeRow_,
                             planes + size_t(y + i) * size_t(RowBytes()));
    }
}

void RowCoder::CodeRows(const Colour *rows, int32_t count, uint8_t *planes)
{
    RowBuffer band(width_, count);
    for (int32_t y = 0; y < count; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            const Colour c = rows[size_t(y) * size_t(width_) + size_t(x)];
            band.Row(0, y)[x] = uint8_t(c.r), band.Row(1, y)[x] = uint8_t(c.g), band.Row(2, y)[x] = uint8_t(c.b);
        }
    CodeRows(band, count, planes);
}

void RowCoder::CodeRow(const Colour *row, uint8_t *planes, uint8_t *codes)
{
    CodeRows(row, 1, planes);
    if (codes) std::memcpy(codes, codes_.data() + RowBuffer::kRowPad, size_t(width_));
}

}  // namespace ham
