// Mezzotint through the host's filter driver, and its tile order.
#include <gtest/gtest.h>

#include <vector>

#include "MezzotintSettings.h"
#include "MezzotintState.h"
#include "harness/FilterDriver.h"
#include "harness/HostSuites.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

class MezzotintModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Moving mode is switched on for each test and off again in TearDown.
        ridedu::memory::SetMovingMode(true);
        std::string error;
        ModuleDescription desc;
        ASSERT_TRUE(FindModuleEntry("Mezzotint", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry_, error)) << error;
        module_ = LoadedModule::Load(desc, error);
        ASSERT_NE(module_, nullptr) << error;
        // A zeroed settings handle serves as the parameter handle of every run, and Run writes the
        // pattern type into it before each one.
        settings_ = NewHandleClear(sizeof(MezzotintSettings));
        options_.parameterHandle = &settings_;
    }
    void TearDown() override
    {
        DisposeHandle(settings_);
        // Every host buffer allocated during the test must have been released by its end.
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    FilterRunReport Run(Document &doc, uint8_t type)
    {
        reinterpret_cast<MezzotintSettings *>(*settings_)->patternType = type;
        return RunFilter(*module_, entry_.symbol, doc, options_);
    }
    static Document Ramp(int16_t mode, int w, int h, int extra = 0)
    {
        Document d = Document::Make(mode, w, h, extra);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = uint8_t(i % w * 255 / (w - 1));
        return d;
    }

    LoadedModule *module_ = nullptr;
    ModuleEntryInfo entry_;
    Handle settings_ = nullptr;
    FilterRunOptions options_;
};

TEST_F(MezzotintModuleTest, EveryTypeGivesOnlyFullOnAndFullOff)
{
    // Types 5 and 9 have no smoothing or kernel, yet they must still give only 0 and 255.
    for (uint8_t type = 1; type <= 12; ++type) {
        SCOPED_TRACE(int(type));
        // Wider than one tile: the noise rows of later tiles start further in.
        Document doc = Ramp(kModeCMYKColor, 300, 70, 1);
        FilterRunReport report = Run(doc, type);
        ASSERT_TRUE(report.ok()) << report.message();
        // At 64 pixels a tile, 300 x 70 splits into 5 tiles across (the last one 44 wide) and 2
        // down (the last one 6 high).
        EXPECT_EQ(report.continueCalls, 5 * 2 * 5);  // 5 x 2 tiles, each once per plane
        for (const auto &plane : doc.planes)
            for (uint8_t v : plane) ASSERT_TRUE(v == 0 || v == 255) << int(v);
        // Dark on the left, light on the right.
        int left = 0, right = 0;
        // Counts the set pixels of plane 0 in the 30 leftmost and the 30 rightmost columns.
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 30; ++x) {
                left += doc.planes[0][size_t(y * 300 + x)] != 0;
                right += doc.planes[0][size_t(y * 300 + 299 - x)] != 0;
            }
        EXPECT_LT(left, right);
    }
}

TEST_F(MezzotintModuleTest, PlanesOfATileShareTheirNoise)
{
    Document doc = Ramp(kModeRGBColor, 150, 90);
    // All three planes hold the same ramp, so equal outputs show that every plane of a tile met
    // the same shaped noise.
    ASSERT_TRUE(Run(doc, 7).ok());
    EXPECT_EQ(doc.planes[0], doc.planes[1]);
    EXPECT_EQ(doc.planes[0], doc.planes[2]);
}

TEST_F(MezzotintModuleTest, TileOrderOnA100By70Target)
{
    // FirstTile and NextStep need only targetRect and planeCount from a bare record.
    FilterRecord r{};
    r.targetRect = Rect{0, 0, 70, 100};
    r.planeCount = 3;
    FirstTile(&r);
    std::vector<std::pair<Rect, int>> steps;
    while (!RectIsEmpty(r.dstRect)) {
        ASSERT_EQ(r.dstFirstPlane, r.dstLastPlane);
        ASSERT_TRUE(r.srcRect == r.dstRect);
        ASSERT_EQ(r.srcFirstPlane, r.dstFirstPlane);
        steps.emplace_back(r.dstRect, r.dstFirstPlane);
        NextStep(&r);
        // Stops a NextStep that never reaches an empty rectangle.
        ASSERT_LT(steps.size(), 100u);
    }
    // Rects are top, left, bottom, right. The 70-high, 100-wide target gives tiles of 64 x 64, 64
    // x 36, 6 x 64 and 6 x 36 (height x width), in row-major order.
    const Rect tiles[] = {{0, 0, 64, 64}, {0, 64, 64, 100}, {64, 0, 70, 64}, {64, 64, 70, 100}};
    ASSERT_EQ(steps.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(steps[i].first == tiles[i / 3]) << i;
        EXPECT_EQ(steps[i].second, int(i % 3)) << i;
    }
    // After the last tile the source rectangle is empty too, and the plane index is back at 0.
    EXPECT_TRUE(RectIsEmpty(r.srcRect));
    EXPECT_EQ(r.dstLastPlane, 0);
}

TEST_F(MezzotintModuleTest, ModesWithoutContinuousTonesAreRefused)
{
    for (int16_t mode : {kModeBitmap, kModeIndexedColor}) {
        Document doc = Document::Make(mode, 20, 20);
        if (mode == kModeIndexedColor) doc.paletteSize = 256;
        FilterRunReport report = Run(doc, 1);
        EXPECT_EQ(report.result, resultBadMode) << report.message();
    }
}

TEST_F(MezzotintModuleTest, SelectionAndRectangleLimitTheOutput)
{
    Document doc = Ramp(kModeGrayScale, 120, 80);
    doc.selection.assign(doc.planeBytes(), 0);
    // The selected area covers x 20..89 and y 10..49. Pixels outside it must keep their values,
    // and pixels inside become 0 or 255.
    for (int y = 10; y < 50; ++y)
        for (int x = 20; x < 90; ++x) doc.selection[size_t(y * 120 + x)] = 255;
    const Document before = doc;
    ASSERT_TRUE(Run(doc, 11).ok());
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            size_t i = size_t(y * 120 + x);
            if (doc.selection[i] == 0) ASSERT_EQ(doc.planes[0][i], before.planes[0][i]);
            else ASSERT_TRUE(doc.planes[0][i] == 0 || doc.planes[0][i] == 255);
        }
}

}  // namespace
