#include "CloudsField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "protocol/FilterRecord.h"
#include "ridedu/OSUtils.h"

namespace clouds {

FieldSize SizeField(int32_t targetWidth, int32_t targetHeight)
{
    FieldSize f;
    f.width = std::max(targetWidth, kMinField);
    f.height = std::max(targetHeight, kMinField);
    f.rowBytes = (f.width + 3) & ~3;
    return f;
}

void FillNoiseBuffer(uint8_t *noise, int32_t count)
{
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
    const int32_t m = i % n;
    return m < 0 ? m + n : m;
}

}  // namespace

int32_t DoubleSequence(uint8_t *s, int32_t n, int32_t limit, int32_t stride)
{
    if (n <= 0) return n;
    const int32_t m = std::min(2 * n, limit);
    const int32_t q = (m + 1) >> 1;
    auto at = [&](int32_t i) -> int32_t { return s[int64_t(Wrap(i, n)) * stride]; };
    // The midpoints that reach across the ends, taken before anything moves.
    const int32_t p1 = Interp(at(-1), at(0), at(1), at(2));
    const int32_t pa = Interp(at(q - 3), at(q - 2), at(q - 1), at(q));
    const int32_t pb = Interp(at(q - 2), at(q - 1), at(q), at(q + 1));
    // Spread the samples to the even positions, from the end backwards.
    for (int32_t k = q - 1; k >= 1; --k) s[int64_t(2 * k) * stride] = s[int64_t(k) * stride];
    if (q >= 4)
        for (int32_t k = 1; k <= q - 3; ++k) {
            const uint8_t *e = s + int64_t(2 * k - 2) * stride;
            s[int64_t(2 * k + 1) * stride] = uint8_t(Interp(e[0], e[int64_t(2) * stride], e[int64_t(4) * stride],
                                                            e[int64_t(6) * stride]));
        }
    if (m > 1) s[stride] = uint8_t(p1);
    if (m > 3) {
        s[int64_t(2 * q - 3) * stride] = uint8_t(pa);
        if (2 * q - 1 < m) s[int64_t(2 * q - 1) * stride] = uint8_t(pb);
    }
    return m;
}

void DoubleRect(uint8_t *field, int32_t &rows, int32_t &cols, int32_t fieldRows, int32_t fieldCols, int32_t rowBytes)
{
    int32_t newCols = cols;
    for (int32_t r = 0; r < rows; ++r) newCols = DoubleSequence(field + int64_t(r) * rowBytes, cols, fieldCols, 1);
    int32_t newRows = rows;
    for (int32_t c = 0; c < newCols; ++c) newRows = DoubleSequence(field + c, rows, fieldRows, rowBytes);
    rows = newRows;
    cols = newCols;
}

void AddNoiseToRect(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                    const int32_t table[256])
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *n = noise + (Random() & 0x1FFF);
        uint8_t *row = field + int64_t(r) * rowBytes;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t v = row[c] + table[n[c]];
            row[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

namespace {

Boolean NullAbortProc() { return 0; }

}  // namespace

int16_t GenerateClouds(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                       bool stark, AbortProc abortProc)
{
    if (rows < kMinField || cols < kMinField) {
        SysBeep(1);
        return 1;
    }
    if (!abortProc) abortProc = NullAbortProc;
    int32_t gridRows = (rows + 127) >> 7, gridCols = (cols + 127) >> 7;
    int32_t table[256];
    if (!stark) {
        for (int32_t r = 0; r < rows; ++r) std::memset(field + int64_t(r) * rowBytes, 0, size_t(cols));
        for (int32_t i = 1; i <= 7; ++i) {
            if (abortProc()) return 1;
            for (int32_t v = 0; v < 256; ++v) table[v] = v >> i;
            AddNoiseToRect(field, gridRows, gridCols, rowBytes, noise, table);
            DoubleRect(field, gridRows, gridCols, rows, cols, rowBytes);
        }
    } else {
        for (int32_t r = 0; r < rows; ++r) std::memset(field + int64_t(r) * rowBytes, 128, size_t(cols));
        for (int32_t s = 0; s <= 7; ++s) {
            for (int32_t v = 0; v < 256; ++v) table[v] = (v & (255 >> s)) - (128 >> s);
            AddNoiseToRect(field, gridRows, gridCols, rowBytes, noise, table);
            if (s == 7) break;
            if (abortProc()) return 1;
            DoubleRect(field, gridRows, gridCols, rows, cols, rowBytes);
        }
    }
    return 0;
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
        for (int32_t x = 0; x < cols; ++x) o[x] = map[c[x]];
    }
}

void DoDifferenceCopyRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                          int32_t outStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *c = cloud + int64_t(r) * cloudStride;
        uint8_t *o = out + int64_t(r) * outStride;
        for (int32_t x = 0; x < cols; ++x) o[x] = uint8_t(std::abs(int32_t(o[x]) - int32_t(c[x])));
    }
}

void DoDifferenceMapRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                         int32_t outStride, const uint8_t *map)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *c = cloud + int64_t(r) * cloudStride;
        uint8_t *o = out + int64_t(r) * outStride;
        for (int32_t x = 0; x < cols; ++x) o[x] = uint8_t(std::abs(int32_t(o[x]) - int32_t(map[c[x]])));
    }
}

}  // namespace clouds
