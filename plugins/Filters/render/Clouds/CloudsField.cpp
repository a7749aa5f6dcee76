/*
 * Builds the cloud field and writes it into the image. GenerateClouds starts from a grid of one
 * cell per 128 field pixels each way. It doubles that grid up to seven times with DoubleRect,
 * adding weaker noise from AddNoiseToRect before each doubling, until the grid fills the field.
 * DoubleRect works from strip copies when scratch memory could be had, or in place with
 * DoubleSequence when it could not. The noise bytes from FillNoiseBuffer must run kNoiseExtra past
 * the field width, the maps from FillColorMapBuffer serve the planes below MappedPlanes, and the
 * four writers copy, map or difference one plane of a tile.
 */
#include "CloudsField.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "protocol/FilterRecord.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"

namespace clouds {

FieldSize SizeField(int32_t targetWidth, int32_t targetHeight)
{
    FieldSize f;
    f.width = std::max(targetWidth, kMinField);
    f.height = std::max(targetHeight, kMinField);
    // Rounds up to a multiple of 4: width 130 gives 132.
    f.rowBytes = (f.width + 3) & ~3;
    return f;
}

void FillNoiseBuffer(uint8_t *noise, int32_t count)
{
    // Only the low byte of each Random() value is kept.
    for (int32_t i = 0; i < count; ++i) noise[i] = uint8_t(Random());
}

void FillColorMapBuffer(uint8_t *maps, const uint8_t background[4], const uint8_t foreground[4])
{
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t a = 0; a < 256; ++a)
            maps[i * 256 + a] = uint8_t(((255 - a) * background[i] + a * foreground[i] + 127) / 255);
}

int16_t MappedPlanes(int16_t colorMode, int16_t planeCount)
{
    // Never more than 4, because the map buffer holds only four maps.
    switch (colorMode) {
    case kModeCMYKColor: return 4;
    case kModeMultichannel: return int16_t(std::min<int16_t>(planeCount, 4));
    case kModeRGBColor:
    case kModeHSLColor:
    case kModeHSBColor:
    case kModeLabColor: return 3;
    default: return 1;  // below 3, above 9, and duotone
    }
}

namespace {

inline int32_t Wrap(int32_t i, int32_t n)
{
    // % keeps the sign of i, so -1 % 5 is -1, and adding n brings it to 4.
    const int32_t m = i % n;
    return m < 0 ? m + n : m;
}

}  // namespace

int32_t DoubleSequence(uint8_t *s, int32_t n, int32_t limit, int32_t stride)
{
    if (n <= 0) return n;
    // m is the new length and q is the number of old samples kept, at even slots 0 to 2q - 2; old
    // samples past q - 1 are dropped except as taps for pb.
    const int32_t m = std::min(2 * n, limit);
    const int32_t q = (m + 1) >> 1;
    auto at = [&](int32_t i) -> int32_t { return s[int64_t(Wrap(i, n)) * stride]; };
    // The midpoints that reach across the ends, taken before anything moves.
    const int32_t p1 = Interp(at(-1), at(0), at(1), at(2));
    // p1 lies between old 0 and 1 and needs old n - 1 from the far end; pa and pb lie between old
    // q - 2 and q - 1, and between old q - 1 and q, and their taps wrap past the end, so for n =
    // 4, q = 4, pb reads old 2, 3, 0, 1.
    const int32_t pa = Interp(at(q - 3), at(q - 2), at(q - 1), at(q));
    const int32_t pb = Interp(at(q - 2), at(q - 1), at(q), at(q + 1));
    // Spread the samples to the even positions, from the end backwards.
    for (int32_t k = q - 1; k >= 1; --k) s[int64_t(2 * k) * stride] = s[int64_t(k) * stride];
    // The spread above runs backwards so each s[k] is read before slot k is overwritten. Odd slot
    // 2k + 1 lies between old k and k + 1 and reads old k - 1 to k + 2, now at 2k - 2 to 2k + 4; q
    // >= 4 keeps old q - 1 as the last tap.
    if (q >= 4)
        for (int32_t k = 1; k <= q - 3; ++k) {
            const uint8_t *e = s + int64_t(2 * k - 2) * stride;
            s[int64_t(2 * k + 1) * stride] = uint8_t(Interp(e[0], e[int64_t(2) * stride], e[int64_t(4) * stride],
                                                            e[int64_t(6) * stride]));
        }
    // For n = 4 and limit 8, slots 0, 2, 4, 6 hold old 0 to 3, slot 3 comes from the loop, and
    // slots 1, 5, 7 take p1, pa, pb. pb is stored only when m is even: with m = 7 the last slot,
    // 6, is old 3.
    if (m > 1) s[stride] = uint8_t(p1);
    if (m > 3) {
        s[int64_t(2 * q - 3) * stride] = uint8_t(pa);
        if (2 * q - 1 < m) s[int64_t(2 * q - 1) * stride] = uint8_t(pb);
    }
    return m;
}

