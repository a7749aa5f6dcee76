// Fixed-point helpers and matrices {a, b, c, d, tx, ty} mapping (x, y) to
// (a·x + c·y + tx, b·x + d·y + ty). Every product saturates (FixMul) and
// so does every sum: no file value overflows 32 bits.
#include "ParserInternal.h"
#include "ridedu/os/FixMath.h"

namespace vfp {

Fixed FixedMul(Fixed a, Fixed b) { return FixMul(a, b); }
Fixed FixedDiv(Fixed a, Fixed b) { return FixDiv(a, b); }
double Fixed2Double(Fixed f) { return Fix2X(f); }
Fixed Double2Fixed(double d) { return X2Fix(d); }
Fract FractMul(Fract a, Fract b) { return (a == 0 || b == 0) ? 0 : FracMul(a, b); }

namespace {
Fixed Sum(Fixed a, Fixed b, Fixed c = 0) { return SatInt(int64_t(a) + b + c); }
}  // namespace

void ConcatZGMMats(const ZGMMatrix &m, const ZGMMatrix &n, ZGMMatrix &out)
{
    ZGMMatrix r;
    r.a = Sum(FixedMul(m.a, n.a), FixedMul(m.c, n.b));
    r.b = Sum(FixedMul(m.b, n.a), FixedMul(m.d, n.b));
    r.c = Sum(FixedMul(m.a, n.c), FixedMul(m.c, n.d));
    r.d = Sum(FixedMul(m.b, n.c), FixedMul(m.d, n.d));
    r.tx = Sum(FixedMul(m.a, n.tx), FixedMul(m.c, n.ty), m.tx);
    r.ty = Sum(FixedMul(m.b, n.tx), FixedMul(m.d, n.ty), m.ty);
    out = r;
}

void TransformZGMPoint(const ZGMMatrix &m, const ZGMPoint &p, ZGMPoint &out)
{
    ZGMPoint r{Sum(FixedMul(m.a, p.x), FixedMul(m.c, p.y), m.tx), Sum(FixedMul(m.b, p.x), FixedMul(m.d, p.y), m.ty)};
    out = r;
}

void DTransformZGMPoint(const ZGMMatrix &m, const ZGMPoint &p, ZGMPoint &out)
{
    ZGMPoint r{Sum(FixedMul(m.a, p.x), FixedMul(m.c, p.y)), Sum(FixedMul(m.b, p.x), FixedMul(m.d, p.y))};
    out = r;
}

void TranslateZGMMatrix(ZGMMatrix &m, Fixed x, Fixed y)
{
    m.tx = Sum(m.tx, FixedMul(x, m.a), FixedMul(y, m.c));
    m.ty = Sum(m.ty, FixedMul(x, m.b), FixedMul(y, m.d));
}

void ScaleZGMMatrix(ZGMMatrix &m, Fixed sx, Fixed sy)
{
    m.a = FixedMul(m.a, sx);
    m.b = FixedMul(m.b, sx);
    m.c = FixedMul(m.c, sy);
    m.d = FixedMul(m.d, sy);
}

}  // namespace vfp
