// De-Interlace through the host's filter driver, checked row by row against
// the rules written out here over the whole image: kept rows untouched,
// duplicated rows equal to their kept row, interpolated rows from the
// four-tap formula, a row past the image reading as its last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "DeInterlaceSettings.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

using namespace lghost;

namespace {

// Each Run finds and loads the module, writes the two choices into a settings handle and passes it
// as parameterHandle; TearDown disposes that handle, which the runs within one test share.
class DeInterlaceModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        if (settings_) DisposeHandle(settings_);
        ridedu::memory::SetMovingMode(false);
    }
    FilterRunReport Run(Document &doc, int16_t eliminate, int16_t create, FilterRunOptions options = {},
                        const char *script = nullptr)
    {
        // A script replaces the event source and forces the dialog to show; the source is cleared
        // after the run so a later Run sees no leftover events.
        if (script) {
            std::vector<ridedu::script::Step> steps;
            std::string why;
            EXPECT_TRUE(ridedu::script::ParseScript(script, "", steps, why)) << why;
            ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), ""));
            options.showDialog = true;
        }
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("De-Interlace", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        // Allocated on the first Run and reused afterwards, so a test can read what the module
        // left in the same handle; each Run overwrites both fields first.
        if (!settings_) settings_ = NewHandle(sizeof(DeInterlaceSettings));
        DeInterlaceSettings &s = *reinterpret_cast<DeInterlaceSettings *>(*settings_);
        s.eliminate = eliminate;
        s.create = create;
        options.parameterHandle = &settings_;
        FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
        ridedu::events::SetEventSource(nullptr);
        return report;
    }
    // Every plane gets bytes from a Mersenne Twister with the given seed, so one seed always gives
    // the same image.
    static Document Noise(int16_t mode, int w, int h, unsigned seed)
    {
        Document d = Document::Make(mode, w, h, 0);
        std::mt19937 random(seed);
        for (auto &plane : d.planes)
            for (int i = 0; i < w * h; ++i) plane[size_t(i)] = uint8_t(random());
        return d;
    }
    Handle settings_ = nullptr;
};

// The expected value of (row y, column x) of one plane.
int Expected(const std::vector<uint8_t> &p, int w, int h, int y, int x, int16_t eliminate, int16_t create)
{
    // Rows past the image read as its last row: with h = 3, row 4 reads row 2. No negative row is
    // asked for, since the rows that would need one are handled before the four-tap case.
    auto at = [&](int row) { return int(p[size_t(std::min(row, h - 1) * w + x)]); };
    // Odd lines count from 1, so with kDeInterlaceOddLines the dropped rows are 0, 2, 4 ...
    // counting from 0.
    const bool dropped = eliminate == kDeInterlaceOddLines ? y % 2 == 0 : y % 2 == 1;
    if (!dropped) return at(y);
    // Duplication copies the kept row below (odd lines dropped) or above (even lines dropped):
    // dropping odd lines, row 2 becomes row 3.
    if (create == kDeInterlaceDuplication) return eliminate == kDeInterlaceOddLines ? at(y + 1) : at(y - 1);
    // The first dropped rows have no kept row above them.
    if (eliminate == kDeInterlaceOddLines && y == 0) return at(1);
    // Row 2 has only row 1 kept above it, so it takes the plain mean: 10 and 21 give 15.
    if (eliminate == kDeInterlaceOddLines && y == 2) return (at(1) + at(3)) >> 1;
    if (eliminate == kDeInterlaceEvenLines && y == 1) return (at(0) + at(2)) >> 1;
    // ... and the first band's later rows move down by one: row 3 repeats
    // row 2 (row 4, interpolated there, is the next band's kept row).
    if (eliminate == kDeInterlaceEvenLines && y == 3) return at(2);
    // The four taps, rounded and clamped: with rows y-1 and y+1 at 100 and rows y-3 and y+3 at 0,
    // (600 + 600 - 0 - 0 + 5) / 10 gives 120; strong outer taps can drive it below 0, which clamps
    // to 0.
    const int v = (6 * at(y - 1) + 6 * at(y + 1) - at(y - 3) - at(y + 3) + 5) / 10;
    return std::clamp(v, 0, 255);
}

