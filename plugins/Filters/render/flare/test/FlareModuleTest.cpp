// The flare module through the host's filter driver: the stored settings
// (defaults, damaged records), modes, layers with transparency, and a
// finish after a start that failed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "FlareSettings.h"
#include "FlareTestSupport.h"
#include "harness/FilterDriver.h"
#include "harness/HostSuites.h"
#include "harness/ModuleLoader.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"

using namespace lghost;
using namespace flaretest;

// Declared by hand so that FlareEntryTest can call the module's entry directly, without the
// loader. The arguments are the selector, the filter record, the slot that keeps the module's
// state between calls, and the result code.
extern "C" void FlareEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

// Each test runs with the memory system's moving mode on. TearDown then expects no host buffers to
// be left live, so every handle a test gets back from Run must be disposed before the test
// returns.
class FlareModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // settings is passed both ways: a null handle comes back non-null holding what the module
    // stored. A script turns the dialog on and feeds its steps as the event source. The source is
    // cleared after the run, so a later run without a script never reads leftover steps.
    FilterRunReport Run(Document &doc, Handle *settings, const char *script = nullptr)
    {
        if (script) {
            std::vector<ridedu::script::Step> steps;
            std::string why;
            EXPECT_TRUE(ridedu::script::ParseScript(script, "", steps, why)) << why;
            ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), ""));
        }
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("flare:main", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        FilterRunOptions options;
        options.parameterHandle = settings;
        options.showDialog = script != nullptr;
        FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
        ridedu::events::SetEventSource(nullptr);
        return report;
    }
    // Each plane holds (i * 7 + p * 50) % 200, so every value stays below 200 and the planes
    // differ. For example, pixel 3 of plane 1 is (21 + 50) % 200 = 71. With transparency, Make
    // gets one extra plane, which is the fourth one checked in LayerTransparencyStays.
    static Document Pattern(int w, int h, bool transparency = false)
    {
        Document d = Document::Make(kModeRGBColor, w, h, transparency ? 1 : 0);
        d.hasTransparency = transparency;
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int i = 0; i < w * h; ++i) d.planes[p][size_t(i)] = uint8_t((i * 7 + int(p) * 50) % 200);
        return d;
    }
    // The lens drawn straight onto the document's colour planes.
    static Document Expected(const Document &doc, int16_t lens, float b, float fx, float fy)
    {
        // Interleaves the first three planes into a three-byte image and renders it with the same
        // table size the whole render uses. Only those three planes are written back, so any
        // transparency plane in out stays as copied from doc. The caller must set the same random
        // seed before the module run and before this call.
        Image img(doc.width, doc.height, 3);
        for (int i = 0; i < doc.width * doc.height; ++i)
            for (int k = 0; k < 3; ++k) img.bytes[size_t(i) * 3 + k] = doc.planes[size_t(k)][size_t(i)];
        Globals t;
        flare::FlareRender f = img.Render(lens, b, fx, fy);
        EXPECT_EQ(flare::RenderLens(t.g, f, flare::FinalTableSize(doc.width, b)), 0);
        Document out = doc;
        for (int i = 0; i < doc.width * doc.height; ++i)
            for (int k = 0; k < 3; ++k) out.planes[size_t(k)][size_t(i)] = img.bytes[size_t(i) * 3 + k];
        return out;
    }
    // The centre is stored as raw bit patterns, so the tests can put NaN, infinities and
    // out-of-range values in the record.
    static Handle Record(uint32_t xBits, uint32_t yBits, int16_t brightness, int16_t lens)
    {
        Handle h = NewHandle(sizeof(FlareParameters));
        FlareParameters p{};
        p.centerX = xBits;
        p.centerY = yBits;
        p.brightness = brightness;
        p.lensType = lens;
        std::memcpy(*h, &p, sizeof p);
        return h;
    }
};

// Copies the float's bit pattern with memcpy rather than converting its value.
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST_F(FlareModuleTest, RepeatsWithStoredOrDefaultSettings)
{
    Document doc = Pattern(160, 120);
    // A null handle makes the module fall back to its defaults: centre 0.4, 0.4, brightness 100,
    // lens 0. Brightness 100 renders at b = 1.0, and brightness 150 below renders at b = 1.5.
    Handle none = nullptr;
    SetRandSeed(11);
    ASSERT_TRUE(Run(doc, &none).ok());
    ASSERT_NE(none, nullptr);
    const FlareValues v = FlareSettingsValues(*reinterpret_cast<FlareParameters *>(*none));
    EXPECT_EQ(v.centerX, 0.4f);
    EXPECT_EQ(v.centerY, 0.4f);
    EXPECT_EQ(v.brightness, 100);
    EXPECT_EQ(v.lensType, 0);
    DisposeHandle(none);
    EXPECT_EQ(doc.planes, Expected(Pattern(160, 120), 0, 1.0f, 0.4f, 0.4f).planes);

    Document lens3 = Pattern(160, 120);
    Handle stored = Record(Bits(0.75f), Bits(0.25f), 150, 3);
    SetRandSeed(12);
    ASSERT_TRUE(Run(lens3, &stored).ok());
    DisposeHandle(stored);
    SetRandSeed(12);
    EXPECT_EQ(lens3.planes, Expected(Pattern(160, 120), 3, 1.5f, 0.75f, 0.25f).planes);
}

