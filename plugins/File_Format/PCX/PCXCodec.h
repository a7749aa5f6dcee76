// The PCX run-length code and the pixel arrangements of its scan lines,
// free of any file or host state.
//
// Run-length code: a byte below 192 is one data byte; a byte of 192 or
// more carries a count in its low 6 bits and is followed by the data byte
// repeated count times.
#pragma once

#include <cstdint>

namespace pcx {

constexpr uint8_t kRunFlag = 0xC0;
constexpr int32_t kMaxRun = 63;

// Encodes `n` bytes (complemented when `complement`) into `out`, which must
// hold 2 x n bytes; returns the bytes written. Runs never leave the line.
int32_t EncodeLine(const uint8_t *line, int32_t n, bool complement, uint8_t *out);
// The length EncodeLine would give, without writing.
int64_t EncodedLength(const uint8_t *line, int32_t n, bool complement);

// Bit planes of a scan line: plane p holds bit p of each pixel, most
// significant bit first, `bytesPerPlane` bytes a plane.
// Splits `width` pixel values (below 2^nPlanes) into planes, zeroed first.
void SplitPlanes(const uint8_t *values, int32_t width, int nPlanes, int32_t bytesPerPlane, uint8_t *planes);
// Joins planes back into `width` values; bits past a plane's bytes count 0.
void JoinPlanes(const uint8_t *planes, int32_t bytesPerPlane, int nPlanes, int32_t width, uint8_t *values);

// Packed pixels of `bits` (1, 2 or 4) per pixel, leftmost in the most
// significant bits; within a pixel the higher bit has the higher weight.
// Pixels past `lineBytes` read as 0.
void UnpackPixels(const uint8_t *line, int32_t lineBytes, int bits, int32_t width, uint8_t *values);

}  // namespace pcx
