/*
 * Encodes and decodes ByteRun1 rows. MyPackBits emits a run code when at least three equal bytes
 * start at i, or when a pair ends the row. Otherwise it emits a literal that stops before such a
 * run. MyUnpackBits decodes only whole codes and reports how far it got, so a caller can supply
 * the rest of an unfinished code later.
 */
#include "ByteRun1.h"

#include <cstring>

namespace iff {

int32_t MyPackBits(const uint8_t *src, int32_t n, uint8_t *dst)
{
    int32_t i = 0, out = 0;
    while (i < n) {
        int32_t j = i + 1;
        while (j < n && j - i < 128 && src[j] == src[i]) ++j;
        const int32_t run = j - i;
        if (run >= 3 || (run == 2 && j == n)) {
            // A run of 3 gives 1 - 3 = -2, byte 0xFE; a run of 128 gives 0x81.
            dst[out++] = uint8_t(1 - run);
            dst[out++] = src[i];
            i = j;
            continue;
        }
        const int32_t start = i;
        while (i < n && i - start < 128) {
            if (i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2]) break;
            if (i + 2 == n && i > start && src[i] == src[i + 1]) break;
            ++i;
        }
        const int32_t count = i - start;
        dst[out++] = uint8_t(count - 1);
        std::memcpy(dst + out, src + start, size_t(count));
        out += count;
    }
    return out;
}

int32_t MyUnpackBits(const uint8_t *src, int32_t srcLength, int32_t &consumed, uint8_t *dst, int32_t dstLength)
{
    int32_t s = 0, d = 0;
    while (d < dstLength && s < srcLength) {
        const int n = int8_t(src[s]);
        if (n >= 0) {
            const int32_t count = n + 1;
            if (s + 1 + count > srcLength) break;
            // A code is cut at the end of dst, but s still skips all of its bytes.
            const int32_t take = count < dstLength - d ? count : dstLength - d;
            std::memcpy(dst + d, src + s + 1, size_t(take));
            d += take;
            s += 1 + count;
        } else if (n != -128) {
            if (s + 2 > srcLength) break;
            const int32_t count = 1 - n;
            const int32_t take = count < dstLength - d ? count : dstLength - d;
            std::memset(dst + d, src[s + 1], size_t(take));
            d += take;
            s += 2;
        } else {
            ++s;
        }
    }
    consumed = s;
    return d;
}

}  // namespace iff
