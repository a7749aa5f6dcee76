// The spinblur module through the host's filter driver: what a blur must
// keep (flat colour, the centre pixel, unselected pixels), what each
// method smears, and the targets whose sizes reach the arithmetic's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../../common/test/DistortModuleTestSupport.h"
#include "spinblurSettings.h"

using namespace lghost;

namespace {

SpinBlurSettings Settings(int16_t method, int16_t quality, int16_t amount, int16_t h = 63, int16_t v = 63)
{
    SpinBlurSettings s;
    SpinBlurSettingsDefaults(s);
    s.method = method;
    s.quality = quality;
    s.amount = amount;
    s.centreH = h;
    s.centreV = v;
    return s;
}

FilterRunReport RunBlur(Document &doc, const SpinBlurSettings &s)
{
    return distort_test::RunFilterWith("spinblur", doc, s, 2);
}

struct Difference {
    double mean = 0;
    int max = 0;
};
Difference Compare(const Document &a, const Document &b)
{
    Difference d;
    size_t count = 0;
    for (size_t p = 0; p < a.planes.size(); ++p)
        for (size_t i = 0; i < a.planes[p].size(); ++i) {
            const int e = std::abs(int(a.planes[p][i]) - int(b.planes[p][i]));
            d.mean += e;
            d.max = std::max(d.max, e);
            ++count;
        }
    d.mean /= double(count ? count : 1);
    return d;
}

// Each case pairs a mode with 0 or 1 as Make's fourth argument, and every mode is filled with 0,
// 77 and 255 and run by both methods at all three qualities. That is 5 × 3 × 2 × 3 = 90 runs.
TEST(SpinBlurModuleTest, FlatColourIsUnchangedByEveryMethodAndQuality)
{
    struct Doc {
        int16_t mode;
        int extra;
    } docs[] = {{kModeRGBColor, 0}, {kModeGrayScale, 1}, {kModeCMYKColor, 1}, {kModeGrayScale, 0}, {kModeCMYKColor, 0}};
    for (const Doc &k : docs)
        for (uint8_t value : {0, 77, 255})
            for (int16_t method : {kSpinMethod, kZoomMethod})
                for (int16_t quality : {kQualityDraft, kQualityGood, kQualityBest}) {
                    // Every byte of every plane starts as `value`. Any average of equal samples is
                    // that value, so the test expects a maximum difference of exactly 0, not just
                    // a small one.
                    Document doc = Document::Make(k.mode, 37, 23, k.extra, value);
                    const Document before = doc;
                    // The centre is off the middle (20, 100), so samples run towards the picture's
                    // edges and still must not change a flat colour.
                    FilterRunReport report = RunBlur(doc, Settings(method, quality, 100, 20, 100));
                    ASSERT_TRUE(report.ok()) << report.message();
                    EXPECT_EQ(Compare(doc, before).max, 0) << "mode " << k.mode << " + " << k.extra << ", value "
                                                          << int(value) << ", method " << method << ", quality "
                                                          << quality;
                }
}

TEST(SpinBlurModuleTest, ThePixelOnTheCentreKeepsItsValue)
{
    // 130 pixels: the clamp is 128, so box position 63 is pixel 63 exactly.
    for (int16_t method : {kSpinMethod, kZoomMethod}) {
        // At 130 × 130 the centre setting 63 lands on pixel (63, 63), which is the index 63 × 130
        // + 63 checked below.
        Document doc = distort_test::PatternDocument(130, 130);
        const Document before = doc;
        FilterRunReport report = RunBlur(doc, Settings(method, kQualityBest, 100));
        ASSERT_TRUE(report.ok()) << report.message();
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(doc.planes[size_t(p)][63 * 130 + 63], before.planes[size_t(p)][63 * 130 + 63]) << method;
        // A mean change above 10 shows the run really blurred. Without it, an untouched centre
        // could come from a run that did nothing.
        EXPECT_GT(Compare(doc, before).mean, 10) << "the rest is blurred";
    }
}

// Rings about the centre lie along spin's arcs and across zoom's lines;
// spokes the other way round.
TEST(SpinBlurModuleTest, SpinKeepsRingsAndSmearsSpokesZoomTheReverse)
{
    // The same 130-pixel side and centre 63 as the previous test, so the pattern's centre is the
    // blur's centre.
    const int n = 130, c = 63;
    auto make = [&](bool rings) {
        Document doc = Document::Make(kModeGrayScale, n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::hypot(x - c, y - c), a = std::atan2(y - c, x - c);
                // Rings repeat every 10 pixels of radius, and spokes make 12 periods in one turn.
                // With v in −1..1 the bytes stay between 28 and 228.
                const double v = rings ? std::cos(2 * M_PI * r / 10) : std::cos(12 * a);
                doc.planes[0][size_t(y * n + x)] = uint8_t(std::lround(128 + 100 * v));
            }
        return doc;
    };
    struct Case {
        bool rings;
        int16_t method;
        // The mean difference must lie between these bounds. A wide bound (255) only asks for
        // "clearly smeared", a narrow one for "nearly kept".
        double lowMean, highMean;
    } cases[] = {
        // Measured: 5.3, 25.8, 37.3 and 0.9 (arcs that leave the picture
        // near its edges take the edge's pixels, hence spin's 5 on rings).
        {true, kSpinMethod, 0, 8},
        {true, kZoomMethod, 18, 255},
        {false, kSpinMethod, 25, 255},
        {false, kZoomMethod, 0, 2},
    };
    for (const Case &k : cases) {
        Document doc = make(k.rings);
        const Document before = doc;
        // Amount 20 at best quality: enough smear to separate the four cases while keeping arcs
        // short.
        FilterRunReport report = RunBlur(doc, Settings(k.method, kQualityBest, 20));
        ASSERT_TRUE(report.ok()) << report.message();
        const Difference d = Compare(doc, before);
        EXPECT_GE(d.mean, k.lowMean) << (k.rings ? "rings" : "spokes") << ", method " << k.method;
        EXPECT_LE(d.mean, k.highMean) << (k.rings ? "rings" : "spokes") << ", method " << k.method;
    }
}

TEST(SpinBlurModuleTest, UnselectedPixelsKeepTheirBytes)
{
    for (int16_t method : {kSpinMethod, kZoomMethod}) {
        const int w = 64, h = 48;
        Document doc = distort_test::PatternDocument(w, h);
        // The selection is full for x < 20 and 0 from x = 40. Between them it ramps as x × 6, from
        // 120 at x = 20 to 234 at x = 39.
        doc.selection.assign(size_t(w * h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) doc.selection[size_t(y * w + x)] = uint8_t(x < 20 ? 255 : x < 40 ? x * 6 : 0);
        const Document before = doc;
        FilterRunReport report = RunBlur(doc, Settings(method, kQualityGood, 40));
        ASSERT_TRUE(report.ok()) << report.message();
        int changed = 0;
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < w * h; ++i) {
                // Only pixels with selection 0 must keep their bytes. Partly selected pixels may
                // change and are counted.
                if (doc.selection[size_t(i)] == 0)
                    ASSERT_EQ(doc.planes[size_t(p)][size_t(i)], before.planes[size_t(p)][size_t(i)])
                        << "method " << method << " pixel " << i;
                else
                    changed += doc.planes[size_t(p)][size_t(i)] != before.planes[size_t(p)][size_t(i)];
            }
        // The threshold w × h / 4 = 768 is counted over all three planes. Columns 0..39 (about 62%
        // of pixels) can change.
        EXPECT_GT(changed, w * h / 4) << method;
    }
}

// One-pixel sides: the 2 x 2 cell is the pixel and its one neighbour.
TEST(SpinBlurModuleTest, OnePixelWideAndHighTargetsStayInsideTheirPixels)
{
    // The pixels hold 100, 101, …, so a result outside 100..100 + w·h − 1 could only come from a
    // read outside the target.
    for (auto [w, h] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{1, 1}})
        for (int16_t method : {kSpinMethod, kZoomMethod}) {
            Document doc = Document::Make(kModeGrayScale, w, h);
            for (int i = 0; i < w * h; ++i) doc.planes[0][size_t(i)] = uint8_t(100 + i);
            // The centre (0, 127) sits on a corner, so the arcs and zoom lines run the full length
            // of the strip.
            FilterRunReport report = RunBlur(doc, Settings(method, kQualityBest, 100, 0, 127));
            ASSERT_TRUE(report.ok()) << report.message();
            for (int i = 0; i < w * h; ++i) {
                EXPECT_GE(doc.planes[0][size_t(i)], 100);
                EXPECT_LT(doc.planes[0][size_t(i)], 100 + w * h);
            }
        }
}

