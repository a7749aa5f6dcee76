// The halftone screen through the host's filter driver: tone, selections,
// the centre buffer and band cases, damaged settings, and the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "HalftoneSettings.h"
#include "harness/FilterDriver.h"
#include "harness/HostSuites.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"

using namespace lghost;

// The module's entry, called straight by the HalftoneEntryTest cases with a selector, the filter
// record, the slot the module keeps its run data in, and the result it reports.
extern "C" void HalftoneEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

// These defaults match kHalftoneRadiusDefault and kHalftoneAngleDefaults, so storing Values{}
// stores the default record.
struct Values {
    int16_t radius = 8;
    int16_t angles[4] = {108, 162, 90, 45};
};

class HalftoneModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ridedu::memory::SetMovingMode(true);
        std::string error;
        ModuleDescription desc;
        // Finds the "halftone" filter in the plugin directory, filling desc and entry_; a failure
        // stops the test and prints why.
        ASSERT_TRUE(FindModuleEntry("halftone", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry_, error)) << error;
        module_ = LoadedModule::Load(desc, error);
        ASSERT_NE(module_, nullptr) << error;
        // A zeroed record has radius 0, outside 4..127, so a run before any Store reads as the
        // defaults through HalftoneSettingsValues.
        settings_ = NewHandleClear(sizeof(HalftoneSettings));
    }
    void TearDown() override
    {
        DisposeHandle(settings_);
        // Every host buffer the module asked for must be given back by the end of each test.
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    HalftoneSettings &Stored() { return *reinterpret_cast<HalftoneSettings *>(*settings_); }
    // The record's fields are big-endian be_int16, so each assignment converts from the native
    // int16_t.
    void Store(const Values &v)
    {
        HalftoneSettings &s = Stored();
        s.maxRadius = v.radius;
        s.angle1 = v.angles[0];
        s.angle2 = v.angles[1];
        s.angle3 = v.angles[2];
        s.angle4 = v.angles[3];
    }
    // With a script the events come from it and showDialog is set, so only scripted runs go
    // through the dialog; the event source is cleared afterwards so a later run sees no leftover
    // steps.
    FilterRunReport Run(Document &doc, std::optional<VRect> rect = std::nullopt, const char *script = nullptr)
    {
        if (script) {
            std::vector<ridedu::script::Step> steps;
            std::string why;
            EXPECT_TRUE(ridedu::script::ParseScript(script, "", steps, why)) << why;
            ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), ""));
        }
        FilterRunOptions options;
        options.parameterHandle = &settings_;
        options.rect = rect;
        options.showDialog = script != nullptr;
        FilterRunReport report = RunFilter(*module_, entry_.symbol, doc, options);
        ridedu::events::SetEventSource(nullptr);
        return report;
    }
    FilterRunReport Run(Document &doc, const Values &v, std::optional<VRect> rect = std::nullopt)
    {
        Store(v);
        return Run(doc, rect);
    }
    // Levels are reused across planes by p % levels.size(): {255} whitens every plane, while {128,
    // 255, 60} gives an RGB document three different planes.
    static Document Flat(int16_t mode, int w, int h, std::vector<uint8_t> levels)
    {
        Document d = Document::Make(mode, w, h, 0);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = levels[p % levels.size()];
        return d;
    }
    // A gradient that wraps at 256, shifted by 70 per plane so the planes differ; for example x 2,
    // y 1 on plane 1 gives 6 + 5 + 70 = 81.
    static Document Pattern(int16_t mode, int w, int h)
    {
        Document d = Document::Make(mode, w, h, 0);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = uint8_t((i % w) * 3 + (i / w) * 5 + int(p) * 70);
        return d;
    }
    // The mean of a plane's interior, `margin` pixels in from each side.
    static double InteriorMean(const Document &d, size_t plane, int margin)
    {
        double sum = 0;
        int n = 0;
        for (int y = margin; y < d.height - margin; ++y)
            for (int x = margin; x < d.width - margin; ++x, ++n) sum += d.planes[plane][size_t(y * d.width + x)];
        return sum / n;
    }

    LoadedModule *module_ = nullptr;
    ModuleEntryInfo entry_;
    Handle settings_ = nullptr;
};