TEST_F(FlareModuleTest, DamagedRecordsAreReadSafely)
{
    struct Case {
        const char *name;
        uint32_t x, y;
        int16_t brightness, lens;
        float fx, fy, b;
        int16_t expectLens;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each case gives the values the render is expected to use. A centre that is NaN, infinite or
    // negative becomes 0.4, and so does 2.5, while 2.0 is kept. Brightness 32767 gives b = 3.0, -5
    // gives b = 0.1, and lens 9 becomes lens 0.
    const Case cases[] = {
        {"NaN centre", Bits(nan), Bits(0.5f), 100, 0, 0.4f, 0.5f, 1.0f, 0},
        {"infinite and negative centre", Bits(inf), Bits(-0.1f), 100, 1, 0.4f, 0.4f, 1.0f, 1},
        {"centre past 2", Bits(2.5f), Bits(2.0f), 100, 2, 0.4f, 2.0f, 1.0f, 2},
        {"brightness 32767", Bits(0.4f), Bits(0.4f), 32767, 3, 0.4f, 0.4f, 3.0f, 3},
        {"brightness -5", Bits(0.4f), Bits(0.4f), -5, 0, 0.4f, 0.4f, 0.1f, 0},
        {"lens 9", Bits(0.4f), Bits(0.4f), 100, 9, 0.4f, 0.4f, 1.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = Pattern(90, 60);
        Handle h = Record(c.x, c.y, c.brightness, c.lens);
        SetRandSeed(3);
        ASSERT_TRUE(Run(doc, &h).ok());
        DisposeHandle(h);
        SetRandSeed(3);
        EXPECT_EQ(doc.planes, Expected(Pattern(90, 60), c.expectLens, c.b, c.fx, c.fy).planes);
    }
}

TEST_F(FlareModuleTest, LayerTransparencyStays)
{
    Document doc = Pattern(100, 80, true);
    const Document before = doc;
    // Brightness 300 is expected to render at b = 3.0. The fourth plane must come out byte for
    // byte as before.
    Handle h = Record(Bits(0.5f), Bits(0.5f), 300, 3);
    SetRandSeed(8);
    ASSERT_TRUE(Run(doc, &h).ok());
    DisposeHandle(h);
    ASSERT_EQ(doc.planes.size(), 4u);
    EXPECT_EQ(doc.planes[3], before.planes[3]);
    SetRandSeed(8);
    const Document want = Expected(before, 3, 3.0f, 0.5f, 0.5f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(doc.planes[size_t(k)], want.planes[size_t(k)]) << k;
}

// The precise-position dialog on a 1000 x 800 target: -5 and 5000 are
// brought to 0 and 800 with one beep and the dialog stays open; the next
// OK stores the fractions 0 and 1. Cancel in the main dialog gives 1 and
// leaves the image.
TEST_F(FlareModuleTest, PreciseLimitsAndCancel)
{
    Document doc = Pattern(1000, 800);
    Handle h = nullptr;
    const int beeps = ridedu::sound::BeepCount();
    // The script enters -5 and 5000 on a 1000 x 800 target. The expected stored fractions are 0 /
    // 1000 = 0 and 800 / 800 = 1.
    ASSERT_TRUE(Run(doc, &h, "click 4 option; type 5 -5; type 6 5000; ok; ok; ok").ok());
    EXPECT_EQ(ridedu::sound::BeepCount() - beeps, 1);
    const FlareValues v = FlareSettingsValues(*reinterpret_cast<FlareParameters *>(*h));
    EXPECT_EQ(v.centerX, 0.0f);
    EXPECT_EQ(v.centerY, 1.0f);

    Document small = Pattern(120, 90);
    const Document before = small;
    // h still holds the settings stored by the run above. After cancel, the test expects
    // resultCancelled, the planes untouched and the stored lens still 0.
    EXPECT_EQ(Run(small, &h, "click 14; key right; cancel").result, resultCancelled);
    EXPECT_EQ(small.planes, before.planes);
    EXPECT_EQ(FlareSettingsValues(*reinterpret_cast<FlareParameters *>(*h)).lensType, 0);
    DisposeHandle(h);
}

TEST_F(FlareModuleTest, OtherModesAreRefused)
{
    for (int16_t mode : {kModeGrayScale, kModeCMYKColor, kModeLabColor}) {
        Document doc = Document::Make(mode, 40, 30);
        const Document before = doc;
        Handle h = nullptr;
        // For the refused modes, the module may or may not have allocated a settings handle, hence
        // the check before disposing it.
        const FilterRunReport report = Run(doc, &h);
        EXPECT_EQ(report.result, resultBadMode) << mode;
        EXPECT_EQ(doc.planes, before.planes);
        if (h) DisposeHandle(h);
    }
}

// The entry called directly: a start refused for its mode, then finish,
// on a fresh state block (nothing to free yet); an unknown selector.
TEST(FlareEntryTest, FinishAfterAFailedStart)
{
    FilterRecord r{};
    r.colorMode = kModeGrayScale;
    r.targetRect = Rect{0, 0, 10, 10};
    intptr_t data = 0;
    int16_t result = 0;
    // data starts at 0, so finish is first reached after a start that failed for its mode. finish
    // is expected to report 0 there. An unknown selector (42) is expected to give
    // resultBadSelector.
    FlareEntry(filterSelectorStart, &r, &data, &result);
    EXPECT_EQ(result, resultBadMode);
    FlareEntry(filterSelectorFinish, &r, &data, &result);
    EXPECT_EQ(result, 0);
    FlareEntry(42, &r, &data, &result);
    EXPECT_EQ(result, resultBadSelector);
    // A fresh state straight into finish.
    intptr_t fresh = 0;
    FlareEntry(filterSelectorFinish, &r, &fresh, &result);
    EXPECT_EQ(result, 0);
    // Whatever the entry left in either state slot is released here; this test has no fixture
    // TearDown to check for leaks.
    DisposePtr(reinterpret_cast<Ptr>(data));
    DisposePtr(reinterpret_cast<Ptr>(fresh));
}

}  // namespace
