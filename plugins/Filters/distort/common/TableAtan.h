// The angle of a vector for per-pixel loops: the host's FixATan2 computes
// its arc tangent exactly to 62 bits, far more than a pixel position needs
// and slow enough to dominate a filter that asks for one angle per pixel.
// This form interpolates a table of 1025 arc tangents; the result is within
// 1/65536 radian of FixATan2 (the interpolation error is below 1e-7 radian).
#pragma once

#include <cmath>
#include <cstdint>

#include "protocol/Types.h"

namespace distort {

// atan(k / 1024) in radians, k = 0 ... 1025 (the entry past 1024 serves
// the interpolation at exactly 1024), filled when the module is loaded.
struct AtanTable {
    double v[1026];
    AtanTable();
};
extern const AtanTable kAtanTable;

// The angle of the vector (x, y) in (-pi, pi], in Fixed radians, with the
// conventions of FixATan2: 0 for (0, 0); the magnitude rounded, then signed.
inline Fixed TableATan2(int32_t x, int32_t y)
{
    if (x == 0 && y == 0) return 0;
    const double ax = std::fabs(double(x)), ay = std::fabs(double(y));
    const bool steep = ay > ax;
    const double t = (steep ? ax / ay : ay / ax) * 1024.0;
    const int k = int(t);
    const double *table = kAtanTable.v;
    const double angle0 = table[k] + (table[k + 1] - table[k]) * (t - k);
    constexpr double kPi = 3.14159265358979323846;
    double angle = steep ? kPi / 2 - angle0 : angle0;
    if (x < 0) angle = kPi - angle;
    const Fixed magnitude = Fixed(std::floor(angle * 65536.0 + 0.5));
    return y < 0 ? -magnitude : magnitude;
}

}  // namespace distort
