// Both cloud filters through the host's filter driver, against the model
// fed the same random seed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CloudsModel.h"
#include "harness/FilterDriver.h"
#include "harness/HostSuites.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"

using namespace lghost;

namespace {

// Every test runs with moving mode on. TearDown releases Shift, which the stark cases press, and
// requires every host buffer to have been given back.
class CloudsModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        ridedu::events::SetKeyDown(kShiftKeyCode, false);
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // Finds the entry "Clouds:" + symbol among the filters in the plug-in directory, loads its
    // module and runs it on the document with the given options.
    FilterRunReport Run(const std::string &symbol, Document &doc, FilterRunOptions options = {})
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("Clouds:" + symbol, ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error))
            << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        return RunFilter(*module, entry.symbol, doc, options);
    }
    // Each byte is i*7 + p*50 wrapped to 8 bits, so planes differ and every old value can be
    // recomputed.
    static Document Pattern(int16_t mode, int w, int h, int extra = 0)
    {
        Document d = Document::Make(mode, w, h, extra);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = uint8_t(i * 7 + int(p) * 50);
        return d;
    }
};

// Blends from bg at a = 0 to fg at a = 255, rounded to nearest: a = 128 between 7 and 200 gives
// 104.
uint8_t Map(uint8_t bg, uint8_t fg, int a) { return uint8_t(((255 - a) * bg + a * fg + 127) / 255); }

TEST_F(CloudsModuleTest, BothEntriesAgreeWithTheModel)
{
    struct Case {
        const char *symbol;
        bool difference, stark, dialog;
        int16_t mode;
        int extra;
        VRect rect;  // empty: the whole image
    };
    // The cases are: a soft RGB whole image with an extra plane, a stark CMYK sub-rectangle, a
    // soft difference on RGB, and a stark grey difference on a 30-row by 40-column rectangle.
    const Case cases[] = {
        {"PLAIN_CLOUDS_ENTRY", false, false, true, kModeRGBColor, 1, {0, 0, 0, 0}},
        {"PLAIN_CLOUDS_ENTRY", false, true, false, kModeCMYKColor, 0, {10, 20, 150, 170}},
        {"DIFFERENCE_CLOUDS_ENTRY", true, false, false, kModeRGBColor, 0, {0, 0, 0, 0}},
        {"DIFFERENCE_CLOUDS_ENTRY", true, true, true, kModeGrayScale, 1, {30, 5, 60, 45}},  // smaller than 128
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbol << (c.stark ? " stark" : " soft") << " mode " << c.mode);
        Document doc = Pattern(c.mode, 200, 170, c.extra);
        doc.foreground = RGBColor{0x3000, 0xC000, 0xF000};
        doc.background = RGBColor{0xF000, 0x2000, 0x1000};
        const Document before = doc;
        uint8_t fg[4], bg[4];
        // The host colours are turned into the plane bytes of this document's mode, which Map then
        // blends between.
        ColorToPlaneBytes(doc.foreground, doc, fg);
        ColorToPlaneBytes(doc.background, doc, bg);
        FilterRunOptions options;
        options.showDialog = c.dialog;  // there is none: the first tile is kept all the same
        VRect t{0, 0, 170, 200};
        if (!RectIsEmpty(c.rect)) options.rect = t = c.rect;
        // Holding Shift during the run selects the stark field.
        ridedu::events::SetKeyDown(kShiftKeyCode, c.stark);
        // The host generator is seeded with the same 4711 the model is given, so both draw the
        // same noise.
        SetRandSeed(4711);
        FilterRunReport report = Run(c.symbol, doc, options);
        ASSERT_TRUE(report.ok()) << report.message();
        const int planes = int(doc.planes.size());
        const int w = t.right - t.left, h = t.bottom - t.top;
        // Continue is called once per plane for each 64 by 64 tile. The CMYK rectangle of 150
        // columns by 140 rows gives 3 * 3 = 9 tiles per plane.
        EXPECT_EQ(report.continueCalls, planes * ((w + 63) / 64) * ((h + 63) / 64));
        const auto field = cloudsmodel::Field(w, h, 4711, c.stark);
        // This mirrors MappedPlanes: CMYK blends 4 planes, RGB 3, grey 1. An extra plane gets the
        // raw field value.
        const int mapped = c.mode == kModeCMYKColor ? 4 : c.mode == kModeRGBColor ? 3 : 1;
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < 170; ++y)
                for (int x = 0; x < 200; ++x) {
                    const size_t i = size_t(y * 200 + x);
                    const uint8_t old = before.planes[size_t(p)][i];
                    uint8_t want = old;
                    // Pixels outside the target rectangle must keep their old value.
                    if (y >= t.top && y < t.bottom && x >= t.left && x < t.right) {
                        const int a = field[size_t(y - t.top)][size_t(x - t.left)];
                        const int v = p < mapped ? Map(bg[p], fg[p], a) : a;
                        // The difference entry writes |old - v|; the plain entry writes v.
                        want = uint8_t(c.difference ? std::abs(old - v) : v);
                    }
                    ASSERT_EQ(doc.planes[size_t(p)][i], want) << "plane " << p << " at " << y << "," << x;
                }
    }
}

