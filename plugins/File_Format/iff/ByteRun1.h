// ByteRun1, the run-length code of ILBM bodies: a control byte n from 0 to
// 127 is followed by n + 1 literal bytes, one from -127 to -1 by one byte
// repeated 1 - n times; -128 is a no-op.
#pragma once

#include <cstdint>

namespace iff {

// The most MyPackBits writes for `n` bytes.
constexpr int32_t PackedBound(int32_t n) { return n + (n + 127) / 128; }

// Packs one row of `n` bytes into `dst` (room for PackedBound(n)); returns
// the bytes written. Runs of three or more equal bytes (or a pair ending
// the row) become run codes of at most 128 bytes; literals hold at most 128
// bytes and end where a run of three begins.
int32_t MyPackBits(const uint8_t *src, int32_t n, uint8_t *dst);

// Unpacks whole codes from `src` (srcLength bytes) into `dst` until it
// holds dstLength bytes or `src` holds no complete code; `consumed` gets
// the bytes used. A code reaching past the end of `dst` is cut there, its
// rest dropped. Returns the bytes produced.
int32_t MyUnpackBits(const uint8_t *src, int32_t srcLength, int32_t &consumed, uint8_t *dst, int32_t dstLength);

}  // namespace iff
