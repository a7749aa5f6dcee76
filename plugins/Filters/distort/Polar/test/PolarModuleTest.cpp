// The Polar module through the host's filter driver.
#include <gtest/gtest.h>

#include <vector>

#include "PolarSettings.h"
#include "PolarState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "ridedu/Memory.h"
#include "ridedu/MemoryControl.h"

using namespace lghost;

namespace {

TEST(PolarModuleTest, TileWalkAgreesWithAWholeTargetPassInBothModes)
{
    ridedu::memory::SetMovingMode(true);
    const int w = 300, h = 600;
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Polar", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;

    for (int16_t mode = 0; mode <= 1; ++mode) {
        Document doc = Document::Make(kModeRGBColor, w, h);
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < w * h; ++i) doc.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
        Document before = doc;
        Handle settings = NewHandle(sizeof(PolarSettings));
        PolarSettingsDefaults(*reinterpret_cast<PolarSettings *>(*settings));
        reinterpret_cast<PolarSettings *>(*settings)->mode = mode;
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
        PolarState state{};
        state.common.record = &record;
        state.common.inDialog = 1;
        state.common.method = kInterpolateBicubic;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.mode = mode;
        ASSERT_TRUE(AllocateAngleTables(state, w));
        ASSERT_TRUE(AllocatePairs(state));
        doSetup(state);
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

namespace {

TEST(PolarModuleTest, StopRequestEndsTheRunAndLeavesTheDocument)
{
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Polar", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    Document doc = Document::Make(kModeGrayScale, 300, 300);
    for (int i = 0; i < 300 * 300; ++i) doc.planes[0][size_t(i)] = uint8_t(i * 7);
    const Document before = doc;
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
