#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "TableAtan.h"
#include "ridedu/os/FixMath.h"

namespace {

TEST(TableAtanTest, WithinOneUnitOfFixATan2)
{
    // The axes, the diagonals, the signs, and vectors of every length up to
    // the 32-bit range.
    const int32_t special[] = {0, 1, -1, 2, 7, -7, 16, 1000, -1000, 65536, -65536, INT32_MAX, -INT32_MAX};
    for (int32_t x : special)
        for (int32_t y : special) ASSERT_NEAR(distort::TableATan2(x, y), FixATan2(x, y), 1) << x << "," << y;
    std::mt19937 random(5);
    for (int i = 0; i < 200000; ++i) {
        const int bits = 1 + int(random() % 31);
        const int32_t x = int32_t(random() >> (32 - bits)) * (random() & 1 ? 1 : -1);
        const int32_t y = int32_t(random() >> (32 - bits)) * (random() & 1 ? 1 : -1);
        ASSERT_NEAR(distort::TableATan2(x, y), FixATan2(x, y), 1) << x << "," << y;
    }
    EXPECT_EQ(distort::TableATan2(0, 0), 0);
    EXPECT_EQ(distort::TableATan2(-5, 0), FixATan2(-5, 0));  // pi, not -pi
}

}  // namespace
