// The ZigZag module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

TEST(ZigZagModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples}) {
        Document doc = distort_test::PatternDocument(300, 600);
        distort_test::WholeTarget pass(doc);
        ZigZagSettings settings;
        ZigZagSettingsDefaults(settings);
        settings.amount = int16_t(-60);
        settings.style = style;
        // The driver runs the module with these settings, leaving ridges at its default of 5.
        FilterRunReport report = distort_test::RunFilterWith("ZigZag", doc, settings, 2);  // bilinear
        ASSERT_TRUE(report.ok()) << report.message();
        // A 300 by 600 document in 256-pixel tiles is 2 by 3 tiles.
        EXPECT_EQ(report.continueCalls, 2 * 3);  // 256 x 256 tiles

        ZigZagState state{};
        // The same document in one pass over the whole target, with the same bilinear sampling and
        // the same settings as the tiled run.
        pass.Attach(state, kInterpolateBilinear);
        state.amount = -60;
        state.ridges = 5;
        state.style = style;
        ASSERT_TRUE(AllocateTables(state));
        DoSetup(state);
        doFilterRect(state);
        Cleanup(state);
        // The whole-target result must match the tiled run's document, and Changed must also hold.
        EXPECT_TRUE(pass.Matches(doc)) << "style " << style;
        EXPECT_TRUE(pass.Changed()) << "style " << style;
    }
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
