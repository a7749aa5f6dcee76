// The Pinch module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "PinchSettings.h"
#include "PinchState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

TEST(PinchModuleTest, TileWalkAgreesWithAWholeTargetPass)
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
    ASSERT_TRUE(FindModuleEntry("Pinch", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    Handle settings = NewHandle(sizeof(PinchSettings));
    reinterpret_cast<PinchSettings *>(*settings)->amount = int16_t(-80);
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
    PinchState state{};
    state.common.record = &record;
    state.common.inDialog = 1;
    state.common.method = kInterpolateBilinear;
    distort::ComputeTiles(state.common);
    state.common.tileWidth = w;
    state.common.tileHeight = h;
    state.amount = -80;
    ASSERT_TRUE(AllocateTables(state));
    DoSetup(state);
    doFilterRect(state);
    FreeTables(state);
    bool changed = false;
    for (int i = 0; i < w * h; ++i)
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], dst[size_t(i * 3 + p)]) << "pixel " << i << " plane " << p;
            changed |= dst[size_t(i * 3 + p)] != src[size_t(i * 3 + p)];
        }
    EXPECT_TRUE(changed);
    DisposeHandle(settings);
    ridedu::memory::SetMovingMode(false);
}

}  // namespace
