// Pointillize through the host's filter driver.
#include <gtest/gtest.h>

#include "../../common/test/CellModuleRun.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;
using celltest::ModuleRun;

namespace {

class PointillizeModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override { ridedu::memory::SetMovingMode(false); }
};

TEST_F(PointillizeModuleTest, BandsAndTilesAgreeWithOnePass)
{
    Document doc = celltest::Pattern(kModeRGBColor, 260, 140);
    doc.background = RGBColor{0x2000, 0x4000, 0x6000};
    const Document before = doc;
    ModuleRun m("Pointillize", 6);
    // OnePass gets the same seed, so the banded and tiled run must match a single pass over the
    // whole image.
    SetRandSeed(31337);
    FilterRunReport report = m.run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    celltest::ExpectSamePixels(doc, 3, celltest::OnePass(before, 3, pixelate::CellKind::dot, 6, 31337));
}

TEST_F(PointillizeModuleTest, SmallDotsLeaveTheBackgroundBetweenThem)
{
    Document doc = Document::Make(kModeCMYKColor, 90, 70, 0, 200);
    doc.background = RGBColor{0xFFFF, 0, 0};  // red: no cyan ink, full magenta and yellow
    uint8_t bg[4];
    // bg holds the background as this document's four plane bytes.
    ColorToPlaneBytes(doc.background, doc, bg);
    ModuleRun m("Pointillize", 3);
    FilterRunReport report = m.run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    int background = 0, dots = 0;
    for (size_t i = 0; i < doc.planeBytes(); ++i) {
        bool isBg = true, nearDot = true;
        for (int p = 0; p < 4; ++p) {
            isBg = isBg && doc.planes[size_t(p)][i] == bg[p];
            // A pixel counts as a dot when every plane lies within 63 of 200.
            nearDot = nearDot && std::abs(doc.planes[size_t(p)][i] - 200) <= 63;
        }
        background += isBg;
        dots += nearDot;
    }
    // At least one pixel in 50 must be background, and one in 10 a dot.
    EXPECT_GT(background, int(doc.planeBytes() / 50));
    EXPECT_GT(dots, int(doc.planeBytes() / 10));
}

}  // namespace