namespace {

// A strip of old rows copied for the column pass stays within this many
// bytes (the processor's second-level cache, about), or 16 bytes a row.
constexpr int32_t kStripBytes = 256 * 1024;

// out[i] = Interp(a[i], b[i], c[i], d[i]), sixteen at a time in 16-bit
// lanes: 19 x 510 + 15 and -3 x 510 both fit, the shift is arithmetic as
// in Interp, and the final pack clamps to 0..255 as Interp does.
void MidRow(const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d, uint8_t *out, int32_t count)
{
    const __m128i zero = _mm_setzero_si128(), k19 = _mm_set1_epi16(19), k3 = _mm_set1_epi16(3),
                  k15 = _mm_set1_epi16(15);
    auto half = [&](__m128i va, __m128i vb, __m128i vc, __m128i vd) {
        const __m128i v = _mm_sub_epi16(_mm_mullo_epi16(_mm_add_epi16(vb, vc), k19),
                                        _mm_mullo_epi16(_mm_add_epi16(va, vd), k3));
        return _mm_srai_epi16(_mm_add_epi16(v, k15), 5);
    };
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(vc, zero),
                                _mm_unpacklo_epi8(vd, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(vc, zero),
                                _mm_unpackhi_epi8(vd, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
    }
    // The last count % 16 bytes use the scalar Interp, giving the same values as the vector lanes.
    for (; i < count; ++i) out[i] = uint8_t(Interp(a[i], b[i], c[i], d[i]));
}

// DoubleSequence on one row, from a copy: with ext[i] = old[(i - 1) mod n],
// new[2k] = ext[k + 1] and new[2k + 1] = Interp(ext[k .. k + 3]).
int32_t DoubleRowFromCopy(uint8_t *row, int32_t n, int32_t limit, uint8_t *scratch)
{
    const int32_t m = std::min(2 * n, limit);
    const int32_t q = (m + 1) >> 1;
    // ext holds q + 3 samples, old n - 1 first and then old 0 onward, wrapped; mid follows with q
    // midpoints, so 2q + 3 scratch bytes are used, within DoublingScratchBytes' 2 x cols + 64.
    uint8_t *ext = scratch, *mid = scratch + q + 3;
    ext[0] = row[n - 1];
    std::memcpy(ext + 1, row, size_t(std::min(n, q + 2)));
    // When q + 2 > n, the copy runs out and the rest wraps: n = 4, q = 4 gives ext[5] = old 0 and
    // ext[6] = old 1.
    for (int32_t i = n + 1; i <= q + 2; ++i) ext[i] = row[(i - 1) % n];
    // mid[k] = Interp(old k - 1 to k + 2), the point between old k and k + 1, as in
    // DoubleSequence.
    MidRow(ext, ext + 1, ext + 2, ext + 3, mid, q);
    int32_t k = 0;
    // Interleaving 16 evens with 16 midpoints writes 32 output bytes per step; the row is
    // overwritten only now, after ext and mid are complete.
    for (; 2 * k + 32 <= m; k += 16) {
        const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ext + 1 + k));
        const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mid + k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * k), _mm_unpacklo_epi8(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * k + 16), _mm_unpackhi_epi8(even, odd));
    }
    // For odd m, the last even slot has no midpoint after it.
    for (; 2 * k < m; ++k) {
        row[2 * k] = ext[k + 1];
        if (2 * k + 1 < m) row[2 * k + 1] = mid[k];
    }
    return m;
}

