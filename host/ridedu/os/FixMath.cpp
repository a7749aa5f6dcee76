// Fixed-point arithmetic. Everything here is integer arithmetic on 64-bit
// intermediates, so every result is the same on every build and compiler;
// no routine that returns a Fixed or Fract from another one touches the
// floating-point library (only the explicit double conversions do).
//
// Rounding: products, quotients and the narrowing conversions round to the
// nearest value with halves going up, i.e. floor(v + 1/2) of the exact
// rational value v. Results outside the 32-bit range saturate to 0x7FFFFFFF
// or 0x80000000 by the sign of the exact result; a zero divisor saturates
// by the dividend's sign (a zero dividend counts as positive).
//
// The trigonometric routines compute in 2.62 fixed point and round the
// magnitude to nearest, which keeps them odd-symmetric.
#include "ridedu/os/FixMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kMin32 = INT32_MIN;

int32_t Saturate32(int64_t v) { return int32_t(std::clamp(v, kMin32, kMax32)); }

// floor(v / 2^shift + 1/2); |v| stays well below 2^63 for every caller.
int64_t RoundShift(int64_t v, int shift) { return (v + (int64_t(1) << (shift - 1))) >> shift; }

// floor(n / d + 1/2) for d != 0.
int64_t RoundDiv(int64_t n, int64_t d)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const int64_t num = 2 * n + d;
    const int64_t den = 2 * d;
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return q;
}

int32_t SaturatedQuotient(int64_t dividend, int64_t divisor, int shift)
{
    if (divisor == 0) return dividend >= 0 ? INT32_MAX : INT32_MIN;
    return Saturate32(RoundDiv(dividend * (int64_t(1) << shift), divisor));
}

// ---- 2.62 fixed point for the trigonometric routines ----

constexpr uint64_t kOne62 = uint64_t(1) << 62;

struct U128 {
    uint64_t hi, lo;
};

