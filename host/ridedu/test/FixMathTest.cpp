/*
 * Checks the fixed-point routines against tables of exact results and against double and long
 * double references. It covers 16.16 Fixed and 2.30 Fract products, quotients and conversions,
 * including their rounding of halves and saturation to INT32_MIN and INT32_MAX. It also covers the
 * square root of an unsigned Fract, sine, cosine and FixATan2. The table helpers apply one
 * function to each case and print the arguments of any mismatch. The trigonometric tests pin exact
 * bits at multiples of pi/2 and at chosen points, then sweep wide ranges for agreement within one
 * unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ridedu/os/FixMath.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

struct BinaryCase {
    int32_t a, b, expected;
};

void CheckTable(const char *name, int32_t (*fn)(int32_t, int32_t), std::initializer_list<BinaryCase> cases)
{
    for (const BinaryCase &c : cases)
        EXPECT_EQ(fn(c.a, c.b), c.expected) << name << "(" << c.a << ", " << c.b << ")";
}

struct UnaryCase {
    int32_t in, expected;
};

// Templated on the return type because a routine may return a narrower integer; the result is
// widened to int32_t before comparing.
template <typename R> void CheckUnary(const char *name, R (*fn)(int32_t), std::initializer_list<UnaryCase> cases)
{
    for (const UnaryCase &c : cases) EXPECT_EQ(int32_t(fn(c.in)), c.expected) << name << "(" << c.in << ")";
}

// Whether x is the nearest Fixed to a multiple of pi/2, and which quadrant
// point that is.
bool NearestToQuadrantPoint(int32_t x, int &quadrant)
{
    // q is pi/2 in Fixed units, about 102943.7.
    const long double q = 3.14159265358979323846264338327950288L / 2 * 65536;
    // k indexes the nearest multiple of pi/2. The doubled modulo maps negative k onto quadrants
    // 0..3, so k = -1 gives 3.
    const long double k = std::round(x / q);
    quadrant = int(((long long)k % 4 + 4) % 4);
    // True only when x lies within half a unit of k*q, so x is the Fixed that rounds from that
    // quadrant point.
    return std::fabs(x - k * q) < 0.5L;
}

}  // namespace

// Products round to nearest with halves going up: floor(a*b/2^16 + 1/2).
TEST(FixMathTest, FixMulRoundsAndSaturates)
{
    // Trace: 1 * 0x8000 = 2^15, and 2^15 / 2^16 = 0.5, so floor(0.5 + 0.5) = 1, while -1 gives
    // floor(-0.5 + 0.5) = 0. kMin * -0x10000 would be +2^31, one past kMax, so it saturates.
    CheckTable("FixMul", FixMul,
               {
                   {0x10000, 0x10000, 0x10000},
                   {0x18000, 0x18000, 0x24000},       // 1.5 * 1.5
                   {-0x10000, 0x30000, -0x30000},
                   {1, 0x8000, 1},                    // +0.5 goes up
                   {-1, 0x8000, 0},                   // -0.5 goes up too
                   {3, 0x8000, 2},                    // 1.5
                   {-3, 0x8000, -1},                  // -1.5
                   {1, 0x7FFF, 0},
                   {100 << 8, 0x8000, 12800},         // integer operand scaled by 1/2
                   {kMax, 0x20000, kMax},
                   {kMax, -0x20000, kMin},
                   {kMin, 0x10000, kMin},             // exactly representable
                   {kMin, -0x10000, kMax},            // +2^31 does not fit
                   {kMin, kMin, kMax},
               });
}

TEST(FixMathTest, FixDivAndFixRatioRoundAndSaturate)
{
    // Quotients are a/b scaled by 2^16 and rounded like FixMul, so 65536/3 = 21845.33 gives 21845.
    // A zero divisor saturates by the sign of the dividend, with 0/0 taken as positive.
    CheckTable("FixDiv", FixDiv,
               {
                   {1 << 16, 3 << 16, 21845},          // 21845.33
                   {2 << 16, 3 << 16, 43691},          // 43690.67
                   {-(1 << 16), 3 << 16, -21845},
                   {-(2 << 16), 3 << 16, -43691},
                   {2 << 16, -(3 << 16), -43691},
                   {1, 0x20000, 1},                    // +0.5
                   {-1, 0x20000, 0},                   // -0.5
                   {1, -0x20000, 0},                   // -0.5
                   {3, 0x20000, 2},                    // 1.5
                   {-3, 0x20000, -1},                  // -1.5
                   {5, 10, 0x8000},                    // plain integers give their ratio
                   {-(1 << 15), 1, kMin},              // -32768.0 fits
                   {1 << 15, 1, kMax},                 // +32768.0 does not
                   {kMin, -1, kMax},
                   {kMin, 0x10000, kMin},
                   {5, 0, kMax},
                   {-5, 0, kMin},
                   {0, 0, kMax},
               });
    // Casts the int32 cases down to int16_t to match FixRatio. The unary + turns the capture-less
    // lambda into the function pointer CheckTable takes.
    auto ratio = [](int32_t a, int32_t b) { return FixRatio(int16_t(a), int16_t(b)); };
    CheckTable("FixRatio", +ratio,
               {
                   {1, 3, 21845},
                   {2, 3, 43691},
                   {-1, 2, -0x8000},
                   {32767, 1, 0x7FFF0000},
                   {-32768, 1, kMin},
                   {-32768, -1, kMax},
                   {5, 0, kMax},
                   {-5, 0, kMin},
                   {0, 0, kMax},
               });
}

TEST(FixMathTest, FracMulAndFracDivRoundAndSaturate)
{
    constexpr int32_t one = 0x40000000;
    // Products are a*b/2^30, rounded, so Fixed 3 times Fract one half gives Fixed 1.5, 0x18000.
    CheckTable("FracMul", FracMul,
               {
                   {one, one, one},
                   {0x20000000, 0x20000000, 0x10000000},  // 0.5 * 0.5
                   {-one, 0x20000000, -0x20000000},
                   {1, 0x20000000, 1},                    // +0.5 goes up
                   {-1, 0x20000000, 0},                   // -0.5 goes up
                   {3 << 16, 0x20000000, 0x18000},        // Fixed 3 scaled by one half
                   {kMax, kMax, kMax},
                   {kMin, kMin, kMax},
                   {kMin, kMax, kMin},
                   {kMin, one, kMin},
               });
    // Quotients are a/b scaled by 2^30. +2.0 would be 2^31, one past kMax, while -2.0 is exactly
    // kMin.
    CheckTable("FracDiv", FracDiv,
               {
                   {1, 3, 357913941},      // 2^30 / 3 = 357913941.33
                   {2, 3, 715827883},      // 715827882.67
                   {-2, 3, -715827883},
                   {7 - 3, 7, 613566757},  // 613566756.57
                   {1, 2, 0x20000000},
                   {one, one, one},
                   {-2, 1, kMin},          // -2.0 fits
                   {2, 1, kMax},           // +2.0 does not
                   {3, 1, kMax},
                   {5, 0, kMax},
                   {-5, 0, kMin},
               });
}

TEST(FixMathTest, ConversionsRoundAndSaturate)
{
    // FixRound clamps kMax to 32767, while Fix2Long rounds kMax (32767.99998) up to 32768 because
    // its wider result holds it.
    CheckUnary("FixRound", FixRound,
               {{0x18000, 2}, {-0x18000, -1}, {0x17FFF, 1}, {-0x8000, 0}, {-0x8001, -1},
                {0x7FFF7FFF, 32767}, {kMax, 32767}, {kMin, -32768}});
    CheckUnary("Fix2Long", Fix2Long,
               {{0x18000, 2}, {-0x18000, -1}, {0x17FFF, 1}, {kMax, 32768}, {kMin, -32768}});
    CheckUnary("Long2Fix", Long2Fix,
               {{5, 0x50000}, {-5, -0x50000}, {32767, 0x7FFF0000}, {32768, kMax}, {-32768, kMin}, {-32769, kMin}});
    // A Fract spans [-2, 2), so Fixed 2.0 and above clamp to kMax, and -2.0 is exactly kMin.
    CheckUnary("Fix2Frac", Fix2Frac,
               {{0x10000, 0x40000000}, {0x18000, 0x60000000}, {-0x10000, -0x40000000}, {0x20000, kMax},
                {-0x20000, kMin}, {-0x30000, kMin}, {kMax, kMax}});
    // One Fixed unit is 2^14 in Fract terms, so 0x2000 is half a unit and rounds up to 1, and
    // -0x2000 rounds up to 0.
    CheckUnary("Frac2Fix", Frac2Fix,
               {{0x40000000, 0x10000}, {0x2000, 1}, {-0x2000, 0}, {0x1FFF, 0}, {-0x2001, -1}, {kMax, 0x20000},
                {kMin, -0x20000}});
    // The upper or lower 16 bits are read as signed, so 0xFFFF becomes -1.
    CheckUnary("HiWord", HiWord, {{0x12345678, 0x1234}, {int32_t(0xFFFF0000), -1}, {kMin, -32768}, {0xFFFF, 0}});
    CheckUnary("LoWord", LoWord,
               {{0x12345678, 0x5678}, {0xFFFF, -1}, {0x18000, -32768}, {int32_t(0xFFFF7FFF), 32767}});

    EXPECT_EQ(Fix2X(0x18000), 1.5);
    EXPECT_EQ(Fix2X(-0x8000), -0.5);
    EXPECT_EQ(Frac2X(0x20000000), 0.5);
    EXPECT_EQ(Frac2X(kMin), -2.0);

    struct DoubleCase {
        double in;
        int32_t fix, frac;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each input is converted to both formats. Halves of the last unit round up, values out of
    // range clamp, and NaN gives 0.
    const DoubleCase cases[] = {
        {1.5, 0x18000, 0x60000000},
        {2.0, 0x20000, kMax},
        {-1.5, -0x18000, -0x60000000},
        {1.0, 0x10000, 0x40000000},
        {-2.0, -0x20000, kMin},
        {0.5 / 65536, 1, 0x2000},
        {-0.5 / 65536, 0, -0x2000},
        {0.5 / 1073741824, 0, 1},
        {-0.5 / 1073741824, 0, 0},
        {32768.0, kMax, kMax},
        {-32768.0, kMin, kMin},
        {1e300, kMax, kMax},
        {-inf, kMin, kMin},
        {std::nan(""), 0, 0},
    };
    for (const DoubleCase &c : cases) {
        EXPECT_EQ(X2Fix(c.in), c.fix) << c.in;
        EXPECT_EQ(X2Frac(c.in), c.frac) << c.in;
    }
}

TEST(FixMathTest, FracSqrtIsTheRoundedRootOfAnUnsignedFract)
{
    // The argument is unsigned 2.30, so 0x80000000 is 2.0. The result is sqrt(x * 2^30): for x = 1
    // that is 2^15 = 32768.
    CheckUnary("FracSqrt", FracSqrt,
               {
                   {0, 0},
                   {0x40000000, 0x40000000},           // 1
                   {0x10000000, 0x20000000},           // 0.25
                   {int32_t(0x80000000), 1518500250},  // 2 (the argument is unsigned)
                   {int32_t(0xC0000000), 1859775393},  // 3
                   {1, 32768},                         // 2^-30
                   {2, 46341},                         // sqrt(2^31) = 46340.95
                   {int32_t(0xFFFFFFFE), kMax},        // 2^31 - 0.5000...01, rounds down
                   {int32_t(0xFFFFFFFF), kMax},        // would round to 2.0: saturates
               });
    // Every result r is the nearest integer to sqrt(x * 2^30):
    // r^2 - r < n <= r^2 + r, exactly in 64-bit integers.
    for (uint64_t x = 0; x <= 0xFFFFFFFEu; x += 0x10001u * 7 + (x & 0xFF)) {
        // Steps grow with the low byte of x, so samples fall on irregular values. The walk stops
        // at 0xFFFFFFFE because 0xFFFFFFFF saturates.
        const uint64_t n = x << 30;
        const uint64_t r = uint32_t(FracSqrt(int32_t(uint32_t(x))));
        // With n = 0 the correct root is 0, and 0 < 0 would fail, so the bound is raised to 1 for
        // that case only.
        ASSERT_LT(r * r - r, n == 0 ? 1 : n) << x;
        ASSERT_LE(n, r * r + r) << x;
    }
}

TEST(FixMathTest, SinAndCosAreExactAtTheQuadrantPoints)
{
    constexpr int32_t one = 0x40000000;
    struct Case {
        Fixed x;
        Fract sin, cos;
    };
    // Each x is the Fixed nearest k*pi/2, such as 102944 for pi/2 and 411775 for 2*pi. There, sine
    // and cosine are exactly 0 or plus or minus one.
    const Case cases[] = {
        {0, 0, one},           {102944, one, 0},       {205887, 0, -one},   {308831, -one, 0},
        {411775, 0, one},      {-102944, -one, 0},     {-205887, 0, -one},  {-308831, one, 0},
        {-411775, 0, one},     {617662, 0, -one},      // 3 pi
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FracSin(c.x), c.sin) << c.x;
        EXPECT_EQ(FracCos(c.x), c.cos) << c.x;
    }
    // The same for every multiple of pi/2 that a Fixed can hold.
    const long double q = 3.14159265358979323846264338327950288L / 2 * 65536;
    const Fract sinAt[4] = {0, one, 0, -one}, cosAt[4] = {one, 0, -one, 0};
    // 20860 is the largest k with k*q inside int32_t: 20860*q is about 2147405582, while 20861*q
    // passes INT32_MAX.
    for (long k = -20860; k <= 20860; ++k) {
        const int32_t x = int32_t(std::llround(k * q));
        // Normalised to 0..3 for negative k, to index the tables above.
        const int quadrant = int((k % 4 + 4) % 4);
        ASSERT_EQ(FracSin(x), sinAt[quadrant]) << k;
        ASSERT_EQ(FracCos(x), cosAt[quadrant]) << k;
    }
}

// Values of round(2^30 sin x) and round(2^30 cos x) worked out to 80 digits,
// including reductions of the largest arguments and the neighbours of a
// quadrant point, which are not pulled onto the axis.
TEST(FixMathTest, SinAndCosMatchHighPrecisionValues)
{
    struct Case {
        Fixed x;
        Fract sin, cos;
    };
    // 102945 and 102943 sit one unit either side of 102944, the Fixed nearest pi/2, so their
    // cosines have opposite signs.
    const Case cases[] = {
        {0x10000, 903522590, 580145183},
        {0x8000, 514779252, 942297101},
        {-0x30000, -151526455, -1062996349},
        {12345678, -123701929, 1066592395},
        {-987654321, 201722247, -1054622985},
        {kMax, 996272042, 400454147},
        {kMin, -996278152, 400438945},
        {102945, 0x40000000, -21167},
        {102943, 0x40000000, 11601},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FracSin(c.x), c.sin) << c.x;
        EXPECT_EQ(FracCos(c.x), c.cos) << c.x;
    }
    // Fed back into themselves the values wander over the whole argument
    // range, as a filter that draws pseudo-random numbers from FracCos does;
    // the bits must be the same on every build.
    const Fract cosChain[] = {580145183, 824605567, -987373432, 619815368,
                              142095002, 942949403, 1045876963, 955009971};
    // Each result becomes the next argument, read as a Fixed. The sine chain adds 0x1234567 first
    // so the argument keeps moving.
    Fract v = 0x10000;
    for (Fract expected : cosChain) EXPECT_EQ(v = FracCos(v), expected);
    const Fract sinChain[] = {839083812, 529617440,  -263027372, -587726861,
                              367995857, 263641662, -705501481, 258075628};
    v = 1;
    for (Fract expected : sinChain) EXPECT_EQ(v = FracSin(v + 0x1234567), expected);
}

TEST(FixMathTest, SinAndCosStayWithinOneUnitOverTheWholeRange)
{
    auto check = [&](int32_t x) {
        int quadrant;
        // Quadrant points are skipped here, since the previous test holds them to exact values.
        if (NearestToQuadrantPoint(x, quadrant)) return;
        const double a = x / 65536.0;
        const long ds = std::lround(std::sin(a) * 1073741824.0) - FracSin(x);
        const long dc = std::lround(std::cos(a) * 1073741824.0) - FracCos(x);
        ASSERT_LE(std::labs(ds), 1) << x;
        ASSERT_LE(std::labs(dc), 1) << x;
    };
    // Checks every argument within about 9.2 radians each way, then every 4093rd across the full
    // range. INT32_MAX is checked on its own because the stride need not land on it.
    for (int32_t x = -600000; x <= 600000; ++x) check(x);
    for (int64_t x = INT32_MIN; x <= INT32_MAX; x += 4093) check(int32_t(x));
    check(INT32_MAX);
}

TEST(FixMathTest, ATan2GivesTheAngleOfTheVector)
{
    struct Case {
        int32_t x, y;
        Fixed angle;
    };
    // Angles are Fixed radians in (-pi, pi]. The negative x axis gives +pi (205887), a point just
    // below it gives -205887, and (0, 0) gives 0.
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {0, 1, 102944},              // pi/2
        {-1, 0, 205887},             // pi, not -pi
        {kMin, 0, 205887},
        {0, -1, -102944},
        {1, 1, 51472},               // pi/4
        {-1, 1, 154416},
        {-1, -1, -154416},
        {1, -1, -51472},
        {kMin, kMin, -154416},
        {kMax, kMax, 51472},
        {3, 4, 60771},
        {-300000, 400000, 205887 - 60771},
        {1, 2, 72558},
        {-7, 3, 179352},
        {kMax, 1, 0},
        {kMax, -1, 0},
        {-kMax, -1, -205887},
    };
    for (const Case &c : cases) EXPECT_EQ(FixATan2(c.x, c.y), c.angle) << c.x << ", " << c.y;

    // Any common scale gives the same angle, and the angle is within one
    // unit of atan2 everywhere.
    uint32_t state = 12345;
    // A fixed-seed linear congruential generator, so every run draws the same vectors.
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        // Shifting by 0 to 30 bits spreads the magnitudes across the whole range.
        const int32_t x = int32_t(next()) >> (next() % 31);
        const int32_t y = int32_t(next()) >> (next() % 31);
        const Fixed a = FixATan2(x, y);
        const long expected = std::lround(std::atan2(double(y), double(x)) * 65536.0);
        ASSERT_LE(std::labs(expected - a), 1) << x << ", " << y;
        // Every result stays inside (-pi, pi] in Fixed units.
        ASSERT_GT(a, -205888);
        ASSERT_LE(a, 205887);
        // Scaling by 7000 keeps both coordinates below 2.1e8, well inside int32_t.
        if (std::abs(x) < 30000 && std::abs(y) < 30000) {
            ASSERT_EQ(FixATan2(x * 7000, y * 7000), a) << x << ", " << y;
        }
    }
}