TEST_F(HalftoneModuleTest, WhiteStaysWhite)
{
    // Every radius limit and the default, in each mode, on an all-white document.
    for (int16_t radius : {4, 8, 127}) {
        for (int16_t mode : {kModeGrayScale, kModeRGBColor, kModeCMYKColor}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << " mode " << mode);
            Document doc = Flat(mode, 210, 150, {255});
            Values v;
            v.radius = radius;
            ASSERT_TRUE(Run(doc, v).ok());
            for (const auto &plane : doc.planes)
                for (uint8_t b : plane) ASSERT_EQ(b, 255);
        }
    }
    // A white plane among others stays white while they are screened.
    Document rgb = Flat(kModeRGBColor, 200, 160, {128, 255, 60});
    // Plane 1 is the white one; plane 0 must differ from an untouched flat 128 plane, so screening
    // did happen.
    ASSERT_TRUE(Run(rgb, Values{}).ok());
    for (uint8_t b : rgb.planes[1]) ASSERT_EQ(b, 255);
    EXPECT_NE(rgb.planes[0], Flat(kModeRGBColor, 200, 160, {128}).planes[0]);
}

// A uniform level keeps its mean: the radii, the averaging and the drawing
// together. Measured: at most 6.3 levels off (radius 4 at angle 0, level
// 64, where centres rounded to whole pixels overlap unevenly), 2.7 at the
// larger radii; the bound leaves a margin.
TEST_F(HalftoneModuleTest, UniformLevelsKeepTheirMean)
{
    constexpr double kTolerance = 8.0;
    for (int16_t radius : {4, 8, 21}) {
        for (int16_t angle : {0, 45, 108}) {
            // The level runs 0, 32, ... 256, and 256 is clamped to 255 below, so both black and
            // white are tried.
            for (int level = 0; level <= 256; level += 32) {
                const uint8_t l = uint8_t(std::min(level, 255));
                SCOPED_TRACE(::testing::Message() << "radius " << radius << " angle " << angle << " level " << int(l));
                Document doc = Flat(kModeGrayScale, 240, 240, {l});
                Values v;
                v.radius = radius;
                v.angles[0] = angle;
                ASSERT_TRUE(Run(doc, v).ok());
                // A margin of twice the radius leaves out the edges, where dots are cut off by the
                // image border.
                const double mean = InteriorMean(doc, 0, 2 * radius);
                EXPECT_NEAR(mean, l, kTolerance);
                // White must stay exact, not just near.
                if (l == 255) {
                    EXPECT_EQ(mean, 255.0);
                }
            }
        }
    }
}

// The target at the image's top-left corner (the first band starts above
// the image) runs to the end; a target inside the image changes nothing
// outside it.
TEST_F(HalftoneModuleTest, SelectionsLeaveTheRestAlone)
{
    // Each rect is top, left, bottom, right (the order the inside test reads them): the top-left
    // corner, an inner block, the right part down to the bottom edge, and a strip along the
    // bottom.
    const VRect rects[] = {{0, 0, 90, 120}, {37, 51, 141, 170}, {0, 100, 200, 260}, {150, 0, 200, 260}};
    for (const VRect &r : rects) {
        SCOPED_TRACE(::testing::Message() << r.top << "," << r.left << "," << r.bottom << "," << r.right);
        const Document before = Pattern(kModeRGBColor, 260, 200);
        Document doc = before;
        const FilterRunReport report = Run(doc, Values{}, r);
        ASSERT_TRUE(report.ok()) << report.message();
        for (size_t p = 0; p < 3; ++p)
            for (int y = 0; y < doc.height; ++y)
                for (int x = 0; x < doc.width; ++x) {
                    const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
                    if (!inside) {
                        ASSERT_EQ(doc.planes[p][size_t(y * 260 + x)], before.planes[p][size_t(y * 260 + x)]);
                    }
                }
        // Something inside the target must have changed, so an untouched document can't pass.
        EXPECT_NE(doc.planes, before.planes);
    }
}

// Targets whose kept centres outnumber a size estimate (3000 x 40 at 10,
// 256 x 256 at 26, angle 0): the address sanitizer watches the centre
// buffer.
TEST_F(HalftoneModuleTest, CentreBufferAndBandEdges)
{
    struct Case {
        int w, h;
        int16_t radius;
    };
    for (const Case c : {Case{3000, 40, 10}, Case{256, 256, 26}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.radius);
        Document doc = Flat(kModeGrayScale, c.w, c.h, {0});
        Values v;
        v.radius = c.radius;
        // Angle 0 for plane 0, the only plane of a grayscale document.
        v.angles[0] = 0;
        const FilterRunReport report = Run(doc, v);
        ASSERT_TRUE(report.ok()) << report.message();
        // Black input: every row ends dark, the last ones included.
        for (int y : {0, c.h / 2, c.h - 1}) {
            int dark = 0;
            // Counts the pixels of row y that ended darker than mid-grey.
            for (int x = 0; x < c.w; ++x) dark += doc.planes[0][size_t(y * c.w + x)] < 128;
            EXPECT_GT(dark, c.w / 2) << "row " << y;
        }
    }
}