TEST_F(DeInterlaceModuleTest, EveryRowOfEveryPlaneFollowsItsRule)
{
    const int w = 6;
    // Heights 1 to 4 and 7 exercise short images and the clamped last rows; 479 to 481 cover both
    // parities of a tall image. Each case gets its own seed.
    for (int h : {1, 2, 3, 4, 7, 479, 480, 481})
        for (int16_t eliminate : {kDeInterlaceOddLines, kDeInterlaceEvenLines})
            for (int16_t create : {kDeInterlaceDuplication, kDeInterlaceInterpolation}) {
                SCOPED_TRACE(testing::Message() << "height " << h << " eliminate " << eliminate << " create " << create);
                Document doc = Noise(kModeRGBColor, w, h, unsigned(h * 31 + eliminate * 7 + create));
                // Column 0 of plane 1 is constant: no method changes it.
                for (int y = 0; y < h; ++y) doc.planes[1][size_t(y * w)] = 77;
                const Document in = doc;
                std::vector<std::pair<int32_t, int32_t>> progress;
                FilterRunOptions o;
                o.progress = [&](int32_t done, int32_t total) { progress.emplace_back(done, total); };
                const FilterRunReport report = Run(doc, eliminate, create, o);
                ASSERT_TRUE(report.ok()) << report.message();
                int wrong = 0;
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const int want = Expected(in.planes[size_t(p)], w, h, y, x, eliminate, create);
                            const int got = doc.planes[size_t(p)][size_t(y * w + x)];
                            // `wrong` counts every mismatch, but only the first five per case are
                            // reported.
                            if (got != want && wrong++ < 5)
                                ADD_FAILURE() << "plane " << p << " row " << y << " column " << x << ": " << got
                                              << ", not " << want;
                        }
                // A constant column keeps its value under every rule: interpolation gives (6·77 +
                // 6·77 - 77 - 77 + 5) / 10 = 77.
                for (int y = 0; y < h; ++y) EXPECT_EQ(doc.planes[1][size_t(y * w)], 77) << "row " << y;
                // Progress runs up to the planes' rows and never past them.
                ASSERT_FALSE(progress.empty());
                for (auto [done, total] : progress) {
                    // The total is three RGB planes times the rows; since it never changes,
                    // is_sorted on the pairs means `done` never goes backwards.
                    EXPECT_EQ(total, 3 * h);
                    EXPECT_LE(done, total);
                }
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            }
}

// The abort callback answers yes at the first check, so the run must end with resultCancelled.
TEST_F(DeInterlaceModuleTest, AbortStopsTheRunAsCancelled)
{
    Document doc = Noise(kModeGrayScale, 8, 40, 3);
    FilterRunOptions o;
    o.abortRequested = [] { return true; };
    const FilterRunReport report = Run(doc, kDeInterlaceOddLines, kDeInterlaceInterpolation, o);
    EXPECT_EQ(report.result, resultCancelled);
}

TEST_F(DeInterlaceModuleTest, StoredValuesOutsideThePairsReadAsTheNearest)
{
    // 0 reads as 4 (odd lines) and 99 as 7 (interpolation): the defaults'
    // arithmetic, not a crash or an untouched image.
    Document doc = Noise(kModeGrayScale, 5, 9, 11);
    const Document in = doc;
    ASSERT_TRUE(Run(doc, 0, 99).ok());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(doc.planes[0][size_t(y * 5 + x)],
                      Expected(in.planes[0], 5, 9, y, x, kDeInterlaceOddLines, kDeInterlaceInterpolation));
}

TEST_F(DeInterlaceModuleTest, DialogStoresOnOkAndCancelsWithResultOne)
{
    struct Case {
        const char *script;
        int16_t result, eliminate, create;  // the run's result and the settings afterwards
    } cases[] = {
        {"ok", 0, kDeInterlaceOddLines, kDeInterlaceInterpolation},
        {"click 5; click 6; ok", 0, kDeInterlaceEvenLines, kDeInterlaceDuplication},
        {"click 5; click 4; click 6; click 7; key return", 0, kDeInterlaceOddLines, kDeInterlaceInterpolation},
        {"click 6; key enter", 0, kDeInterlaceOddLines, kDeInterlaceDuplication},
        {"click 5; click 6; key escape", resultCancelled, kDeInterlaceOddLines, kDeInterlaceInterpolation},
        {"click 5; key cmd-period", resultCancelled, kDeInterlaceOddLines, kDeInterlaceInterpolation},
        {"click 6; cancel", resultCancelled, kDeInterlaceOddLines, kDeInterlaceInterpolation},
        {"drag 150,-8 250,92; click 5; ok", 0, kDeInterlaceEvenLines, kDeInterlaceInterpolation},
    };
    // Every case starts from odd lines and interpolation in the handle. Items 4 to 7 are clicked
    // by number, return and enter accept, escape and cmd-period cancel; the drag before a click
    // must leave the choices unchanged.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Document doc = Noise(kModeGrayScale, 6, 10, 5);
        const Document in = doc;
        const FilterRunReport report = Run(doc, kDeInterlaceOddLines, kDeInterlaceInterpolation, {}, c.script);
        EXPECT_EQ(report.result, c.result) << report.message();
        const DeInterlaceSettings &s = *reinterpret_cast<DeInterlaceSettings *>(*settings_);
        EXPECT_EQ(int16_t(s.eliminate), c.eliminate);
        EXPECT_EQ(int16_t(s.create), c.create);
        // A cancel stops the run at the parameters call, so the settings keep their starting
        // values and no pixel changes.
        if (c.result == resultCancelled) {
            EXPECT_EQ(report.failedSelector, filterSelectorParameters);
            EXPECT_EQ(doc.planes, in.planes);
        }
    }
}

}  // namespace
