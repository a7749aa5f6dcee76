// The Wave module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "WaveSettings.h"
#include "WaveState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

Document Sample(int w, int h)
{
    Document doc = Document::Make(kModeRGBColor, w, h);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    return doc;
}

// Runs Wave on the document with the settings; the report.
FilterRunReport RunWave(Document &doc, const WaveSettings &settings)
{
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    EXPECT_TRUE(FindModuleEntry("Wave", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    EXPECT_NE(module, nullptr) << error;
    Handle h = NewHandle(sizeof(WaveSettings));
    *reinterpret_cast<WaveSettings *>(*h) = settings;
    FilterRunOptions options;
    options.parameterHandle = &h;
    options.interpolationMethod = 2;  // bilinear
    FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
    DisposeHandle(h);
    return report;
}

TEST(WaveModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 600, h = 300;
    for (int16_t edge : {0, 1}) {
        Document doc = Sample(w, h);
        Document before = doc;
        WaveSettings settings;
        WaveSettingsDefaults(settings, 777);
        settings.edgeMode = edge;
        FilterRunReport report = RunWave(doc, settings);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles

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
        WaveState state{};
        state.common.record = &record;
        state.common.inDialog = 1;  // no progress calls
        state.common.method = kInterpolateBilinear;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.v = WaveSettingsValues(settings);
        ASSERT_TRUE(AllocateTables(state));
        state.common.inDialog = 0;
        state.common.deadline = UINT32_MAX;
        DoSetup(state);
        doFilterRect(state);
        FreeTables(state);
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)]) << "pixel " << i << " plane " << p;
        EXPECT_NE(doc.planes, before.planes);
    }
    ridedu::memory::SetMovingMode(false);
}

TEST(WaveModuleTest, ScalesOfZeroLeaveTheImageUnchanged)
{
    Document doc = Sample(300, 200);
    Document before = doc;
    WaveSettings settings;
    WaveSettingsDefaults(settings, 99);
    settings.horizontalScale = int16_t(0);
    settings.verticalScale = int16_t(0);
    FilterRunReport report = RunWave(doc, settings);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(doc.planes, before.planes);
}

}  // namespace
