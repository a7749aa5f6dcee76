// Conversions between 16-bit RGB and HSV.
//
// Components run 0..65535, where 65535 is full intensity or full saturation.
// Hue measures a whole turn in 65536 steps: one step is 360/65536 degrees,
// 0 is red, 65536/6 (10922.67) yellow, 21845.33 green, and so on; 65535 lies
// just short of 360 degrees. Each result is rounded to nearest once, from
// exact integer arithmetic (halves round up; a hue that rounds to 65536
// wraps to 0). Grey (and black) has hue 0 and saturation 0.
//
// Round trips: value and the largest and smallest RGB components come back
// within one step. The middle component can be off by up to about three
// steps when the colour is strongly saturated, because 16-bit hue has only
// about 10923 steps per sixth of the circle against 65536 component levels.
#include "utils/Interpolate.h"

namespace {

inline uint64_t DivRound(uint64_t num, uint64_t den) { return (2 * num + den) / (2 * den); }

}  // namespace

extern "C" {

void RGB2HSV(const RGBColor *rgb, HSVColor *hsv)
{
    if (!rgb || !hsv) return;
    const int64_t r = rgb->red, g = rgb->green, b = rgb->blue;
    const int64_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int64_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int64_t delta = max - min;

    HSVColor out{0, 0, uint16_t(max)};
    if (delta > 0) {
        out.saturation = uint16_t(DivRound(uint64_t(delta) * 65535, uint64_t(max)));
        // Position on the circle in sixths, times delta: [-delta, 5 delta).
        int64_t sixths;
        if (max == r)
            sixths = g - b;
        else if (max == g)
            sixths = 2 * delta + (b - r);
        else
            sixths = 4 * delta + (r - g);
        if (sixths < 0) sixths += 6 * delta;
        out.hue = uint16_t(DivRound(uint64_t(sixths) * 65536, uint64_t(6 * delta)) & 0xFFFF);
    }
    *hsv = out;
}

void HSV2RGB(const HSVColor *hsv, RGBColor *rgb)
{
    if (!hsv || !rgb) return;
    const uint64_t v = hsv->value, s = hsv->saturation;
    if (s == 0) {
        *rgb = RGBColor{uint16_t(v), uint16_t(v), uint16_t(v)};
        return;
    }
    const uint32_t h6 = uint32_t(hsv->hue) * 6;
    const uint32_t sector = h6 >> 16;
    const uint64_t f = h6 & 0xFFFF;  // position inside the sector, 16 bits
    const uint64_t full = uint64_t(65535) << 16;
    const uint16_t p = uint16_t(DivRound(v * (65535 - s), 65535));
    const uint16_t q = uint16_t(DivRound(v * (full - s * f), full));            // falling edge
    const uint16_t t = uint16_t(DivRound(v * (full - s * (65536 - f)), full));  // rising edge
    const uint16_t w = uint16_t(v);
    switch (sector) {
    case 0: *rgb = RGBColor{w, t, p}; break;
    case 1: *rgb = RGBColor{q, w, p}; break;
    case 2: *rgb = RGBColor{p, w, t}; break;
    case 3: *rgb = RGBColor{p, q, w}; break;
    case 4: *rgb = RGBColor{t, p, w}; break;
    default: *rgb = RGBColor{w, p, q}; break;
    }
}

}  // extern "C"
