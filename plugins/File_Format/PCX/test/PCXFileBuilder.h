// PCX files built field by field for the tests (little-endian words).
#pragma once

#include <cstdint>
#include <vector>

// The defaults describe a version 5, eight-bit, single-plane, 1 by 1 file with two bytes per line.
// Both palettes start all zero.
struct PcxBuilder {
    uint8_t version = 5, bitsPerPixel = 8, nPlanes = 1;
    int width = 1, height = 1;
    int bytesPerLine = 2;
    int paletteInfo = 1;
    int hRes = 72, vRes = 72;
    uint8_t palette16[48] = {};
    std::vector<uint8_t> data;  // run-length data as it goes into the file
    bool trailing = false;
    uint8_t trailingPalette[768] = {};

    void colour16(int j, uint8_t r, uint8_t g, uint8_t b)
    {
        palette16[3 * j] = r;
        palette16[3 * j + 1] = g;
        palette16[3 * j + 2] = b;
    }
    void colour256(int i, uint8_t r, uint8_t g, uint8_t b)
    {
        // Setting any 256-colour entry makes file() append the trailing palette.
        trailing = true;
        trailingPalette[3 * i] = r;
        trailingPalette[3 * i + 1] = g;
        trailingPalette[3 * i + 2] = b;
    }
    // Literal bytes, each coded so that it stands alone.
    PcxBuilder &bytes(const std::vector<uint8_t> &b)
    {
        for (uint8_t v : b) {
            // A byte of 0xC0 or more would read as a count, so it is preceded by a count of one.
            if (v >= 0xC0) data.push_back(0xC1);
            data.push_back(v);
        }
        return *this;
    }
    PcxBuilder &run(int count, uint8_t v)
    {
        while (count > 0) {
            // The low six bits hold the count, so long runs are split: 100 gives 63, then 37.
            int n = count > 63 ? 63 : count;
            data.push_back(uint8_t(0xC0 | n));
            data.push_back(v);
            count -= n;
        }
        return *this;
    }
    std::vector<uint8_t> file() const
    {
        // The header is 128 bytes. xMin and yMin at offsets 4 and 6 stay zero, so width and height
        // only set xMax and yMax.
        std::vector<uint8_t> f(128, 0);
        auto word = [&f](int at, int v) {
            f[size_t(at)] = uint8_t(v);
            f[size_t(at) + 1] = uint8_t(v >> 8);
        };
        f[0] = 10;
        f[1] = version;
        f[2] = 1;
        f[3] = bitsPerPixel;
        word(8, width - 1);
        word(10, height - 1);
        word(12, hRes);
        word(14, vRes);
        for (int i = 0; i < 48; ++i) f[size_t(16 + i)] = palette16[i];
        f[65] = nPlanes;
        word(66, bytesPerLine);
        word(68, paletteInfo);
        f.insert(f.end(), data.begin(), data.end());
        if (trailing) {
            // Marker byte 12, then the 768 palette bytes.
            f.push_back(12);
            f.insert(f.end(), trailingPalette, trailingPalette + 768);
        }
        return f;
    }
};
