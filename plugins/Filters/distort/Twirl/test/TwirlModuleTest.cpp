// The Twirl module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "TwirlSettings.h"
#include "TwirlState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/FixMath.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

TEST(TwirlModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 600, h = 300;
    Document doc = Document::Make(kModeRGBColor, w, h);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    Document before = doc;

    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Twirl", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    Handle settings = NewHandle(sizeof(TwirlSettings));
    TwirlSettingsDefaults(*reinterpret_cast<TwirlSettings *>(*settings));
    reinterpret_cast<TwirlSettings *>(*settings)->angle = int16_t(-400);
    FilterRunOptions options;
    options.parameterHandle = &settings;
    options.interpolationMethod = 2;  // bilinear
    FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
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
    TwirlState state{};
    state.common.record = &record;
    state.common.inDialog = 1;
    state.common.method = kInterpolateBilinear;
    distort::ComputeTiles(state.common);
    state.common.tileWidth = w;
    state.common.tileHeight = h;
    state.angle = -400;
    state.ratioWH = FixRatio(w, h);
    state.ratioHW = FixRatio(h, w);
    ASSERT_TRUE(AllocateTables(state));
    DoSetup(state);
    doFilterRect(state);
    FreeTables(state);
    for (int i = 0; i < w * h; ++i)
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)]) << "pixel " << i << " plane " << p;
    DisposeHandle(settings);
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
