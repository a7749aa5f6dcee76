// The Polar module through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/DistortModuleTestSupport.h"
#include "PolarSettings.h"
#include "PolarState.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Runs Polar through the host's driver at 300 x 600 with bicubic interpolation for each of the two
// mode values. It then filters the same pattern again in one direct pass over the whole target.
// That pass must give the driver's output and must differ from the input.
TEST(PolarModuleTest, TileWalkAgreesWithAWholeTargetPassInBothModes)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 300;
    for (int16_t mode = 0; mode <= 1; ++mode) {
        Document doc = distort_test::PatternDocument(w, 600);
        distort_test::WholeTarget pass(doc);
        PolarSettings settings;
        PolarSettingsDefaults(settings);
        settings.mode = mode;
        FilterRunReport report = distort_test::RunFilterWith("Polar", doc, settings, 3);  // bicubic
        ASSERT_TRUE(report.ok()) << report.message();
        // 300 x 600 in 256 x 256 tiles is 2 columns by 3 rows, and the driver makes one continue
        // call per tile, so 6 calls.
        EXPECT_EQ(report.continueCalls, 2 * 3);  // 256 x 256 tiles

        // The reference pass uses the same state steps the module takes: attach with the same
        // interpolation, angle tables for width w, the pairs buffer, then setup and one filter
        // call over the whole target before the tables are freed.
        PolarState state{};
        pass.Attach(state, kInterpolateBicubic);
        state.mode = mode;
        ASSERT_TRUE(AllocateAngleTables(state, w));
        ASSERT_TRUE(distort::AllocatePairs(state.common));
        doSetup(state);
        doFilterRect(state);
        FreeTables(state);
        EXPECT_TRUE(pass.Matches(doc)) << "mode " << mode;
        EXPECT_TRUE(pass.Changed()) << "mode " << mode;
    }
    ridedu::memory::SetMovingMode(false);
}

// A stop request during the first tile must report cancellation after a single continue call and
// leave every plane exactly as it was.
TEST(PolarModuleTest, StopRequestEndsTheRunAndLeavesTheDocument)
{
    ModuleEntryInfo entry;
    LoadedModule *module = distort_test::LoadFilter("Polar", entry);
    ASSERT_NE(module, nullptr);
    Document doc = Document::Make(kModeGrayScale, 300, 300);
    // Each pixel gets i * 7 cut to a byte, so the plane is far from uniform and any write would
    // show in the comparison.
    for (int i = 0; i < 300 * 300; ++i) doc.planes[0][size_t(i)] = uint8_t(i * 7);
    const Document before = doc;
    // The test owns the settings handle: it fills it with the defaults, passes its address to the
    // driver and disposes of it at the end.
    Handle settings = NewHandle(sizeof(PolarSettings));
    PolarSettingsDefaults(*reinterpret_cast<PolarSettings *>(*settings));
    FilterRunOptions options;
    options.parameterHandle = &settings;
    int rows = 0;
    // Polar asks after every row: the stop comes on the tenth.
    options.abortRequested = [&rows] { return ++rows == 10; };
    FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
    EXPECT_EQ(report.result, 1);  // cancelled
    EXPECT_EQ(report.continueCalls, 1);
    EXPECT_EQ(doc.planes, before.planes);
    DisposeHandle(settings);
}

}  // namespace
