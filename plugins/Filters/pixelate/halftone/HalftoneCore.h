// The halftone screen's arithmetic, shared by the module and its tests:
// the dot images, the screen lattices of dot centres, their sort by row,
// and the averaging and drawing of one dot.
#pragma once

#include <cstdint>
#include <functional>

#include "protocol/Types.h"

namespace halftone {

// ---- Dot images -----------------------------------------------------------

// Square root of a Fixed by Newton steps, until a step changes it by less
// than 3/65536. Zero and negative arguments give 0 (a column beyond the
// circle has no height).
Fixed FixSqrt(Fixed v);

// The part of the unit cell at column `col`, row `row` of a quarter circle
// of radius R (Fixed, from the centre) that the circle covers, as a
// Fixed fraction: the trapezoid rule on the circle's height over the cell,
// the steps doubled (trapzd) until two estimates differ by at most
// 130/65536 (qtrap, at most 20 doublings).
Fixed trapzd(Fixed R, int32_t col, int32_t row, int n, Fixed previous);
Fixed qtrap(Fixed R, int32_t col, int32_t row);

// Dot image of radius R (Fixed) for maxrad: maxdiam x maxdiam bytes,
// row-major, 0 where the cell is wholly inside, 255 wholly outside,
// 255 - 255 x coverage between. The dot is centred on the corner between
// pixels maxrad - 1 and maxrad of both axes.
void calccirc(uint8_t *dot, int32_t maxrad, Fixed R);

// How far from the centre dot image i may differ from 255 (its radius
// rounded up, at most maxrad): drawing needs only that square.
int32_t DotReach(int32_t maxrad, Fixed circ);

// ---- Screen lattices --------------------------------------------------------

// One dot centre, in target coordinates (it may lie up to maxrad - 1
// outside the target). The list ends with plane -1.
struct Center {
    int32_t col;
    int32_t row;
    int16_t plane;
    int16_t reserved;
};
static_assert(sizeof(Center) == 12);

// The lattice of one target and radius: indices 0..count-1 on both axes,
// positions index x step - a, a being half the target's diagonal and step
// maxrad x sqrt 2 (as Fixed: FixMul(maxrad << 16, 92682)).
struct Lattice {
    int32_t width = 0, height = 0, maxrad = 0;
    double a = 0, step = 0;
    int32_t count = 0;
};
Lattice MakeLattice(int32_t width, int32_t height, int32_t maxrad);

// One plane's rotation: t = FixMul(angle << 16, 1144) radians, and its
// sine and cosine (FracSin, FracCos).
struct Rotation {
    double s = 0, c = 1;
};
Rotation RotationFor(int16_t degrees);

// The centre of lattice point (i, j) before rounding.
inline void CenterAt(const Lattice &l, const Rotation &r, int32_t i, int32_t j, double &x, double &y)
{
    const double u = double(i) * l.step - l.a, v = double(j) * l.step - l.a;
    x = l.width / 2.0 + u * r.c - v * r.s;
    y = l.height / 2.0 + u * r.s + v * r.c;
}

// Calls keep(col, row) for every kept centre of one plane, in lattice
// order (i outer, j inner), and line(i) after each i; line returning false
// stops the walk (false returned). A centre is kept when, rounded half up,
// it lies less than maxrad outside the target on every side. Only the
// points near the target are visited, so the cost follows the kept count.
bool WalkPlane(const Lattice &l, const Rotation &r, const std::function<void(int32_t, int32_t)> &keep,
               const std::function<bool(int32_t)> &line);

// The number of kept centres of `planes` planes (64 bits: the buffer is
// sized from it, plus the end mark).
int64_t CountCenters(const Lattice &l, const int16_t *angles, int32_t planes);

// Sorts centres by row: a quicksort whose pivot comes from the generator
// b = (b x 211 + 1663) mod 7875, small partitions by insertion. Every 32
// partitions `poll` is called; false from it stops the sort (false
// returned).
bool qcksrt(Center *c, int64_t n, const std::function<bool()> &poll);

// ---- Drawing ----------------------------------------------------------------

// One plane of the current band: sample (row, col) of the band at
// base[row x rowStride + col x colStride]; rows [top, bottom) of the target.
struct PlaneView {
    uint8_t *base = nullptr;
    int64_t rowStride = 0;
    int32_t colStride = 1;
};
struct BandGeometry {
    int32_t width = 0;   // target columns
    int32_t top = 0;     // first row the band holds (target coordinates)
    int32_t bottom = 0;  // one past its last
};

// The rounded mean of the plane over the part of the maxdiam square about
// (col, row) that lies in the band; 255 when none does.
uint8_t MeanUnder(const PlaneView &in, const BandGeometry &band, int32_t maxrad, int32_t col, int32_t row);

// Draws `dot` (maxdiam x maxdiam) about (col, row), clipped to the band,
// within `reach` of the centre: 0 where the dot is 0, o x d >> 8 where it
// is 1..254, unchanged where it is 255.
void DrawDot(const PlaneView &out, const BandGeometry &band, int32_t maxrad, int32_t reach, const uint8_t *dot,
             int32_t col, int32_t row);

}  // namespace halftone
