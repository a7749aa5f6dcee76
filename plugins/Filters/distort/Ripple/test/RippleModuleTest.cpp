// The Ripple module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "RippleSettings.h"
#include "RippleState.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"

using namespace lghost;

namespace {

// Runs Ripple through the driver on a 520 x 270 pattern. It then makes one hand-driven pass over
// the whole target with the same amount, size and bilinear sampling, and expects the two outputs
// to agree and the image to have changed.
TEST(RippleModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    Document doc = distort_test::PatternDocument(520, 270);
    distort_test::WholeTarget pass(doc);
    RippleSettings settings;
    RippleSettingsDefaults(settings);
    settings.amount = int16_t(700);
    settings.size = int16_t(kRippleLarge);
    FilterRunReport report = distort_test::RunFilterWith("Ripple", doc, settings, 2);  // bilinear
    ASSERT_TRUE(report.ok()) << report.message();
    // The 256-pixel tiles give 3 columns (520 / 256 rounded up) by 2 rows (270 / 256 rounded up),
    // so 6 continue calls.
    EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles

    // The one pass reads the displacement maps from the module's resources.
    std::string error;
    int16_t file = ridedu::rsrc::OpenForkFile(std::string(LG_PLUGIN_DIR) + "/Ripple.rsrc", &error);
    ASSERT_GT(file, 0) << error;
    ridedu::rsrc::ModuleResourceScope scope(file);
    // The state is value-initialised, so every field the attach and the assignments below do not
    // set starts at zero.
    RippleState state{};
    pass.Attach(state, kInterpolateBilinear);
    state.amount = 700;
    state.size = kRippleLarge;
    ASSERT_TRUE(AllocateTables(state));
    state.common.inDialog = 0;
    state.common.deadline = UINT32_MAX;
    DoSetup(state);
    doFilterRect(state);
    // The displacement resource and the tables are released only after doFilterRect has finished
    // using them.
    freeDSMPresource(state);
    FreeTables(state);
    EXPECT_TRUE(pass.Matches(doc));
    EXPECT_TRUE(pass.Changed());
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