TEST(SpinBlurModuleTest, A8200WideFlatTargetStaysFlat)
{
    for (int16_t method : {kSpinMethod, kZoomMethod}) {
        // A flat 200 over 8200 × 2 pixels, with the centre at (127, 0). Sample positions reach
        // thousands of pixels from the centre, and any wrap would show as a changed byte.
        Document doc = Document::Make(kModeRGBColor, 8200, 2, 0, 200);
        FilterRunReport report = RunBlur(doc, Settings(method, kQualityGood, 100, 127, 0));
        ASSERT_TRUE(report.ok()) << report.message();
        for (const auto &plane : doc.planes)
            for (size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(plane[i], 200) << "method " << method << " at " << i;
    }
}

TEST(SpinBlurModuleTest, AWideZoomFromTheLeftEdgeKeepsItsRightEndsColour)
{
    // A ramp from 0 at the left to 255 at column 26999. x × 255 stays below 6.9 million, so the
    // int product is exact.
    const int w = 27000;
    Document doc = Document::Make(kModeGrayScale, w, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) doc.planes[0][size_t(y * w + x)] = uint8_t(x * 255 / (w - 1));
    // A zoom centred on the left edge (h = 0). A right-hand pixel's samples lie at about 0.75 to
    // 1.25 times its column.
    FilterRunReport report = RunBlur(doc, Settings(kZoomMethod, kQualityGood, 100, 0, 63));
    ASSERT_TRUE(report.ok()) << report.message();
    // Samples from 0.75 x to the edge: the right end stays bright.
    for (int y = 0; y < 2; ++y)
        for (int x = w - 100; x < w; ++x) EXPECT_GE(doc.planes[0][size_t(y * w + x)], 200) << x;
}

// Runs on 64 x 48 pixels leave the jitter's position where it was (a
// multiple of 32 pixels), so two runs of the same settings agree.
TEST(SpinBlurModuleTest, StoredSettingsOutsideTheRangesRunOnTheDefaults)
{
    // The reference is run on the defaults. Each bad record (quality 3, amount 30000, method 7,
    // centre 300) must give the same bytes exactly.
    SpinBlurSettings defaults;
    SpinBlurSettingsDefaults(defaults);
    Document reference = distort_test::PatternDocument(64, 48);
    ASSERT_TRUE(RunBlur(reference, defaults).ok());
    for (SpinBlurSettings bad : {Settings(kSpinMethod, 3, 10), Settings(kSpinMethod, kQualityGood, 30000),
                                 Settings(7, kQualityGood, 10), Settings(kZoomMethod, kQualityBest, 10, 300, 63)}) {
        Document doc = distort_test::PatternDocument(64, 48);
        FilterRunReport report = RunBlur(doc, bad);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(Compare(doc, reference).max, 0);
    }
}

}  // namespace
