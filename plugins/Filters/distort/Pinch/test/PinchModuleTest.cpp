// The Pinch module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "PinchSettings.h"
#include "PinchState.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Runs Pinch through the host driver in tiles, then recomputes the same settings as one
// whole-target pass; the two results must agree.
TEST(PinchModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    Document doc = distort_test::PatternDocument(600, 300);
    distort_test::WholeTarget pass(doc);
    PinchSettings settings{};
    settings.amount = int16_t(-80);
    FilterRunReport report = distort_test::RunFilterWith("Pinch", doc, settings, 2);  // bilinear
    ASSERT_TRUE(report.ok()) << report.message();
    // 600 x 300 in 256-pixel tiles is 3 columns by 2 rows, so six continue calls.
    EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles

    PinchState state{};
    pass.Attach(state, kInterpolateBilinear);
    state.amount = -80;
    // The tables must exist before DoSetup fills scaleTable for the area.
    ASSERT_TRUE(AllocateTables(state));
    DoSetup(state);
    doFilterRect(state);
    FreeTables(state);
    EXPECT_TRUE(pass.Matches(doc));
    EXPECT_TRUE(pass.Changed());
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
