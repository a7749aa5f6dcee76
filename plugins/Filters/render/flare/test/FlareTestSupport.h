// Shared fixtures of the flare tests: globals with a screen table and
// profile tables, small pixel buffers, and models written from the
// description of the drawing rules (not from the code under test).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "FlareDraw.h"
#include "utils/Interpolate.h"

namespace flaretest {

struct Globals {
    flare::FlareGlobals g;
    explicit Globals(int32_t tableSize = 0)
    {
        g.screen = flare::BuildMegaTable();
        if (tableSize) flare::AllocateTables(g, tableSize);
    }
    ~Globals()
    {
        flare::FreeTables(g);
        flare::FreeMegaTable(g.screen);
    }
    Globals(const Globals &) = delete;
    Globals &operator=(const Globals &) = delete;
};

// An image buffer of `planes` bytes a pixel with a recognisable pattern.
struct Image {
    int32_t width, height, planes;
    std::vector<uint8_t> bytes;
    Image(int32_t w, int32_t h, int32_t p, uint8_t seed = 17) : width(w), height(h), planes(p), bytes(size_t(w) * h * p)
    {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 37 + seed) % 251);
    }
    flare::FlareRender Render(int16_t lens = 0, float bright = 1.0f, float fx = 0.4f, float fy = 0.4f)
    {
        flare::FlareRender f{};
        f.lens = lens;
        f.rows = int16_t(height);
        f.cols = int16_t(width);
        f.rowBytes = width * planes;
        f.colBytes = planes;
        f.pixels = bytes.data();
        f.bright = bright;
        f.fx = fx;
        f.fy = fy;
        return f;
    }
    uint8_t *At(int32_t x, int32_t y) { return bytes.data() + (size_t(y) * width + x) * planes; }
};

// Screen blend as a formula.
inline uint8_t ScreenOf(int p, int v) { return uint8_t(255 - ((255 - p) * (255 - v)) / 255); }

// The fast hypotenuse as described: larger b, smaller a, b * T[a*256/b] >> 14.
inline int64_t HypotModel(int64_t x, int64_t y)
{
    x = std::llabs(x);
    y = std::llabs(y);
    const int64_t b = std::max(x, y), a = std::min(x, y);
    if (b == 0) return 0;
    return (b * HypotTable[a * 256 / b]) >> 14;
}

}  // namespace flaretest
