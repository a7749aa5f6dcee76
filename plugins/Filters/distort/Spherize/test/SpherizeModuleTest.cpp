// The Spherize module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Runs the module tiled through the host's driver, then repeats the filter as one whole-target
// doFilterRect pass on the same document; the two results must agree.
TEST(SpherizeModuleTest, TileWalkAgreesWithAWholeTargetPassInEveryMode)
{
    ridedu::memory::SetMovingMode(true);
    for (int16_t mode = 0; mode <= 2; ++mode) {
        Document doc = distort_test::PatternDocument(300, 600);
        distort_test::WholeTarget pass(doc);
        // Modes 0, 1 and 2 take amounts -70, -10 and 50, so both the sine and the arc-sine branch
        // are covered.
        const int16_t amount = int16_t(-70 + 60 * mode);
        SpherizeSettings settings;
        SpherizeSettingsDefaults(settings);
        settings.amount = amount;
        settings.mode = mode;
        FilterRunReport report = distort_test::RunFilterWith("Spherize", doc, settings, 3);  // bicubic
        ASSERT_TRUE(report.ok()) << report.message();
        // Sides of 300 and 600 make two tiles by three, one call per tile.
        EXPECT_EQ(report.continueCalls, 2 * 3);  // 256 x 256 tiles

        SpherizeState state{};
        pass.Attach(state, kInterpolateBicubic);
        state.amount = amount;
        state.mode = mode;
        // Allocation must come first: DoSetup fills no table without it, and doFilterRect returns
        // early with no table or pairs.
        ASSERT_TRUE(AllocateTables(state));
        DoSetup(state);
        doFilterRect(state);
        FreeTables(state);
        EXPECT_TRUE(pass.Matches(doc)) << "mode " << mode;
        EXPECT_TRUE(pass.Changed()) << "mode " << mode;
    }
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
