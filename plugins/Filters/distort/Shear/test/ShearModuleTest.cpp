// The Shear module through the host's filter driver: identities, a linear
// curve against a hand-computed roll, the band walk, unsound stored
// records and the wrap near the 2^31 limit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../common/test/DistortModuleTestSupport.h"
#include "ShearSettings.h"

using namespace lghost;

namespace {

ShearSettings Curve(int16_t edge, Fixed top, Fixed bottom)
{
    ShearSettings s;
    ShearSettingsDefaults(s);
    s.edgeMode = edge;
    s.shift[0] = top;
    s.shift[1] = bottom;
    return s;
}

// Largest difference between plane bytes of `doc` and row y of `before`
// rolled right by `by(y)` pixels (wrapping), over the rows `pick` accepts.
template <class By, class Pick>
int WorstAgainstRoll(const Document &doc, const Document &before, By by, Pick pick)
{
    int worst = 0;
    const int w = doc.width;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < doc.height; ++y) {
            if (!pick(y)) continue;
            const int k = by(y);
            for (int x = 0; x < w; ++x) {
                const int from = ((x - k) % w + w) % w;
                const int d = std::abs(int(doc.planes[size_t(p)][size_t(y * w + x)]) -
                                       int(before.planes[size_t(p)][size_t(y * w + from)]));
                worst = std::max(worst, d);
            }
        }
    return worst;
}

TEST(ShearModuleTest, IdentitiesInBothModes)
{
    struct Case {
        const char *name;
        int w, h;
        int16_t edge;
        Fixed shift;
        int tolerance;
    };
    const Case cases[] = {
        {"default curve, wrap", 200, 150, 0, 0, 0},
        {"default curve, edge", 200, 150, 1, 0, 0},
        {"default curve, short target", 90, 40, 0, 0, 0},
        // Half the height is the whole width: wrapped, nothing moves.
        {"-64 on 128 x 256, wrap", 128, 256, 0, -64 * 65536, 1},
    };
    for (const Case &c : cases) {
        Document doc = distort_test::PatternDocument(c.w, c.h);
        const Document before = doc;
        FilterRunReport report = distort_test::RunFilterWith("Shear", doc, Curve(c.edge, c.shift, c.shift), 2);
        ASSERT_TRUE(report.ok()) << c.name << ": " << report.message();
        EXPECT_LE(WorstAgainstRoll(doc, before, [](int) { return 0; }, [](int) { return true; }), c.tolerance)
            << c.name;
    }
}

TEST(ShearModuleTest, ALinearCurveRollsRowsByAQuarterOfTheirIndex)
{
    // Shifts 0 and 32 on 256 rows: row y moves right by 64 y / 256; rows
    // that move by whole pixels are exact rolls.
    Document doc = distort_test::PatternDocument(160, 256);
    const Document before = doc;
    FilterRunReport report = distort_test::RunFilterWith("Shear", doc, Curve(0, 0, 32 * 65536), 1);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_LE(WorstAgainstRoll(doc, before, [](int y) { return y / 4; }, [](int y) { return y % 4 == 0; }), 1);
    EXPECT_GT(WorstAgainstRoll(doc, before, [](int) { return 0; }, [](int y) { return y % 4 == 0 && y > 0; }), 0);
}

TEST(ShearModuleTest, BandsOfTheTargetsWidth)
{
    struct Case {
        int w, h, continues;
    };
    // 1280, 384 and 128 rows per band.
    const Case cases[] = {{100, 1300, 2}, {256, 800, 3}, {512, 300, 3}, {512, 100, 1}};
    for (const Case &c : cases) {
        Document doc = distort_test::PatternDocument(c.w, c.h);
        FilterRunReport report = distort_test::RunFilterWith("Shear", doc, Curve(1, -10 * 65536, 20 * 65536), 3);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report.continueCalls, c.continues) << c.w << " x " << c.h;
    }
}

TEST(ShearModuleTest, UnsoundStoredRecordsRunOnTheDefaults)
{
    ShearSettings many = Curve(0, 10 * 65536, 20 * 65536);
    many.pointCount = 51;
    many.lastPoint = 50;
    ShearSettings far = Curve(0, 10 * 65536, 20 * 65536);
    far.row[1] = 200;
    for (const ShearSettings &settings : {many, far}) {
        Document doc = distort_test::PatternDocument(140, 130);
        const Document before = doc;
        FilterRunReport report = distort_test::RunFilterWith("Shear", doc, settings, 2);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(doc.planes, before.planes);
    }
}

TEST(ShearModuleTest, WrapOnAWideTargetIsAOneColumnRoll)
{
    // 20000 x 4 with the curve at 32 editor pixels: every row moves right
    // by 4 x 32 / 128 = 1 pixel, its source offset e = 19999 pixels.
    Document doc = distort_test::PatternDocument(20000, 4);
    const Document before = doc;
    FilterRunReport report = distort_test::RunFilterWith("Shear", doc, Curve(0, 32 * 65536, 32 * 65536), 2);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_LE(WorstAgainstRoll(doc, before, [](int) { return 1; }, [](int) { return true; }), 1);
}

}  // namespace
