// The fonts behind QuickDraw text: font family numbers and names mapped
// onto three DejaVu faces (Sans, Sans Bold, Sans Mono and its bold),
// glyphs rendered in monochrome by FreeType at whole pixel sizes, and
// widths taken from the rendered glyphs. Not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridedu::qd {

// A rendered glyph: 1-bit rows (leftmost pixel in bit 7), placed with its
// top-left at (pen x + left, baseline - top); the pen then moves by advance.
struct Glyph {
    int32_t advance = 0;
    int32_t left = 0, top = 0;
    int32_t width = 0, rows = 0, pitch = 0;
    std::vector<uint8_t> bits;
    bool Bit(int32_t x, int32_t y) const { return (bits[size_t(y * pitch + x / 8)] >> (7 - x % 8)) & 1; }
};

struct FontMetrics {
    int32_t ascent = 0, descent = 0, leading = 0, widMax = 0;
};

// Which face and size a port's text state selects.
struct FontKey {
    int face = 0;        // 0 Sans, 1 Sans Bold, 2 Sans Mono, 3 Sans Mono Bold
    int size = 12;       // pixels per em
    bool italic = false; // slanted by a shear
    bool operator<(const FontKey &o) const
    {
        return face != o.face ? face < o.face : size != o.size ? size < o.size : italic < o.italic;
    }
};
FontKey KeyFor(int16_t font, int16_t size, uint8_t face);

// The glyph of a Mac Roman character; null when the face cannot be loaded.
// Control characters (0-31, 127) have no glyph and no width.
const Glyph *GlyphFor(const FontKey &key, uint8_t ch);
FontMetrics MetricsFor(const FontKey &key);
// The Unicode character of a Mac Roman one.
uint32_t MacRomanToUnicode(uint8_t ch);
// Font family number of a name (case-insensitive); -1 when unknown.
int FontNumberOf(const std::string &name);
// Name of a family number; empty when unknown.
std::string FontNameOf(int number);
// False once a face file turned out to be missing or unreadable.
bool FontsAvailable();

}  // namespace ridedu::qd
