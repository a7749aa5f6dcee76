/*
 * Builds Mezzotint's lookup data and shapes its noise. PatternFor maps a menu type to a smoothing
 * shift and a kernel kind. BuildApplyTable stores Decide's 0-or-255 answer for every (noise,
 * value) pair. GenerateNoise draws row offsets and bytes from Random() and smooths the bytes.
 * ApplyKernel blurs a strided block in place and reports back the smaller valid size.
 */
#include "MezzotintTables.h"

#include <algorithm>

#include "ridedu/os/OSUtils.h"

namespace mezzotint {

Pattern PatternFor(int32_t type)
{
    // Types 5 and 9, and any unknown type, get no smoothing and kind 0, which ApplyKernel ignores.
    switch (type) {
    case 1: return {0, 1};
    case 2: return {0, 2};
    case 3: return {0, 3};
    case 4: return {0, 7};
    case 6: return {3, 6};
    case 7: return {4, 6};
    case 8: return {5, 6};
    case 10: return {3, 4};
    case 11: return {4, 5};
    case 12: return {5, 5};
    default: return {0, 0};
    }
}

uint8_t Decide(int32_t noise, int32_t value)
{
    // Below 128 the pixel turns on once value x noise reaches 16320: noise 127 gives 0 for value
    // 128 (16256) and 255 for value 129 (16383).
    if (noise < 128) return value * noise < 16320 ? 0 : 255;
    if (noise == 128) return value < 128 ? 0 : 255;
    // Here 2 x noise - 511 is negative, so the product grows as value falls: noise 129 with value
    // 126 gives 32637 > 32385 and so 0, while value 127 gives 32384 and so 255.
    return (2 * noise - 511) * (value - 255) > 32385 ? 0 : 255;
}

void BuildApplyTable(uint8_t *table)
{
    // ApplyIndex maps the 256 x 256 pairs one-to-one onto 0..65535, so each entry is written
    // exactly once.
    for (int32_t noise = 0; noise < 256; ++noise)
        for (int32_t value = 0; value < 256; ++value)
            table[ApplyIndex(uint8_t(noise), uint8_t(value))] = Decide(noise, value);
}

void SmoothNoise(uint8_t *bytes, int32_t count, int32_t s)
{
    if (s <= 0 || count <= 0) return;
    // Each byte becomes a rounded running average seeded with the first byte: for s = 1, bytes 0,
    // 255 become 0, 128.
    const int32_t keep = (1 << s) - 1, half = 1 << (s - 1);
    int32_t l = bytes[0];
    for (int32_t i = 0; i < count; ++i) {
        l = (bytes[i] + keep * l + half) >> s;
        bytes[i] = uint8_t(l);
    }
}

void GenerateNoise(uint8_t *bytes, int32_t byteCount, uint16_t *rowOffsets, int32_t rowCount, int32_t smoothing)
{
    // The offsets use the first Random() calls, masked to 0..32767, and the bytes take the low
    // bytes of the calls after them.
    for (int32_t i = 0; i < rowCount; ++i) rowOffsets[i] = uint16_t(Random() & 32767);
    for (int32_t i = 0; i < byteCount; ++i) bytes[i] = uint8_t(Random());
    SmoothNoise(bytes, byteCount, smoothing);
}

namespace {

inline uint8_t Clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Runs f(row0, row1, row2, c) over every window of a rows x cols area whose
// results keep `keepRows` x `keepCols`, writing each result at the window's
// upper-left. Rows are read before they are overwritten: the scan goes
// forward and each window reads only its own row from its column on, and
// the rows below.
template <typename F>
void Windows(uint8_t *b, int32_t stride, int32_t keepRows, int32_t keepCols, int32_t rowsNeeded, F f)
{
    for (int32_t r = 0; r < keepRows; ++r) {
        uint8_t *r0 = b + int64_t(r) * stride;
        // Kernels that read fewer rows get r0 in place of the unused row pointers, so no pointer
        // reaches below the rows they read.
        const uint8_t *r1 = rowsNeeded > 1 ? r0 + stride : r0;
        const uint8_t *r2 = rowsNeeded > 2 ? r0 + 2 * stride : r0;
        for (int32_t c = 0; c < keepCols; ++c) r0[c] = f(r0, r1, r2, c);
    }
}

}  // namespace

void ApplyKernel(int32_t kind, uint8_t *b, int32_t stride, int32_t &rows, int32_t &cols)
{
    switch (kind) {
    case 1:
        // Centre weight 12 and 1 for each neighbour, rounded over 16. Each result lands at its
        // window's top-left, so two rows and two columns drop off.
        rows -= 2, cols -= 2;
        Windows(b, stride, rows, cols, 3, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int32_t c) {
            return uint8_t((r0[c + 1] + r1[c] + 12 * r1[c + 1] + r1[c + 2] + r2[c + 1] + 8) >> 4);
        });
        break;
    case 2:
        rows -= 2, cols -= 2;
        Windows(b, stride, rows, cols, 3, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int32_t c) {
            return uint8_t((r0[c + 1] + r1[c] + 4 * r1[c + 1] + r1[c + 2] + r2[c + 1] + 4) >> 3);
        });
        break;
    case 3:
        rows -= 2, cols -= 2;
        Windows(b, stride, rows, cols, 3, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int32_t c) {
            // All cells but the bottom-right, rounded over 4, minus 128: eight 100s give (800 + 2)
            // >> 2 - 128 = 72.
            const int32_t sum = r0[c] + r0[c + 1] + r0[c + 2] + r1[c] + r1[c + 1] + r1[c + 2] + r2[c] + r2[c + 1];
            return Clamp(((sum + 2) >> 2) - 128);
        });
        break;
    case 4:
        // Vertical pair sums minus 128, keeping every column: 100 over 60 gives 32.
        rows -= 1;
        Windows(b, stride, rows, cols, 2, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *, int32_t c) {
            return Clamp(r0[c] + r1[c] - 128);
        });
        break;
    case 5:
        rows -= 1, cols -= 1;
        Windows(b, stride, rows, cols, 2, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *, int32_t c) {
            return Clamp(r0[c] + r0[c + 1] + r1[c] + r1[c + 1] - 382);
        });
        break;
    case 6:
        // Columns drop by three although each window reads two. Pair sums up to 126 give 0, higher
        // ones lose 127: 100 + 30 gives 3.
        cols -= 3;
        Windows(b, stride, rows, cols, 1, [](const uint8_t *r0, const uint8_t *, const uint8_t *, int32_t c) {
            const int32_t sum = r0[c] + r0[c + 1];
            return uint8_t(sum <= 126 ? 0 : std::min(sum - 127, 255));
        });
        break;
    case 7:
        rows -= 2, cols -= 2;
        Windows(b, stride, rows, cols, 3, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int32_t c) {
            return Clamp(((r0[c + 1] + r1[c] + r1[c + 1] + r1[c + 2] + r2[c] + r2[c + 2] + 2) >> 2) - 64);
        });
        // The second pass reads what the first pass left, with its own six-cell mask. A flat 128
        // gives (768 + 2) >> 2 - 64 = 128 in both passes.
        rows -= 2, cols -= 2;
        Windows(b, stride, rows, cols, 3, [](const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int32_t c) {
            return Clamp(((r0[c] + r0[c + 2] + r1[c] + r1[c + 1] + r1[c + 2] + r2[c + 1] + 2) >> 2) - 64);
        });
        break;
    default: break;
    }
}

}  // namespace mezzotint
