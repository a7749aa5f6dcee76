// The block transforms and the per-block loops around them, with a
// portable version of each and, where the processor has AVX2, a vector
// version that gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Forward DCT of the 8 x 8 samples at `src` (rows `stride` bytes apart).
// out[h * 8 + v] holds the scaled coefficient of horizontal frequency h and
// vertical frequency v (the transpose of the natural order). Returns the
// significance mask of the result against `threshold` (see below).
using DCTForwardProc = uint64_t (*)(const uint8_t *src, ptrdiff_t stride, int32_t out[64], const int32_t threshold[64]);

// Inverse DCT of a block held as in[h * 8 + v] (scaled, dequantised; the
// DC entry already carries kInverseDCOffset) into 8 x 8 clamped samples.
// Leaves `in` all zeros, ready for the next block's coefficients.
using DCTInverseProc = void (*)(int32_t in[64], uint8_t *dst, ptrdiff_t stride);

// Bit k is set when coefficient k is significant: f[k] >= t[k] or
// f[k] < -t[k].
using DCTSignificanceProc = uint64_t (*)(const int32_t f[64], const int32_t t[64]);

// Converts the leading pixels of a row of interleaved RGB (three bytes a
// pixel) as the encoder's colour tables do: Y into `y` and, when `cb` is not
// null, Cb and Cr into `cb` and `cr`, one per pixel or, with `pairs`, one per
// pair of pixels (their average). `complement` converts 255 - v (YCCK).
// Returns how many pixels it converted (a multiple of 16, at most width);
// the caller converts the rest.
using DCTRowYCCProc = int (*)(const uint8_t *row, int width, uint8_t *y, uint8_t *cb, uint8_t *cr, bool pairs,
                              bool complement);

// Converts the leading pixels of a row of Y, Cb and Cr samples to
// interleaved RGB (three bytes a pixel) as the decoder's colour tables do:
// Cb and Cr one per pixel or, with `pairs`, one per pair of pixels. Returns
// how many pixels it converted (a multiple of 16, at most width); the caller
// converts the rest.
using DCTRowRGBProc = int (*)(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int width, uint8_t *rgb,
                              bool pairs);

struct DCTKernelSet {
    DCTForwardProc forward;
    DCTInverseProc inverse;
    DCTSignificanceProc significance;
    DCTRowYCCProc rowYCC;
    DCTRowRGBProc rowRGB;
};

// The encoder's colour coefficients: Y on a 2^16 scale, Cb and Cr on 2^18
// (each row sums to zero, so that grey has no chroma).
constexpr int32_t kYCoef[3] = {19595, 38470, 7471};
constexpr int32_t kCbCoef[3] = {-44231, -86841, 131072};
constexpr int32_t kCrCoef[3] = {131072, -109756, -21316};

// The decoder's colour coefficients, for x = Cb - 128 or Cr - 128:
// R = Y + (kCrToR x + 2^15) >> 16, B = Y + (kCbToB x + 2^15) >> 16,
// G = Y + (kCbToG xb + kCrToG xr + 2^19) >> 20, each clamped to 0..255.
constexpr int32_t kCrToR = 91881;
constexpr int32_t kCbToB = 116130;
constexpr int32_t kCbToG = -360857;
constexpr int32_t kCrToG = -748830;

const DCTKernelSet &DCTPortableKernels();
// The AVX2 set, or null when the processor (or the build) has none.
const DCTKernelSet *DCTAVX2Kernels();
// The set encoders and decoders opened from now on use: the fastest this
// processor runs, unless DCTChooseKernels has named one.
const DCTKernelSet &DCTKernels();
// Makes `set` the one DCTKernels gives (null: the fastest again). For
// comparing whole encodings and decodings of the two sets.
void DCTChooseKernels(const DCTKernelSet *set);