// An abort at any point (the dot images, the lattice, the sort, a band)
// ends the run cancelled with the document as it was.
TEST_F(HalftoneModuleTest, AbortLeavesTheDocument)
{
    // The number of polls allowed before the abort starts; 0 aborts at the very first poll.
    for (int after : {0, 100, 258, 400, 600}) {
        SCOPED_TRACE(after);
        const Document before = Pattern(kModeRGBColor, 400, 300);
        Document doc = before;
        Store(Values{});
        int polls = 0;
        FilterRunOptions options;
        options.parameterHandle = &settings_;
        // Returns true once polls exceeds after, so every earlier poll lets the run go on.
        options.abortRequested = [&] { return ++polls > after; };
        const FilterRunReport report = RunFilter(*module_, entry_.symbol, doc, options);
        EXPECT_EQ(report.result, resultCancelled) << report.message() << " after " << polls << " polls";
        EXPECT_EQ(doc.planes, before.planes);
    }
}

// A stored radius outside 4..127 runs as the defaults, angles included.
TEST_F(HalftoneModuleTest, DamagedRadiusRunsOnTheDefaults)
{
    // The reference image, run on the default record.
    Document want = Pattern(kModeRGBColor, 120, 90);
    ASSERT_TRUE(Run(want, Values{}).ok());
    // Zero, just below and just above the range, negative and the largest value; angle1 is set to
    // 17 so that a run keeping the stored angles would differ from want.
    for (int16_t radius : {0, 3, 128, -5, 32767}) {
        SCOPED_TRACE(radius);
        Document doc = Pattern(kModeRGBColor, 120, 90);
        Values v;
        v.radius = radius;
        v.angles[0] = 17;
        ASSERT_TRUE(Run(doc, v).ok());
        EXPECT_EQ(doc.planes, want.planes);
    }
}

TEST_F(HalftoneModuleTest, DialogChecksItsFields)
{
    struct Case {
        const char *script;
        int16_t result;  // of the run
        int beeps;
        Values want;     // the stored settings afterwards (when OK)
    };
    // The default values, stored before each case.
    const Values d;
    // Builds the values expected after OK, with the default angles for any not given.
    auto with = [](int16_t radius, int16_t a1, int16_t a2 = 162, int16_t a3 = 90, int16_t a4 = 45) {
        Values v;
        v.radius = radius;
        v.angles[0] = a1;
        v.angles[1] = a2;
        v.angles[2] = a3;
        v.angles[3] = a4;
        return v;
    };
    // Examples: radius 3 is refused once, restuffed as 4 with a beep, and the second OK takes 4;
    // 99999999999 saturates at 100000 and is clamped to 127; "-8" is refused because the radius
    // takes digits only; "-" alone and "--1" each beep, giving 2; the Defaults button (item 4)
    // restores the angles but keeps the typed radius; 400 and -32768 pass because angles are only
    // held to 16 bits.
    const Case cases[] = {
        {"ok", 0, 0, d},
        {"type 6 12; type 13 0; ok", 0, 0, with(12, 0)},
        {"type 6 3; ok; ok", 0, 1, with(4, 108)},
        {"type 6 128; ok; ok", 0, 1, with(127, 108)},
        {"type 6 99999999999; ok; ok", 0, 1, with(127, 108)},
        {"type 6 1x; ok; type 6 11; ok", 0, 1, with(11, 108)},
        {"type 6 -8; ok; cancel", resultCancelled, 1, d},
        {"type 13 4.5; ok; type 13 -45; ok", 0, 1, with(8, -45)},
        {"type 14 4-5; ok; type 14 400; ok", 0, 1, with(8, 108, 400)},
        {"type 15 70000; ok; type 15 -32768; ok", 0, 1, with(8, 108, 162, -32768)},
        {"type 16 -; ok; type 16 --1; ok; type 16 1; ok", 0, 2, with(8, 108, 162, 90, 1)},
        {"type 13 1; type 14 2; type 15 3; type 16 4; click 4; type 6 5; ok", 0, 0, with(5, 108)},
        {"type 6 20; key return", 0, 0, with(20, 108)},
        {"type 6 20; key enter", 0, 0, with(20, 108)},
        {"type 6 20; key escape", resultCancelled, 0, d},
        {"type 6 20; key cmd-period", resultCancelled, 0, d},
        {"type 6 20; cancel", resultCancelled, 0, d},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Store(d);
        Document doc = Flat(kModeGrayScale, 40, 30, {128});
        // Beeps are counted as a difference, since the count runs on across cases.
        const int beeps = ridedu::sound::BeepCount();
        const FilterRunReport report = Run(doc, std::nullopt, c.script);
        EXPECT_EQ(report.result, c.result) << report.message();
        // The host must see no protocol error, even on refused fields.
        EXPECT_TRUE(report.hostError.empty()) << report.hostError;
        EXPECT_EQ(ridedu::sound::BeepCount() - beeps, c.beeps);
        const HalftoneSettings &s = Stored();
        EXPECT_EQ(int16_t(s.maxRadius), c.want.radius);
        EXPECT_EQ(int16_t(s.angle1), c.want.angles[0]);
        EXPECT_EQ(int16_t(s.angle2), c.want.angles[1]);
        EXPECT_EQ(int16_t(s.angle3), c.want.angles[2]);
        EXPECT_EQ(int16_t(s.angle4), c.want.angles[3]);
        // A cancelled dialog shows up as a failure at the parameters selector.
        if (c.result == resultCancelled) {
            EXPECT_EQ(report.failedSelector, filterSelectorParameters);
        }
    }
}

