// The natural cubic spline through Shear's control points, in Fixed
// arithmetic through the host's FixMul and FixDiv (fetched once by trap
// number): slopes from a tridiagonal system, then cubic Hermite segments.
// The parameter is the row, the value the shift.
#include "ShearState.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/os/Traps.h"

namespace {

// Sums and differences wrap as 32-bit registers do.
inline Fixed Add(Fixed a, Fixed b) { return Fixed(uint32_t(a) + uint32_t(b)); }
inline Fixed Sub(Fixed a, Fixed b) { return Fixed(uint32_t(a) - uint32_t(b)); }
inline Fixed Rows(int32_t n) { return Fixed(uint32_t(n) << 16); }

struct Ops {
    FixedProc mul, div;
    Fixed Mul(Fixed a, Fixed b) const { return mul(a, b); }
    Fixed Div(Fixed a, Fixed b) const { return div(a, b); }
};

Ops OpsOf(const ShearState &s)
{
    return Ops{s.fixMulPtr ? s.fixMulPtr : &FixMul, s.fixDivPtr ? s.fixDivPtr : &FixDiv};
}

// Rows between point i - 1 and point i, Fixed.
inline Fixed Dv(const ShearState &s, int i) { return Rows(s.pointRow[i] - s.pointRow[i - 1]); }

// Chord slope of the interval ending at point i.
inline Fixed Chord(const ShearState &s, const Ops &op, int i)
{
    return op.Div(Sub(s.pointShift[i], s.pointShift[i - 1]), Dv(s, i));
}

}  // namespace

void FetchFixedRoutines(ShearState &s)
{
    s.fixMulPtr = reinterpret_cast<FixedProc>(NGetTrapAddress(0xA868, ToolTrap));
    s.fixDivPtr = reinterpret_cast<FixedProc>(NGetTrapAddress(0xA84D, ToolTrap));
}

void FindSpline(ShearState &s)
{
    const Ops op = OpsOf(s);
    const int first = s.runStart, last = s.runEnd;
    s.slopes[first] = Chord(s, op, first + 1);
    for (int j = first + 1; j < last; ++j) {
        const Fixed a = op.Mul(Chord(s, op, j), Dv(s, j + 1));
        const Fixed b = op.Mul(Chord(s, op, j + 1), Dv(s, j));
        s.slopes[j] = op.Div(Add(a, b), Add(Dv(s, j), Dv(s, j + 1)));
    }
    s.slopes[last] = Sub(Fixed(uint32_t(Chord(s, op, last)) * 2u), s.slopes[last - 1]);
    s.slopes[first] = Sub(Fixed(uint32_t(s.slopes[first]) * 2u), s.slopes[first + 1]);
}

void FitCurve(ShearState &s)
{
    s.runStart = s.firstPoint;
    s.runEnd = s.lastPoint;
    const int first = s.runStart, last = s.runEnd;
    if (last <= first) return;
    FindSpline(s);
    if (last - first < 2) return;  // two points: a straight line

    const Ops op = OpsOf(s);
    Fixed sub[kShearMaxPoints], sup[kShearMaxPoints], rhs[kShearMaxPoints];
    for (int j = first + 1; j < last; ++j) {
        const int32_t d = 2 * (s.pointRow[j + 1] - s.pointRow[j - 1]);
        sub[j] = op.Div(s.pointRow[j + 1] - s.pointRow[j], d);
        sup[j] = op.Div(s.pointRow[j] - s.pointRow[j - 1], d);
        rhs[j] = Add(s.slopes[j], s.slopes[j] >> 1);
    }
    // The natural ends, with one half written as 0x7FFF.
    Fixed c = Add(s.slopes[first], s.slopes[first + 1]);
    sup[first] = 0x7FFF;
    rhs[first] = Sub(c, c >> 2);
    c = Add(s.slopes[last], s.slopes[last - 1]);
    sub[last] = 0x7FFF;
    rhs[last] = Sub(c, c >> 2);

    // Forward sweep (the diagonal 1.0 written as 0xFFFF), then back substitution.
    for (int j = first + 1; j <= last; ++j) {
        const Fixed q = Sub(0xFFFF, op.Mul(sup[j - 1], sub[j]));
        if (j != last) sup[j] = op.Div(sup[j], q);
        rhs[j] = op.Div(Sub(rhs[j], op.Mul(rhs[j - 1], sub[j])), q);
    }
    for (int j = last - 1; j >= first; --j) rhs[j] = Sub(rhs[j], op.Mul(sup[j], rhs[j + 1]));
    for (int j = first; j <= last; ++j) s.slopes[j] = rhs[j];
}

void Interpolate(ShearState &s)
{
    const Ops op = OpsOf(s);
    for (int i = s.firstPoint + 1; i <= s.lastPoint; ++i) {
        const int32_t y0 = s.pointRow[i - 1], y1 = s.pointRow[i];
        const int32_t n = y1 - y0;
        const Fixed x0 = s.pointShift[i - 1], x1 = s.pointShift[i];
        const Fixed s0 = s.slopes[i - 1], s1 = s.slopes[i];
        const Fixed D = Rows(n);
        s.segmentTop = int16_t(y0);
        s.segmentBottom = y1;
        for (int32_t j = y0; j <= y1; ++j) {
            const Fixed t = op.Div(j - y0, n), u = op.Div(y1 - j, n);
            const Fixed head = Add(op.Mul(x0, Add(Sub(t, u), 131070)), op.Mul(s0, op.Mul(D, t)));
            const Fixed tail = Sub(op.Mul(x1, Add(Sub(u, t), 131070)), op.Mul(op.Mul(s1, D), u));
            s.curveTarget[j] = Add(op.Mul(head, op.Mul(u, u)), op.Mul(tail, op.Mul(t, t)));
        }
    }
}

void Spline(ShearState &s)
{
    FitCurve(s);
    Interpolate(s);
}