// DoubleSequence on every column at once, a strip of columns at a time:
// the strip's old rows are copied out, and each new row is either an old
// row or the midpoints of four old rows (taken round the ends).
int32_t DoubleColumnsFromCopy(uint8_t *field, int32_t n, int32_t cols, int32_t limit, int32_t rowBytes,
                              uint8_t *scratch)
{
    const int32_t m = std::min(2 * n, limit);
    const int32_t q = (m + 1) >> 1;
    // The strip takes as many columns as keep n rows within kStripBytes, in steps of 16, never
    // under 16 nor over cols: n = 512 gives 512 columns, and n = 40000 gives 16, which needs
    // 640000 bytes.
    const int32_t strip = std::min(std::max((kStripBytes / n) & ~15, 16), cols);
    for (int32_t c0 = 0; c0 < cols; c0 += strip) {
        const int32_t w = std::min(strip, cols - c0);
        for (int32_t r = 0; r < n; ++r)
            std::memcpy(scratch + int64_t(r) * strip, field + int64_t(r) * rowBytes + c0, size_t(w));
        auto old = [&](int32_t r) { return scratch + int64_t(r) * strip; };
        for (int32_t k = 0; k < q; ++k) {
            // Reading only from the copies lets field rows be overwritten in place in any order.
            std::memcpy(field + int64_t(2 * k) * rowBytes + c0, old(k), size_t(w));
            if (2 * k + 1 < m)
                MidRow(old((k - 1 + n) % n), old(k), old((k + 1) % n), old((k + 2) % n),
                       field + int64_t(2 * k + 1) * rowBytes + c0, w);
        }
    }
    return m;
}

}  // namespace

int32_t DoublingScratchBytes(int32_t fieldRows, int32_t fieldCols)
{
    // The column pass needs strip x rows bytes, which is kStripBytes or 16 per row once there are
    // more than 16384 rows; the row pass needs 2q + 3 bytes, within 2 x cols + 64.
    const int64_t strip = std::max<int64_t>(kStripBytes, 16 * int64_t(fieldRows));
    const int64_t row = 2 * int64_t(fieldCols) + 64;
    return int32_t(std::min<int64_t>(std::max(strip, row), INT32_MAX));
}

void DoubleRect(uint8_t *field, int32_t &rows, int32_t &cols, int32_t fieldRows, int32_t fieldCols, int32_t rowBytes,
                uint8_t *scratch)
{
    // An empty grid is left unchanged.
    if (rows <= 0 || cols <= 0) return;
    int32_t newCols = cols, newRows = rows;
    if (scratch) {
        for (int32_t r = 0; r < rows; ++r)
            newCols = DoubleRowFromCopy(field + int64_t(r) * rowBytes, cols, fieldCols, scratch);
        newRows = DoubleColumnsFromCopy(field, rows, newCols, fieldRows, rowBytes, scratch);
    } else {
        // Without scratch, DoubleSequence works in place, with stride 1 along rows and rowBytes
        // down columns.
        for (int32_t r = 0; r < rows; ++r) newCols = DoubleSequence(field + int64_t(r) * rowBytes, cols, fieldCols, 1);
        for (int32_t c = 0; c < newCols; ++c) newRows = DoubleSequence(field + c, rows, fieldRows, rowBytes);
    }
    rows = newRows;
    cols = newCols;
}