// The tallest target (32767 rows, more than the host takes) at the
// largest radius, the module driven straight: its last band starts at row
// 32259 and ends, unclipped, at 33021, past the range of 16 bits. The last
// rows must be drawn like the others.
TEST(HalftoneEntryTest, TallestTargetDrawsItsLastRows)
{
    // No loader here: the resource file is opened directly, and the test stops if that fails.
    const int16_t fork = ridedu::rsrc::OpenForkFile(LG_PLUGIN_DIR "/halftone.rsrc");
    ASSERT_GT(fork, 0);
    ridedu::rsrc::ModuleResourceScope scope(fork);
    const int w = 6, h = 32767;
    // out is filled with 0x55 so that rows the module never writes are found by the count at the
    // end.
    std::vector<uint8_t> in(size_t(w) * h, 0), out(in.size(), 0x55);
    Handle settings = NewHandleClear(sizeof(HalftoneSettings));
    // Only the radius is set; the zeroed angles are valid values, so they are used as they are,
    // not replaced by the defaults.
    reinterpret_cast<HalftoneSettings *>(*settings)->maxRadius = 127;
    FilterRecord r{};
    r.parameterHandle = settings;
    r.planeCount = 1;
    // Rect is top, left, bottom, right: h rows of w columns.
    r.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
    intptr_t data = 0;
    int16_t result = 0;
    // Prepare and then start; start gives the first band in srcRect and dstRect.
    HalftoneEntry(filterSelectorPrepare, &r, &data, &result);
    ASSERT_EQ(result, 0);
    HalftoneEntry(filterSelectorStart, &r, &data, &result);
    ASSERT_EQ(result, 0);
    int bands = 0;
    // Bands are taken while the module asks for a non-empty one; the cap of 1000 ends the test if
    // it never stops asking.
    while (r.srcRect.bottom > r.srcRect.top && bands < 1000) {
        ASSERT_EQ(r.srcRect.top, r.dstRect.top);
        ASSERT_GE(r.srcRect.top, 0);
        ASSERT_LE(r.srcRect.bottom, h);
        // Each pointer is set to the band's first row in the full buffers, with one plane and a
        // stride of w bytes per row.
        r.srcPixels = in.data() + size_t(r.srcRect.top) * w;
        r.dstPixels = out.data() + size_t(r.dstRect.top) * w;
        r.srcRowStride = r.dstRowStride = w;
        HalftoneEntry(filterSelectorContinue, &r, &data, &result);
        ASSERT_EQ(result, 0);
        ++bands;
    }
    HalftoneEntry(filterSelectorFinish, &r, &data, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bands, 65);  // from row -253, 508 apart: the 65th starts at 32259
    for (int y : {0, 1, h / 2, h - 2, h - 1}) {
        int dark = 0;
        for (int x = 0; x < w; ++x) dark += out[size_t(y) * w + size_t(x)] < 128;
        EXPECT_GT(dark, w / 2) << "row " << y;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x55), 0);  // every row was given out
    DisposeHandle(settings);
}

// Without its resources the module reports the resource error (or the
// memory error), from the dialog and from start alike.
TEST(HalftoneEntryTest, MissingResourcesAreReported)
{
    Handle settings = NewHandleClear(sizeof(HalftoneSettings));
    FilterRecord r{};
    r.parameterHandle = settings;
    r.planeCount = 1;
    r.targetRect = Rect{0, 0, 20, 20};
    intptr_t data = 0;
    // No resource file is open here, so the parameters and start selectors both lack the module's
    // resources.
    for (int16_t selector : {filterSelectorParameters, filterSelectorStart}) {
        SCOPED_TRACE(selector);
        int16_t result = 0;
        HalftoneEntry(selector, &r, &data, &result);
        // A negative error that is not the cancel result, so a missing resource is not passed off
        // as the user cancelling.
        EXPECT_LT(result, 0);
        EXPECT_NE(result, resultCancelled);
        // Finish after a failed selector still returns 0.
        HalftoneEntry(filterSelectorFinish, &r, &data, &result);
        EXPECT_EQ(result, 0);
    }
    DisposeHandle(settings);
}

}  // namespace
