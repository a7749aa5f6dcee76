// Helpers shared by the QuickDraw tests: a small off-screen world made
// current for the length of a test, and pixels as ASCII art.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace qdtest {

// An off-screen world of the given depth and bounds, current while alive.
class World {
public:
    World(int16_t depth, Rect bounds, CTabHandle table = nullptr)
    {
        InitGraf(&qd.thePort);
        GetGWorld(&savedPort_, &savedDevice_);
        err_ = NewGWorld(&world_, depth, &bounds, table, nullptr, 0);
        if (world_) SetGWorld(world_, nullptr);
    }
    World(int16_t depth, int16_t width, int16_t height) : World(depth, Rect{0, 0, height, width}) {}
    ~World()
    {
        SetGWorld(savedPort_, savedDevice_);
        if (world_) DisposeGWorld(world_);
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    GWorldPtr get() const { return world_; }
    OSErr err() const { return err_; }

private:
    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
    OSErr err_ = noErr;
};

// The map's pixels inside its bounds as RGB triples.
inline std::vector<uint8_t> Pixels(const BitMap *bits)
{
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(ridedu::qd::ReadBitMapRGB(bits, bits->bounds, rgb));
    return rgb;
}

// One character per pixel: '.' white, '#' any other colour.
inline std::vector<std::string> Art(GrafPtr port)
{
    const Rect b = port->portBits.bounds;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(ridedu::qd::ReadPortRGB(port, b, rgb));
    std::vector<std::string> rows;
    const int w = b.right - b.left;
    for (int y = 0; y < b.bottom - b.top; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            row += (p[0] == 255 && p[1] == 255 && p[2] == 255) ? '.' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::string Joined(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows) s += r + "\n";
    return s;
}

// The colour of one pixel (local coordinates).
inline RGBColor PixelAt(int16_t h, int16_t v)
{
    RGBColor c;
    GetCPixel(h, v, &c);
    return c;
}

inline bool SameColor(const RGBColor &a, const RGBColor &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kRed{0xFFFF, 0, 0};
constexpr RGBColor kBlue{0, 0, 0xFFFF};

}  // namespace qdtest
