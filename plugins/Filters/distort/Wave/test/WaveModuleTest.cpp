// The Wave module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "WaveSettings.h"
#include "WaveState.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Runs Wave through the host's driver in tiles, then runs the same settings as one pass over the
// whole target, in both edge modes. The tiled result must match the single pass, and the single
// pass must differ from the source pattern, so a filter that left the image unchanged cannot pass.
TEST(WaveModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    for (int16_t edge : {0, 1}) {
        Document doc = distort_test::PatternDocument(600, 300);
        distort_test::WholeTarget pass(doc);
        WaveSettings settings;
        WaveSettingsDefaults(settings, 777);
        settings.edgeMode = edge;
        FilterRunReport report = distort_test::RunFilterWith("Wave", doc, settings, 2);  // bilinear
        ASSERT_TRUE(report.ok()) << report.message();
        // A 600 x 300 document in 256 x 256 tiles gives 3 columns by 2 rows of tiles, so one
        // continue call per tile makes 6.
        EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles

        WaveState state{};
        pass.Attach(state, kInterpolateBilinear);
        state.v = WaveSettingsValues(settings);
        ASSERT_TRUE(AllocateTables(state));
        // The whole-target pass runs outside the dialog, and an unreachable deadline keeps it from
        // making progress calls.
        state.common.inDialog = 0;
        state.common.deadline = UINT32_MAX;
        DoSetup(state);
        doFilterRect(state);
        FreeTables(state);
        EXPECT_TRUE(pass.Matches(doc)) << "edge mode " << edge;
        EXPECT_TRUE(pass.Changed()) << "edge mode " << edge;
    }
    ridedu::memory::SetMovingMode(false);
}

// With both scales at zero every displacement is zero, so even bilinear sampling must give back
// each plane byte for byte.
TEST(WaveModuleTest, ScalesOfZeroLeaveTheImageUnchanged)
{
    Document doc = distort_test::PatternDocument(300, 200);
    const Document before = doc;
    WaveSettings settings;
    WaveSettingsDefaults(settings, 99);
    settings.horizontalScale = int16_t(0);
    settings.verticalScale = int16_t(0);
    FilterRunReport report = distort_test::RunFilterWith("Wave", doc, settings, 2);  // bilinear
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(doc.planes, before.planes);
}

}  // namespace
