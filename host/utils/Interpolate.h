// Resampling of one plane at Fixed source positions, and the small math
// tables the distortion filters share.
#pragma once

#include "protocol/FilterRecord.h"
#include "protocol/Types.h"

// A source position: vertical, then horizontal, each Fixed 16.16, relative
// to the top-left of the source rectangle.
struct CoordPair {
    Fixed v;
    Fixed h;
};
static_assert(sizeof(CoordPair) == 8);

enum : int16_t {
    kInterpolateNearest = 0,
    kInterpolateBilinear = 1,
    kInterpolateBicubic = 2,
};

extern "C" {

// Samples src at each of rows x cols pairs (row-major), positions limited to
// [minV, maxV) x [minH, maxH), one byte each into dst.
void Interpolate2D(FilterRecord *record, const CoordPair *pairs, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minV, int32_t maxV, int32_t minH, int32_t maxH,
                   int16_t method);
// The same over `planes` interleaved planes: plane k is byte k of each
// source and destination pixel. Every plane gets exactly the value
// Interpolate2D gives it; the position work is done once per pixel.
void InterpolatePlanes2D(FilterRecord *record, const CoordPair *pairs, const uint8_t *src, uint8_t *dst,
                         int32_t rows, int32_t cols, int32_t srcRowStride, int32_t srcColumnStride,
                         int32_t dstRowStride, int32_t dstColumnStride, int32_t planes, int32_t minV, int32_t maxV,
                         int32_t minH, int32_t maxH, int16_t method);
// One horizontal Fixed position per output pixel; the row stays the same.
void Interpolate1D(FilterRecord *record, const Fixed *positions, const uint8_t *src, uint8_t *dst, int32_t rows,
                   int32_t cols, int32_t srcRowStride, int32_t srcColumnStride, int32_t dstRowStride,
                   int32_t dstColumnStride, int32_t minH, int32_t maxH, int16_t method);
// The same over `planes` interleaved planes: plane k is byte k of each
// source and destination pixel. Every plane gets exactly the value
// Interpolate1D gives it; the position work is done once per pixel.
void InterpolatePlanes1D(FilterRecord *record, const Fixed *positions, const uint8_t *src, uint8_t *dst,
                         int32_t rows, int32_t cols, int32_t srcRowStride, int32_t srcColumnStride,
                         int32_t dstRowStride, int32_t dstColumnStride, int32_t planes, int32_t minH, int32_t maxH,
                         int16_t method);

// Entry k = 16384 * sqrt(1 + (k / 256)^2), rounded, for k = 0..256.
extern const uint16_t HypotTable[257];

int16_t myabs(int16_t x);

struct HSVColor {
    uint16_t hue;
    uint16_t saturation;
    uint16_t value;
};
void RGB2HSV(const RGBColor *rgb, HSVColor *hsv);
void HSV2RGB(const HSVColor *hsv, RGBColor *rgb);

}  // extern "C"