void AddNoiseToRect(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                    const int32_t table[256])
{
    for (int32_t r = 0; r < rows; ++r) {
        // An offset of 0 to 8191, plus up to cols - 1, stays inside the width + kNoiseExtra buffer
        // that start allocates.
        const uint8_t *n = noise + (Random() & 0x1FFF);
        uint8_t *row = field + int64_t(r) * rowBytes;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t v = row[c] + table[n[c]];
            row[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

namespace {

// Used when no abort routine is given, so the loops below call abortProc without a null check.
Boolean NullAbortProc() { return 0; }

}  // namespace

int16_t GenerateClouds(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                       bool stark, AbortProc abortProc)
{
    // Checked before scratch is allocated, so this return has nothing to dispose.
    if (rows < kMinField || cols < kMinField) {
        SysBeep(1);
        return 1;
    }
    if (!abortProc) abortProc = NullAbortProc;
    // One grid cell per 128 pixels, rounded up; seven doublings grow it 128-fold and the limits
    // trim it: 300 rows go 3, 6, 12, 24, 48, 96, 192, then 300 instead of 384.
    int32_t gridRows = (rows + 127) >> 7, gridCols = (cols + 127) >> 7;
    // The doubling's working copies; without them (memory short) it works
    // in place, one row and one column at a time, to the same result.
    Ptr scratchPtr = NewPtr(Size(DoublingScratchBytes(rows, cols)));
    uint8_t *scratch = reinterpret_cast<uint8_t *>(scratchPtr);
    // Every return after the allocation goes through finish, so the scratch is disposed on abort
    // as well.
    auto finish = [scratchPtr](int16_t result) {
        if (scratchPtr) DisposePtr(scratchPtr);
        return result;
    };
    int32_t table[256];
    if (!stark) {
        // The smooth mode starts at 0 and adds only non-negative noise, halving its range each
        // round: v >> 1 adds up to 127 in round 1, and v >> 7 adds at most 1 in round 7.
        for (int32_t r = 0; r < rows; ++r) std::memset(field + int64_t(r) * rowBytes, 0, size_t(cols));
        for (int32_t i = 1; i <= 7; ++i) {
            if (abortProc()) return finish(1);
            for (int32_t v = 0; v < 256; ++v) table[v] = v >> i;
            AddNoiseToRect(field, gridRows, gridCols, rowBytes, noise, table);
            DoubleRect(field, gridRows, gridCols, rows, cols, rowBytes, scratch);
        }
    } else {
        // The stark mode starts at 128 with signed noise: s = 0 adds v - 128 (-128 to 127) and s =
        // 7 adds (v & 1) - 1 (-1 to 0); that gives eight noise rounds but only seven doublings.
        for (int32_t r = 0; r < rows; ++r) std::memset(field + int64_t(r) * rowBytes, 128, size_t(cols));
        for (int32_t s = 0; s <= 7; ++s) {
            for (int32_t v = 0; v < 256; ++v) table[v] = (v & (255 >> s)) - (128 >> s);
            AddNoiseToRect(field, gridRows, gridCols, rowBytes, noise, table);
            if (s == 7) break;
            if (abortProc()) return finish(1);
            DoubleRect(field, gridRows, gridCols, rows, cols, rowBytes, scratch);
        }
    }
    return finish(0);
}

void DoCopyRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                int32_t outStride)
{
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(out + int64_t(r) * outStride, cloud + int64_t(r) * cloudStride, size_t(cols));
}

void DoMapRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride, int32_t outStride,
               const uint8_t *map)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *c = cloud + int64_t(r) * cloudStride;
        uint8_t *o = out + int64_t(r) * outStride;
        // The cloud value picks a shade between the plane's background and foreground.
        for (int32_t x = 0; x < cols; ++x) o[x] = map[c[x]];
    }
}

void DoDifferenceCopyRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                          int32_t outStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *c = cloud + int64_t(r) * cloudStride;
        uint8_t *o = out + int64_t(r) * outStride;
        // An image value of 200 over a cloud value of 50 becomes 150, and so does 50 over 200.
        for (int32_t x = 0; x < cols; ++x) o[x] = uint8_t(std::abs(int32_t(o[x]) - int32_t(c[x])));
    }
}

void DoDifferenceMapRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                         int32_t outStride, const uint8_t *map)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *c = cloud + int64_t(r) * cloudStride;
        uint8_t *o = out + int64_t(r) * outStride;
        // The same difference, taken against the mapped shade instead of the raw cloud value.
        for (int32_t x = 0; x < cols; ++x) o[x] = uint8_t(std::abs(int32_t(o[x]) - int32_t(map[c[x]])));
    }
}

}  // namespace clouds
