// Crystallize through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/CellModuleRun.h"
#include "protocol/Results.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;
using celltest::ModuleRun;

namespace {

class CrystallizeModuleTest : public ::testing::Test {
protected:
    // Each test turns the moving mode on and the teardown turns it off again, so the setting does
    // not carry into other tests.
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override { ridedu::memory::SetMovingMode(false); }
};

TEST_F(CrystallizeModuleTest, BandsAndTilesAgreeWithOnePass)
{
    struct Case {
        int16_t mode;
        int w, h, planes;
        int16_t cellSize;
    };
    // Tiles of 128 with a ragged last row and column; a one-plane image.
    const Case cases[] = {{kModeRGBColor, 300, 200, 3, 7}, {kModeGrayScale, 129, 260, 1, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Document doc = celltest::Pattern(c.mode, c.w, c.h);
        const Document before = doc;
        ModuleRun m("Crystallize", c.cellSize);
        // A fixed seed, so that the OnePass reference below, given the same 2024, scatters its
        // cell points the same way as the module does.
        SetRandSeed(2024);
        FilterRunReport report = m.run(doc);
        ASSERT_TRUE(report.ok()) << report.message();
        // With 128-pixel tiles, 300 x 200 gives 3 x 2 = 6 tiles and 129 x 260 gives 2 x 3 = 6
        // tiles, so both cases expect 7 continue calls.
        EXPECT_EQ(report.continueCalls, ((c.w + 127) / 128) * ((c.h + 127) / 128) + 1);  // the fill, then tiles
        // One advance per band of cellSize rows, rounded up, plus one: (200 + 6) / 7 = 29 + 1 =
        // 30, and (260 + 9) / 10 = 26 + 1 = 27.
        EXPECT_EQ(report.advanceCalls, (c.h + c.cellSize - 1) / c.cellSize + 1);
        celltest::ExpectSamePixels(doc, c.planes,
                                   celltest::OnePass(before, c.planes, pixelate::CellKind::crystal, c.cellSize, 2024));
    }
}

TEST_F(CrystallizeModuleTest, FlatImageStaysFlatAndExtraChannelsAreLeftAlone)
{
    Document doc = Document::Make(kModeRGBColor, 70, 50, 1, 90);
    // Plane 3 is a fourth channel beyond RGB, and the test expects it to keep its 7 while planes 0
    // to 2 keep 90.
    for (auto &v : doc.planes[3]) v = 7;
    ModuleRun m("Crystallize", 10);
    FilterRunReport report = m.run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    for (int p = 0; p < 3; ++p)
        for (uint8_t v : doc.planes[size_t(p)]) ASSERT_EQ(v, 90);
    for (uint8_t v : doc.planes[3]) ASSERT_EQ(v, 7);
}

TEST_F(CrystallizeModuleTest, SelectionLimitsTheCells)
{
    Document doc = celltest::Pattern(kModeRGBColor, 80, 60);
    doc.selection.assign(doc.planeBytes(), 0);
    // Only columns 40 to 79 are selected; the loop below requires the left half to be
    // byte-for-byte unchanged.
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 80; ++x) doc.selection[size_t(y * 80 + x)] = 255;
    const Document before = doc;
    ModuleRun m("Crystallize", 10);
    FilterRunReport report = m.run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    int changed = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                size_t i = size_t(y * 80 + x);
                if (x < 40) ASSERT_EQ(doc.planes[size_t(p)][i], before.planes[size_t(p)][i]);
                else changed += doc.planes[size_t(p)][i] != before.planes[size_t(p)][i];
            }
    // More than half of the 40 x 60 x 3 = 7200 selected samples, that is over 3600, must have
    // changed.
    EXPECT_GT(changed, 40 * 60 * 3 / 2);
}

TEST_F(CrystallizeModuleTest, TwoRunsDifferAndBadSelectorsAreRefused)
{
    Document a = celltest::Pattern(kModeRGBColor, 64, 64), b = a;
    ModuleRun m("Crystallize", 8);
    ASSERT_TRUE(m.run(a).ok());
    ASSERT_TRUE(m.run(b).ok());
    // No seed is set here, so two runs on equal input are expected to scatter different points.
    EXPECT_NE(a.planes, b.planes);

    std::string error;
    PluginEntryProc entry = m.module->entry(m.entry.symbol, error);
    ASSERT_NE(entry, nullptr) << error;
    FilterRecord rec{};
    // Selector 6 and the negative selector are outside the handled set, and the entry must answer
    // resultBadSelector.
    for (int16_t selector : {int16_t(6), int16_t(-1)})
        EXPECT_EQ(m.module->call(entry, m.entry.symbol, selector, &rec), resultBadSelector);
}

}  // namespace
