// PhotoCD image packs in the image library: the format's table entry, and
// the pieces its tests, benchmark and fuzz target reach directly.
//
// A pack holds a 2048-byte sector of its own, the image pack information
// ("PCD_IPI" at byte 2048, the attributes at 0xE02), then its images from
// the smallest up: Base/16 (192 x 128), Base/4 (384 x 256) and Base (768 x
// 512) at sectors 4, 23 and 96, each as groups of two luma rows followed by
// one row of each chroma channel at half width; then, where the pack holds
// them, 4Base (1536 x 1024, luma residuals) and 16Base (3072 x 2048, luma
// and chroma residuals): Huffman-coded differences over the bilinear
// doubling of the level below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImageLib.h"

namespace imagelib {

ilFormatEntry PhotoCDFormat();

// Width and height of image `index` (0 to 5).
int PhotoCDWidth(int index);
int PhotoCDHeight(int index);

// Doubles a w x h plane into `out` (2w x 2h): samples at even rows and
// columns kept, the ones between the rounded mean of their two or four
// neighbours, the last column and row repeated.
void PhotoCDUpsample(const uint8_t *in, int w, int h, uint8_t *out);

// Adds the Huffman-coded residuals of one level to its interpolated planes:
// `data` holds `n` bytes from the level's table sector on (followed by at
// least 16 readable bytes: the caller pads), `tables` is 1 (4Base: luma
// only) or 3 (16Base: luma, then the two chroma channels of w/2 x h/2).
// Rows begin with a sync (23 one bits and a zero), a plane (0 luma, 2 and
// 3 chroma) and a row number; a row of number h ends the level, as does
// the end of the data. False when the data contradicts itself (a bad
// table, a code no table holds, a row or plane out of range, a row longer
// than the image).
bool PhotoCDResiduals(const uint8_t *data, size_t n, int tables, uint8_t *luma, uint8_t *c1, uint8_t *c2, int w,
                      int h);

// Pixels x0 to x0 + n - 1 of one row to RGB: luma from the row `y`,
// chroma from the half-width rows `c1`, `c2` (pixel x takes sample x / 2),
// through tables: L = 1.3584 Y, c1 = 2.2179 (C1 - 156), c2 = 1.8215 (C2 -
// 137), R = L + c2, G = L - 0.194 c1 - 0.509 c2, B = L + c1, rounded and
// clamped.
// (Eight pixels at a time with AVX2 where the processor has it: the same
// integers as the tables.)
void PhotoCDRowToRGB(const uint8_t *y, const uint8_t *c1, const uint8_t *c2, int x0, int n, uint8_t *rgb);
// For tests: false keeps PhotoCDRowToRGB to the tables.
void PhotoCDUseVectors(bool on);

}  // namespace imagelib
