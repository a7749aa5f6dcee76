// The Twirl module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "TwirlSettings.h"
#include "TwirlState.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Runs Twirl through the host's driver in tiles with bilinear sampling (method 2), then repeats
// the same computation in one pass over the whole target and expects that pass to match the
// driver's output, so tiling must not change any pixel.
TEST(TwirlModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 600, h = 300;
    Document doc = distort_test::PatternDocument(w, h);
    distort_test::WholeTarget pass(doc);
    TwirlSettings settings;
    TwirlSettingsDefaults(settings);
    settings.angle = int16_t(-400);
    FilterRunReport report = distort_test::RunFilterWith("Twirl", doc, settings, 2);  // bilinear
    ASSERT_TRUE(report.ok()) << report.message();
    // A 600 x 300 target in 256-pixel tiles is 3 tiles across (600 / 256, rounded up) and 2 down,
    // so six Continue calls.
    EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles

    TwirlState state{};
    pass.Attach(state, kInterpolateBilinear);
    state.angle = -400;
    state.ratioWH = FixRatio(w, h);
    state.ratioHW = FixRatio(h, w);
    // The tables must exist before DoSetup fills them; the single doFilterRect covers the whole
    // target because the pass is attached to all of it.
    ASSERT_TRUE(AllocateTables(state));
    DoSetup(state);
    doFilterRect(state);
    FreeTables(state);
    EXPECT_TRUE(pass.Matches(doc));
    EXPECT_TRUE(pass.Changed());
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