// With equal colours every blend gives that colour whatever the field: 0x4000, 0x8000 and 0xC000
// become bytes 0x40, 0x80 and 0xC0.
TEST_F(CloudsModuleTest, EqualColoursAndBlackDifference)
{
    Document doc = Pattern(kModeRGBColor, 90, 60);
    doc.foreground = doc.background = RGBColor{0x4000, 0x8000, 0xC000};
    ASSERT_TRUE(Run("PLAIN_CLOUDS_ENTRY", doc).ok());
    for (int p = 0; p < 3; ++p)
        for (uint8_t v : doc.planes[size_t(p)]) ASSERT_EQ(v, 0x40 * (p + 1));

    // With black for both colours every blended value is 0, so the difference |old - 0| leaves the
    // image as it was.
    Document image = Pattern(kModeRGBColor, 90, 60);
    const Document before = image;
    image.foreground = image.background = RGBColor{0, 0, 0};
    ASSERT_TRUE(Run("DIFFERENCE_CLOUDS_ENTRY", image).ok());
    EXPECT_EQ(image.planes, before.planes);
}

// The difference entry is called directly: About and Parameters succeed, and the unknown selector
// 9 gives resultBadSelector.
TEST_F(CloudsModuleTest, EveryEntryWritesItsResult)
{
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    ASSERT_TRUE(FindModuleEntry("Clouds", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *module = LoadedModule::Load(desc, error);
    ASSERT_NE(module, nullptr) << error;
    PluginEntryProc difference = module->entry("DIFFERENCE_CLOUDS_ENTRY", error);
    ASSERT_NE(difference, nullptr) << error;
    FilterRecord rec{};
    EXPECT_EQ(module->call(difference, "DIFFERENCE_CLOUDS_ENTRY", filterSelectorAbout, &rec), noErr);
    EXPECT_EQ(module->call(difference, "DIFFERENCE_CLOUDS_ENTRY", 9, &rec), resultBadSelector);
    EXPECT_EQ(module->call(difference, "DIFFERENCE_CLOUDS_ENTRY", filterSelectorParameters, &rec), noErr);
}

// The poll count turns true from the tenth poll on. The run must report cancelled and leave every
// plane untouched.
TEST_F(CloudsModuleTest, AbortAtATileCancels)
{
    Document doc = Pattern(kModeRGBColor, 200, 200);
    const Document before = doc;
    FilterRunOptions options;
    int polls = 0;
    options.abortRequested = [&polls] { return ++polls > 9; };  // after generation, at a tile
    FilterRunReport report = Run("PLAIN_CLOUDS_ENTRY", doc, options);
    EXPECT_EQ(report.result, resultCancelled);
    EXPECT_EQ(doc.planes, before.planes);
}

}  // namespace
