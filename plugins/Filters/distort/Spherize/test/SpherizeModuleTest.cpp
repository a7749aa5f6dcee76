// The Spherize module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "SpherizeSettings.h"
#include "SpherizeState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

TEST(SpherizeModuleTest, TileWalkAgreesWithAWholeTargetPassInEveryMode)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 300, h = 600;
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Spherize", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;

    for (int16_t mode = 0; mode <= 2; ++mode) {
        Document doc = Document::Make(kModeRGBColor, w, h);
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
        Document before = doc;
        Handle settings = NewHandle(sizeof(SpherizeSettings));
        SpherizeSettingsDefaults(*reinterpret_cast<SpherizeSettings *>(*settings));
        reinterpret_cast<SpherizeSettings *>(*settings)->amount = int16_t(-70 + 60 * mode);
        reinterpret_cast<SpherizeSettings *>(*settings)->mode = mode;
        FilterRunOptions options;
        options.parameterHandle = &settings;
        options.interpolationMethod = 3;  // bicubic
        FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report.continueCalls, 2 * 3);  // 256 x 256 tiles

        // The same mapping in one pass over the whole target.
        std::vector<uint8_t> src(size_t(w * h * 3)), dst(src.size());
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p) src[size_t(i * 3 + p)] = before.planes[size_t(p)][size_t(i)];
        FilterRecord record{};
        record.targetRect = record.srcRect = record.dstRect = Rect{0, 0, h, w};
        record.srcSampleRate = kFixed1;
        record.srcLastPlane = record.dstLastPlane = 2;
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w * 3;
        SpherizeState state{};
        state.common.record = &record;
        state.common.inDialog = 1;
        state.common.method = kInterpolateBicubic;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.amount = int16_t(-70 + 60 * mode);
        state.mode = mode;
        ASSERT_TRUE(AllocateTables(state));
        DoSetup(state);
        doFilterRect(state);
        FreeTables(state);
        bool changed = false;
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p) {
                ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)])
                    << "mode " << mode << " pixel " << i << " plane " << p;
                changed |= dst[size_t(i * 3 + p)] != src[size_t(i * 3 + p)];
            }
        EXPECT_TRUE(changed) << "mode " << mode;
        DisposeHandle(settings);
    }
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
