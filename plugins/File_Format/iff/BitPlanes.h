// Pixel rows to and from bit planes. A plane row holds l bytes; pixel x is
// bit 7 - (x mod 8) of byte x / 8, and plane i carries bit i of each pixel
// value. With 24 planes, planes 0-7 give red, 8-15 green, 16-23 blue.
// Both ways go eight pixels at a time through a table.
#pragma once

#include <cstdint>

namespace iff {

// `planes` (1 to 8) plane rows, one after another, into `width` values.
void MergePlanes(const uint8_t *planeRows, int32_t l, int planes, int32_t width, uint8_t *values);
// 24 plane rows into `width` interleaved red, green, blue pixels.
void MergeRGBPlanes(const uint8_t *planeRows, int32_t l, int32_t width, uint8_t *rgb);
// `width` values into `planes` plane rows of l bytes; bits past the last
// pixel are 0.
void SplitPlanes(const uint8_t *values, int32_t width, int planes, int32_t l, uint8_t *planeRows);
// `width` interleaved red, green, blue pixels into 24 plane rows.
void SplitRGBPlanes(const uint8_t *rgb, int32_t width, int32_t l, uint8_t *planeRows);

}  // namespace iff
