/*
 * Fetches tool traps 0xA868 and 0xA84D by number, checks that they agree with FixMul and FixDiv,
 * and checks that an OS-trap lookup or an unassigned number gives null.
 */
#include <gtest/gtest.h>

#include "ridedu/os/FixMath.h"
#include "ridedu/os/Traps.h"

TEST(TrapsTest, FixedPointRoutinesAreReachableByTrapNumber)
{
    using Mul = Fixed (*)(Fixed, Fixed);
    Mul mul = reinterpret_cast<Mul>(NGetTrapAddress(0xA868, ToolTrap));
    Mul div = reinterpret_cast<Mul>(NGetTrapAddress(0xA84D, ToolTrap));
    ASSERT_NE(mul, nullptr);
    ASSERT_NE(div, nullptr);
    // In 16.16 fixed point, 3.0 × 0.5 and 3.0 / 2.0 both give 1.5.
    EXPECT_EQ(mul(3 << 16, 1 << 15), FixMul(3 << 16, 1 << 15));
    EXPECT_EQ(div(3 << 16, 2 << 16), FixDiv(3 << 16, 2 << 16));
    EXPECT_EQ(NGetTrapAddress(0xA868, OSTrap), nullptr);
    EXPECT_EQ(NGetTrapAddress(0xA000, ToolTrap), nullptr);
}
