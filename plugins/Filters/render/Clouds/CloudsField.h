// The cloud field: noise added to a coarse grid whose resolution is doubled
// seven times by a four-tap interpolation that wraps around at the edges,
// and the colour maps and writers that put it into the image.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"

namespace clouds {

constexpr int32_t kMinField = 128;
constexpr int32_t kNoiseExtra = 8192;

// The field's size for a target: at least 128 each way, rows padded to a
// multiple of 4 (in 32 bits: a 16-bit count overflows past 32764).
struct FieldSize {
    int32_t width, height, rowBytes;
};
FieldSize SizeField(int32_t targetWidth, int32_t targetHeight);

// Noise bytes: the low bytes of successive Random() values.
void FillNoiseBuffer(uint8_t *noise, int32_t count);
// Four 256-byte maps, plane i: ((255 - a) x bg_i + a x fg_i + 127) / 255.
void FillColorMapBuffer(uint8_t *maps, const uint8_t background[4], const uint8_t foreground[4]);
// How many leading planes a colour mode colours through the maps.
int16_t MappedPlanes(int16_t colorMode, int16_t planeCount);

// The midpoint of four consecutive samples, clamped to 0..255.
inline int32_t Interp(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t v = (19 * (b + c) - 3 * (a + d) + 15) >> 5;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// Doubles n samples `stride` bytes apart in place, to at most `limit`;
// returns the new length.
int32_t DoubleSequence(uint8_t *samples, int32_t n, int32_t limit, int32_t stride);
// Doubles a rows x cols grid at the field's top-left: rows first, then
// columns; the new size is written back. With scratch space (at least
// DoublingScratchBytes) it works from copies, every column of a strip at
// once, which keeps to the cache; without, in place sequence by sequence.
// Both give the same field.
void DoubleRect(uint8_t *field, int32_t &rows, int32_t &cols, int32_t fieldRows, int32_t fieldCols, int32_t rowBytes,
                uint8_t *scratch = nullptr);
int32_t DoublingScratchBytes(int32_t fieldRows, int32_t fieldCols);
// Adds table[noise byte] to every cell of the grid, clamped; each grid row
// starts at a fresh random offset into the noise.
void AddNoiseToRect(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                    const int32_t table[256]);

// 0 on success; 1 when aborted, or (with a beep) when the field is smaller
// than 128 either way. A null abort routine never aborts.
int16_t GenerateClouds(uint8_t *field, int32_t rows, int32_t cols, int32_t rowBytes, const uint8_t *noise,
                       bool stark, AbortProc abortProc);

// The writers: one plane, pixels of a row consecutive.
using CopyProc = void (*)(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                          int32_t outStride);
using MapProc = void (*)(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                         int32_t outStride, const uint8_t *map);
void DoCopyRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                int32_t outStride);
void DoMapRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride, int32_t outStride,
               const uint8_t *map);
void DoDifferenceCopyRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                          int32_t outStride);
void DoDifferenceMapRect(const uint8_t *cloud, uint8_t *out, int32_t rows, int32_t cols, int32_t cloudStride,
                         int32_t outStride, const uint8_t *map);

}  // namespace clouds