U128 Mul64(uint64_t a, uint64_t b)
{
    const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return U128{hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

// (a * b) >> 62 for 2.62 operands no larger than 1.
uint64_t Mul62(uint64_t a, uint64_t b)
{
    const U128 p = Mul64(a, b);
    return (p.hi << 2) | (p.lo >> 62);
}

// pi in binary, as the constants below need it:
// pi = 3.243F6A8885A308D313198A2E03707344... (hex)
constexpr uint64_t kPi62 = 0xC90FDAA22168C235u;      // round(pi * 2^62)
constexpr uint64_t kHalfPi62 = 0x6487ED5110B4611Au;  // round(pi/2 * 2^62)
constexpr uint64_t kQuarterPi62 = 0x3243F6A8885A308Du;  // round(pi/4 * 2^62)
constexpr uint64_t kQuarterPi64 = 0xC90FDAA22168C235u;  // round(pi/4 * 2^64)

// A Fixed angle x (x / 2^16 radians) is x * C turns in units of 2^-64 turn,
// C = 2^47 / pi. C is kept to 32 fraction bits: round(2^79 / pi) =
// 0x28BE60DB9391054A7F0A, split into its integer and fraction parts.
constexpr uint64_t kTurnsPerFixedInt = 0x28BE60DB9391u;
constexpr int64_t kTurnsPerFixedFrac = 0x054A7F0A;

// The angle as a fraction of a full turn, modulo one turn, in 2^-64 turn.
// The unsigned product wraps modulo 2^64, which is exactly the reduction.
uint64_t PhaseOf(Fixed x)
{
    const int64_t wide = x;
    return uint64_t(wide) * kTurnsPerFixedInt + uint64_t((wide * kTurnsPerFixedFrac) >> 32);
}

// sin r and cos r for 0 <= r <= pi/4, all in 2.62, by their Taylor series
// in nested form: sin r = r (1 - r^2/(2*3) (1 - r^2/(4*5) (1 - ...))).
// Ten terms leave a truncation error below 2^-70.
void SinCos62(uint64_t r, uint64_t &s, uint64_t &c)
{
    constexpr uint64_t kTerms = 10;
    const uint64_t r2 = Mul62(r, r);
    uint64_t ts = kOne62, tc = kOne62;
    for (uint64_t n = kTerms; n >= 1; --n) {
        ts = kOne62 - Mul62(r2, ts) / ((2 * n) * (2 * n + 1));
        tc = kOne62 - Mul62(r2, tc) / ((2 * n - 1) * (2 * n));
    }
    s = Mul62(r, ts);
    c = tc;
}

// 2.62 magnitude to a rounded Fract with a sign.
Fract ToFract(uint64_t magnitude, bool negative)
{
    const int32_t v = int32_t((magnitude + (uint64_t(1) << 31)) >> 32);
    return negative ? -v : v;
}

struct SinCosResult {
    Fract sin, cos;
};

// Both values for a Fixed angle. An argument that is the nearest Fixed to a
// multiple of pi/2 (it lies within half a Fixed step of it) gives the exact
// axis values 0 and +-1: callers write such angles as rounded constants and
// expect the quadrant points to come out exact. Every other argument is
// reduced exactly and gives the correctly rounded value to within one unit.
SinCosResult SinCosOf(Fixed x)
{
    const uint64_t phase = PhaseOf(x);
    constexpr uint64_t kQuarter = uint64_t(1) << 62;  // a quarter turn
    const uint64_t inQuarter = phase & (kQuarter - 1);
    const uint64_t toAxis = std::min(inQuarter, kQuarter - inQuarter);
    // Half a Fixed step is C / 2 phase units.
    if (2 * toAxis <= kTurnsPerFixedInt) {
        static constexpr SinCosResult kAxis[4] = {
            {0, kFract1}, {kFract1, 0}, {0, -kFract1}, {-kFract1, 0}};
        return kAxis[((phase + (kQuarter >> 1)) >> 62) & 3];
    }

    const unsigned quadrant = unsigned(phase >> 62);
    const bool upperHalf = inQuarter >= (kQuarter >> 1);
    const uint64_t octantPhase = upperHalf ? kQuarter - inQuarter : inQuarter;
    // radians * 2^62 = octantPhase * (pi/2) = (2 octantPhase) * (pi/4)
    const uint64_t r = Mul64(octantPhase << 1, kQuarterPi64).hi;
    uint64_t s, c;
    SinCos62(r, s, c);
    if (upperHalf) std::swap(s, c);
    switch (quadrant) {
    case 0: return {ToFract(s, false), ToFract(c, false)};
    case 1: return {ToFract(c, false), ToFract(s, true)};
    case 2: return {ToFract(s, true), ToFract(c, true)};
    default: return {ToFract(c, true), ToFract(s, false)};
    }
}

// atan u for 0 <= u <= tan(pi/8), 2.62 in and out, by its series
// u (1 - u^2 (1/3 - u^2 (1/5 - ...))); 20 terms leave an error below 2^-50.
uint64_t Atan62(uint64_t u)
{
    constexpr uint64_t kTerms = 20;
    const uint64_t u2 = Mul62(u, u);
    uint64_t s = kOne62 / (2 * kTerms + 1);
    for (uint64_t n = kTerms; n-- > 0;) s = kOne62 / (2 * n + 1) - Mul62(u2, s);
    return Mul62(u, s);
}

}  // namespace

extern "C" {

Fixed FixMul(Fixed a, Fixed b) { return Saturate32(RoundShift(int64_t(a) * b, 16)); }

Fixed FixDiv(Fixed dividend, Fixed divisor) { return SaturatedQuotient(dividend, divisor, 16); }

Fixed FixRatio(int16_t numer, int16_t denom) { return SaturatedQuotient(numer, denom, 16); }

int16_t FixRound(Fixed x) { return int16_t(std::clamp<int64_t>(RoundShift(x, 16), INT16_MIN, INT16_MAX)); }

Fract FracMul(Fract a, Fract b) { return Saturate32(RoundShift(int64_t(a) * b, 30)); }

Fract FracDiv(Fract dividend, Fract divisor) { return SaturatedQuotient(dividend, divisor, 30); }

// The argument is an unsigned 2.30 number (0 to 4); the root is
// round(sqrt(x * 2^30)). Only arguments within a hair of 4 would round to
// 2.0, which a Fract cannot hold: those saturate to 0x7FFFFFFF.
Fract FracSqrt(Fract x)
{
    const uint64_t n = uint64_t(uint32_t(x)) << 30;
    uint64_t rem = n, root = 0, bit = uint64_t(1) << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (rem >= root + bit) {
            rem -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // rem = n - root^2; the root rounds up when n > (root + 1/2)^2.
    if (rem > root) ++root;
    return root > uint64_t(INT32_MAX) ? INT32_MAX : Fract(root);
}

Fract FracSin(Fixed radians) { return SinCosOf(radians).sin; }

Fract FracCos(Fixed radians) { return SinCosOf(radians).cos; }

// The angle of the vector (x, y), in (-pi, pi]. The ratio of the smaller to
// the larger coordinate is taken exactly to 32 fraction bits, so any common
// scale of x and y gives the same result.
Fixed FixATan2(int32_t x, int32_t y)
{
    if (x == 0 && y == 0) return 0;
    uint64_t ax = uint64_t(x < 0 ? -int64_t(x) : int64_t(x));
    uint64_t ay = uint64_t(y < 0 ? -int64_t(y) : int64_t(y));
    const bool steep = ay > ax;
    if (steep) std::swap(ax, ay);
    const uint64_t one32 = uint64_t(1) << 32;
    const uint64_t t = (ay << 32) / ax;  // tan of the first-octant angle, 0..1
    // Above tan(pi/8) use atan t = pi/4 - atan((1 - t) / (1 + t)).
    constexpr uint64_t kTanEighthPi32 = 1779033704;  // tan(pi/8) * 2^32
    uint64_t angle;
    if (t > kTanEighthPi32) {
        const uint64_t u = ((one32 - t) << 32) / (one32 + t);
        angle = kQuarterPi62 - Atan62(u << 30);
    } else {
        angle = Atan62(t << 30);
    }
    if (steep) angle = kHalfPi62 - angle;
    if (x < 0) angle = kPi62 - angle;
    const Fixed magnitude = Fixed((angle + (uint64_t(1) << 45)) >> 46);
    return y < 0 ? -magnitude : magnitude;
}

int32_t Fix2Long(Fixed x) { return int32_t(RoundShift(x, 16)); }

Fixed Long2Fix(int32_t x) { return Saturate32(int64_t(x) * 65536); }

Fract Fix2Frac(Fixed x) { return Saturate32(int64_t(x) * 16384); }

Fixed Frac2Fix(Fract x) { return Fixed(RoundShift(x, 14)); }

double Fix2X(Fixed x) { return x / 65536.0; }

double Frac2X(Fract x) { return x / 1073741824.0; }

}  // extern "C"

namespace {

// round(x * scale) with halves up, saturated; NaN gives 0.
int32_t FromDouble(double x, double scale)
{
    const double v = std::floor(x * scale + 0.5);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

extern "C" {

Fixed X2Fix(double x) { return FromDouble(x, 65536.0); }

Fract X2Frac(double x) { return FromDouble(x, 1073741824.0); }

int32_t HiWord(int32_t x) { return x >> 16; }

int32_t LoWord(int32_t x) { return int16_t(uint16_t(uint32_t(x) & 0xFFFFu)); }

}  // extern "C"
