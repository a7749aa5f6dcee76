// The ZigZag module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "ZigZagSettings.h"
#include "ZigZagState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

TEST(ZigZagModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 300, h = 600;
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("ZigZag", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    for (int16_t style : {kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples}) {
        Document doc = Document::Make(kModeRGBColor, w, h);
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
        Document before = doc;
        Handle settings = NewHandle(sizeof(ZigZagSettings));
        ZigZagSettingsDefaults(*reinterpret_cast<ZigZagSettings *>(*settings));
        reinterpret_cast<ZigZagSettings *>(*settings)->amount = int16_t(-60);
        reinterpret_cast<ZigZagSettings *>(*settings)->style = style;
        FilterRunOptions options;
        options.parameterHandle = &settings;
        options.interpolationMethod = 2;  // bilinear
        FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report.continueCalls, 2 * 3);  // 256 x 256 tiles
        DisposeHandle(settings);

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
        ZigZagState state{};
        state.common.record = &record;
        state.common.inDialog = 1;
        state.common.method = kInterpolateBilinear;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.amount = -60;
        state.ridges = 5;
        state.style = style;
        ASSERT_TRUE(AllocateTables(state));
        DoSetup(state);
        doFilterRect(state);
        Cleanup(state);
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)])
                    << "style " << style << " pixel " << i << " plane " << p;
        EXPECT_NE(doc.planes, before.planes);
    }
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
