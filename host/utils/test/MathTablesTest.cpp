/*
 * Checks two helpers from Interpolate.h: each of the 257 HypotTable entries must equal 16384·√(1 +
 * (k/256)²) rounded to nearest, and myabs must return magnitudes that stop at 32767.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "utils/Interpolate.h"

namespace {

TEST(HypotTableTest, EveryEntryIsTheRoundedFormula)
{
    for (int k = 0; k <= 256; ++k) {
        double exact = 16384.0 * std::sqrt(1.0 + (k / 256.0) * (k / 256.0));
        EXPECT_EQ(HypotTable[k], uint16_t(std::lround(exact))) << "k=" << k;
        // No entry sits near a half, so double rounding cannot disagree.
        EXPECT_GT(std::fabs(exact - std::floor(exact) - 0.5), 1e-6) << "k=" << k;
    }
    EXPECT_EQ(HypotTable[0], 16384);
    EXPECT_EQ(HypotTable[256], 23170);
}

TEST(MyAbsTest, MagnitudesIncludingTheMostNegativeValue)
{
    struct Case {
        int16_t in, out;
    };
    // -32768 has no int16_t opposite, so the expected 32767 requires myabs to saturate rather than
    // wrap.
    const Case cases[] = {{0, 0}, {1, 1}, {-1, 1}, {32767, 32767}, {-32767, 32767}, {-32768, 32767}, {-1234, 1234}};
    for (const Case &c : cases) EXPECT_EQ(myabs(c.in), c.out) << c.in;
}

}  // namespace
