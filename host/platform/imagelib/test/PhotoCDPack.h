// Small PhotoCD image packs for the tests, built from the format's layout:
// the pack information ("PCD_IPI" at byte 2048, the attributes at 0xE02)
// and the plain levels (Base/16, Base/4, Base at sectors 4, 23, 96: two
// luma rows, then one row of each chroma channel at half width), with
// samples from a function of (level, plane, x, y).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pcdtest {

constexpr size_t kSector = 2048;
constexpr int kPlainWidth[4] = {0, 192, 384, 768};
constexpr int kPlainHeight[4] = {0, 128, 256, 512};
constexpr size_t kPlainSector[4] = {0, 4, 23, 96};

// Plane 0 luma (w x h), 1 and 2 chroma (w/2 x h/2).
using Sample = std::function<uint8_t(int level, int plane, int x, int y)>;

inline uint8_t DefaultSample(int level, int plane, int x, int y)
{
    return uint8_t(x * (3 + plane) + y * (7 + 2 * level) + plane * 50 + ((x ^ y) & 5));
}

// Bytes of level `level` (1 to 3).
inline std::vector<uint8_t> PlainLevel(int level, const Sample &s)
{
    const int w = kPlainWidth[level], h = kPlainHeight[level];
    std::vector<uint8_t> out;
    out.reserve(size_t(w) * size_t(h) * 3 / 2);
    for (int g = 0; g < h / 2; ++g) {
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < w; ++x) out.push_back(s(level, 0, x, 2 * g + r));
        for (int p = 1; p <= 2; ++p)
            for (int x = 0; x < w / 2; ++x) out.push_back(s(level, p, x, g));
    }
    return out;
}

// A pack holding levels 1 to `levels` with the rotation field `rotation`.
inline std::vector<uint8_t> MakePack(int levels, int rotation = 0, const Sample &s = DefaultSample)
{
    std::vector<uint8_t> pack(kSector * 4, 0);
    for (size_t i = 0; i < kSector; ++i) pack[i] = 0xFF;
    const char mark[] = "PCD_IPI";
    for (int i = 0; i < 7; ++i) pack[kSector + size_t(i)] = uint8_t(mark[i]);
    pack[0xE02] = uint8_t(rotation & 3);
    for (int level = 1; level <= levels; ++level) {
        const std::vector<uint8_t> bytes = PlainLevel(level, s);
        pack.resize(kPlainSector[level] * kSector, 0);
        pack.insert(pack.end(), bytes.begin(), bytes.end());
    }
    return pack;
}

}  // namespace pcdtest
