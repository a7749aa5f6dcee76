/*
 * Converts pixel rows to and from bit planes eight pixels at a time, holding each group in a
 * 64-bit word with pixel j in byte j. Merging ORs each plane's byte, spread through kSpread and
 * shifted by its plane number, into the word and stores it. Splitting loads the word and gathers
 * bit i of all eight pixels for each plane. The RGB forms do this per channel on planes 0-7, 8-15
 * and 16-23, and the split forms zero each plane row past its last used byte.
 */
#include "BitPlanes.h"

#include <array>
#include <cstring>

namespace iff {

namespace {

// Byte j of kSpread[b] is bit 7 - j of b: one plane byte spread over the
// eight pixels it covers (pixel j in byte j, little-endian).
constexpr std::array<uint64_t, 256> MakeSpread()
{
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            if (b & (0x80 >> j)) t[size_t(b)] |= uint64_t(1) << (8 * j);
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpread();

// Bit `bit` of each of eight pixel bytes gathered into one plane byte,
// pixel 0 in the most significant bit.
inline uint8_t Gather(uint64_t pixels, int bit)
{
    const uint64_t lanes = (pixels >> bit) & 0x0101010101010101ull;
    // The multiplier places lane j (bit 8j) at bits 8j + 9k. Only j + k = 7 lands in the top byte,
    // at bit 56 + k, so pixel 7 - k becomes bit k with no carries between lanes.
    return uint8_t((lanes * 0x8040201008040201ull) >> 56);
}

inline uint64_t Load8(const uint8_t *p, int32_t n)
{
    // Bytes past n stay 0, so a group cut short by the row's end gathers 0 bits for the missing
    // pixels.
    uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(b, p, size_t(n));
    uint64_t v = 0;
    for (int j = 7; j >= 0; --j) v = (v << 8) | b[j];
    return v;
}

inline void Store8(uint64_t v, uint8_t *p, int32_t n)
{
    // Only n bytes are written, so the last group of a row never writes past `width` values.
    for (int32_t j = 0; j < n; ++j) p[j] = uint8_t(v >> (8 * j));
}

inline uint64_t MergeGroup(const uint8_t *planeRows, int32_t l, int planes, int32_t k)
{
    uint64_t v = 0;
    // Plane i's bit lands in bit i of each pixel byte; with at most eight planes no bit reaches
    // the next pixel.
    for (int i = 0; i < planes; ++i) v |= kSpread[planeRows[size_t(i) * size_t(l) + size_t(k)]] << i;
    return v;
}

}  // namespace

void MergePlanes(const uint8_t *planeRows, int32_t l, int planes, int32_t width, uint8_t *values)
{
    for (int32_t x = 0, k = 0; x < width; x += 8, ++k) {
        const int32_t n = width - x < 8 ? width - x : 8;
        Store8(MergeGroup(planeRows, l, planes, k), values + x, n);
    }
}

void MergeRGBPlanes(const uint8_t *planeRows, int32_t l, int32_t width, uint8_t *rgb)
{
    for (int32_t x = 0, k = 0; x < width; x += 8, ++k) {
        const int32_t n = width - x < 8 ? width - x : 8;
        const uint64_t r = MergeGroup(planeRows, l, 8, k);
        const uint64_t g = MergeGroup(planeRows + size_t(8) * size_t(l), l, 8, k);
        const uint64_t b = MergeGroup(planeRows + size_t(16) * size_t(l), l, 8, k);
        uint8_t *p = rgb + size_t(3) * size_t(x);
        for (int32_t j = 0; j < n; ++j) {
            p[3 * j] = uint8_t(r >> (8 * j));
            p[3 * j + 1] = uint8_t(g >> (8 * j));
            p[3 * j + 2] = uint8_t(b >> (8 * j));
        }
    }
}

void SplitPlanes(const uint8_t *values, int32_t width, int planes, int32_t l, uint8_t *planeRows)
{
    // Plane bytes that hold pixels: width 17 gives 3 of l = 4, so byte 3 of each plane row is
    // zeroed below.
    const int32_t used = (width + 7) >> 3;
    for (int32_t x = 0, k = 0; x < width; x += 8, ++k) {
        const int32_t n = width - x < 8 ? width - x : 8;
        const uint64_t v = Load8(values + x, n);
        for (int i = 0; i < planes; ++i) planeRows[size_t(i) * size_t(l) + size_t(k)] = Gather(v, i);
    }
    for (int i = 0; i < planes; ++i)
        if (l > used) std::memset(planeRows + size_t(i) * size_t(l) + size_t(used), 0, size_t(l - used));
}

void SplitRGBPlanes(const uint8_t *rgb, int32_t width, int32_t l, uint8_t *planeRows)
{
    const int32_t used = (width + 7) >> 3;
    for (int32_t x = 0, k = 0; x < width; x += 8, ++k) {
        const int32_t n = width - x < 8 ? width - x : 8;
        uint64_t c[3] = {0, 0, 0};
        const uint8_t *p = rgb + size_t(3) * size_t(x);
        for (int32_t j = 0; j < n; ++j)
            for (int ch = 0; ch < 3; ++ch) c[ch] |= uint64_t(p[3 * j + ch]) << (8 * j);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 8; ++i) planeRows[size_t(8 * ch + i) * size_t(l) + size_t(k)] = Gather(c[ch], i);
    }
    for (int i = 0; i < 24; ++i)
        if (l > used) std::memset(planeRows + size_t(i) * size_t(l) + size_t(used), 0, size_t(l - used));
}

}  // namespace iff
