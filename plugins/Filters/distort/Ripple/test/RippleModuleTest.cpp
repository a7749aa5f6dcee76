// The Ripple module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "RippleSettings.h"
#include "RippleState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"
#include "ridedu/Resources.h"

using namespace lghost;

namespace {

TEST(RippleModuleTest, TileWalkAgreesWithAWholeTargetPass)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 520, h = 270;
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Ripple", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    Document doc = Document::Make(kModeRGBColor, w, h);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    Document before = doc;
    Handle settings = NewHandle(sizeof(RippleSettings));
    RippleSettingsDefaults(*reinterpret_cast<RippleSettings *>(*settings));
    reinterpret_cast<RippleSettings *>(*settings)->amount = int16_t(700);
    reinterpret_cast<RippleSettings *>(*settings)->size = int16_t(kRippleLarge);
    FilterRunOptions options;
    options.parameterHandle = &settings;
    options.interpolationMethod = 2;  // bilinear
    FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report.continueCalls, 3 * 2);  // 256 x 256 tiles
    DisposeHandle(settings);

    // The same mapping in one pass over the whole target.
    int16_t file = ridedu::rsrc::OpenForkFile(std::string(LG_PLUGIN_DIR) + "/Ripple.rsrc", &error);
    ASSERT_GT(file, 0) << error;
    ridedu::rsrc::ModuleResourceScope scope(file);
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
    RippleState state{};
    state.common.record = &record;
    state.common.inDialog = 1;
    state.common.method = kInterpolateBilinear;
    distort::ComputeTiles(state.common);
    state.common.tileWidth = w;
    state.common.tileHeight = h;
    state.amount = 700;
    state.size = kRippleLarge;
    ASSERT_TRUE(AllocateTables(state));
    state.common.inDialog = 0;
    state.common.deadline = UINT32_MAX;
    DoSetup(state);
    doFilterRect(state);
    freeDSMPresource(state);
    FreeTables(state);
    for (int i = 0; i < w * h; ++i)
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)]) << "pixel " << i << " plane " << p;
    EXPECT_NE(doc.planes, before.planes);
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
