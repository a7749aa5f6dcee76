// The host side of the acquire protocol: bands copied in by their strides,
// the new document's description, the end of the transaction and every way
// it can go wrong, against in-test entries that do exactly what a case
// needs, and once through the acquire probe module with its dialog
// answered by a script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../testmodules/AcquireExportProbe/ProbeScenario.h"
#include "harness/AcquireDriver.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/events/Script.h"

using namespace lghost;

namespace {

// How the in-test module lays out a band: interleaved puts every channel of a pixel side by side,
// planarAll puts each channel's block of the band after the previous one, and planePerPass sends
// one channel over all rows before moving to the next channel.
enum class Layout { interleaved, planarAll, planePerPass };

// What the in-test module does, set by each case.
struct Plan {
    int16_t mode = kModeRGBColor;
    int16_t width = 5, height = 4, planes = 3, depth = 8;
    Layout layout = Layout::interleaved;
    int bandRows = 3;
    int padding = 0;             // bytes added to each row
    // The call whose selector equals failAt gets failWith as its result before anything else is
    // done.
    int16_t failAt = -1, failWith = 0;
    bool skipResult = false;     // start returns without writing a result
    bool endless = false;        // keeps delivering the first band
    Rect forcedRect{};           // when not empty, delivered instead of the right rectangle
    // A value of 0 or more replaces the first or last plane the band reports; -1 keeps the real
    // one.
    int16_t forcedFirst = -1, forcedLast = -1;
    // Nonzero replaces the column stride reported for every band.
    int16_t forcedColumnStride = 0;
    // Asks the host's abort procedure before each band and answers resultCancelled when it says
    // yes.
    bool pollAbort = false;
    // When true, documentChanged is written as 0 in every band; false leaves whatever the driver
    // put there.
    bool clearChanged = true;
    std::string name = "Scan";
    // Names of the selectors of every call the module received, in order, failing calls included.
    std::vector<std::string> calls;
    // memoryBudget as the driver offered it in prepare.
    int32_t budgetSeen = 0;
};
// TestEntry gets no pointer to the fixture, so the running case's plan is reached through this
// global, set in SetUp and cleared in TearDown.
Plan *P = nullptr;

// Sample of channel c at column x, row y; e.g. Value(2, 1, 0) = 80 + 7 + 0 + 1 = 88. In a 5 x 4
// image with up to 4 channels the largest is Value(4, 3, 3) = 191, so no sample equals the 0xEE
// filler.
uint8_t Value(int x, int y, int c) { return uint8_t(x * 40 + y * 7 + c * 3 + 1); }

// Plays the acquire module: prepare, start, continue and finish act as the plan says, and any
// other selector is refused.
void TestEntry(int16_t selector, void *record, intptr_t *, int16_t *result)
{
    auto *r = static_cast<AcquireRecord *>(record);
    // Static because the driver reads the band through r->pixels after the call has returned; row
    // and plane are the position reached, reset by start.
    static std::vector<uint8_t> band;
    static int row = 0, plane = 0;
    // Recorded before the failure check, so a failing selector still appears in calls.
    P->calls.push_back(SelectorName(ModuleKind::acquire, selector));
    if (selector == P->failAt) {
        *result = P->failWith;
        return;
    }
    *result = noErr;
    switch (selector) {
    case acquireSelectorPrepare:
        P->budgetSeen = r->memoryBudget;
        // Lowering the budget lets report.memoryBudget show that the driver takes the module's
        // answer.
        r->memoryBudget = 1000;
        return;
    case acquireSelectorStart:
        // The result is left as the loader's not-written marker, as if start returned without
        // writing one.
        if (P->skipResult) {
            *result = LoadedModule::kResultNotWritten;
            return;
        }
        r->colorMode = P->mode;
        r->imageWidth = P->width;
        r->imageHeight = P->height;
        r->bitDepth = P->depth;
        r->planeCount = P->planes;
        // 150 dpi in 16.16 fixed point.
        r->horizontalRes = r->verticalRes = 150 << 16;
        // Palette entry i is (i, 255 - i, i / 2); entry 7 gives 7, 248, 3.
        for (int i = 0; i < 256; ++i) {
            r->redTable[i] = uint8_t(i);
            r->greenTable[i] = uint8_t(255 - i);
            r->blueTable[i] = uint8_t(i / 2);
        }
        // Pascal string: a length byte, then the bytes, with no terminator.
        r->documentName[0] = uint8_t(P->name.size());
        std::memcpy(r->documentName + 1, P->name.data(), P->name.size());
        row = plane = 0;
        return;
    case acquireSelectorContinue: {
        // A continue that leaves pixels null ends the transfer, so every finished run makes one
        // more continue call than it has bands.
        r->pixels = nullptr;
        // Rewinding on every call means the image is never finished.
        if (P->endless) row = 0;
        if (row >= P->height) {
            // Once every row is sent, only planePerPass with channels left goes on, at row 0 of
            // the next channel.
            if (P->layout != Layout::planePerPass || plane + 1 >= P->planes) return;
            ++plane;
            row = 0;
        }
        if (P->pollAbort && r->abortProc()) {
            *result = resultCancelled;
            return;
        }
        // The last band may be short: 4 rows in bands of 3 give 3, then 1.
        const int rows = std::min(P->bandRows, P->height - row);
        int first = 0, last = P->planes - 1;
        // Interleaved: a column is planes bytes wide and channel c sits c bytes in; a 5-wide RGB
        // row with padding 5 takes 5 * 3 + 5 = 20 bytes.
        int32_t col = P->planes, rowStride = P->width * P->planes + P->padding, planeStride = 1;
        if (P->layout == Layout::planarAll) {
            col = 1;
            rowStride = P->width + P->padding;
            // Planar: each channel's rows form a block of rowStride * rows bytes, one block after
            // another.
            planeStride = rowStride * rows;
        } else if (P->layout == Layout::planePerPass) {
            first = last = plane;
            col = 1;
            rowStride = P->width + P->padding;
            // Only one channel is in the band, so the plane stride is never used.
            planeStride = 0;
        }
        // Larger than any layout needs; every byte no sample lands on, padding included, stays
        // 0xEE.
        band.assign(size_t(rowStride) * rows * P->planes + 8, 0xEE);
        for (int y = 0; y < rows; ++y)
            for (int c = first; c <= last; ++c)
                for (int x = 0; x < P->width; ++x)
                    band[size_t(y * rowStride + x * col + (c - first) * planeStride)] = Value(x, row + y, c);
        r->pixels = band.data();
        // The band covers rows row to row + rows and all columns; the failure cases may replace
        // this rectangle or the plane range with one the document cannot hold.
        r->pixelRect = Rect{int16_t(row), 0, int16_t(row + rows), P->width};
        if (!RectIsEmpty(P->forcedRect)) r->pixelRect = P->forcedRect;
        r->firstPlane = int16_t(P->forcedFirst >= 0 ? P->forcedFirst : first);
        r->lastPlane = int16_t(P->forcedLast >= 0 ? P->forcedLast : last);
        r->columnStride = int16_t(P->forcedColumnStride ? P->forcedColumnStride : col);
        r->rowStride = rowStride;
        r->planeStride = planeStride;
        // Next band starts where this one stopped.
        row += rows;
        if (P->clearChanged) r->documentChanged = 0;
        return;
    }
    case acquireSelectorFinish:
        return;
    // Any other selector is refused with the module's bad-selector result.
    default:
        *result = resultBadAcquireSelector;
    }
}

class AcquireDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Moving mode is on for each case and turned off again in TearDown.
        ridedu::memory::SetMovingMode(true);
        P = &plan_;
        entry_.name = "test";
        entry_.symbol = "test";
        entry_.proc = TestEntry;
        entry_.dataCell = &cell_;
    }
    void TearDown() override
    {
        P = nullptr;
        // Every host buffer the driver handed out must be released by the end of the case, failing
        // cases included.
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
        // Removes any scripted event source so it does not outlive the case.
        ridedu::events::SetEventSource(nullptr);
    }
    // Runs the driver on TestEntry with the fixture's options, which a case may change before
    // calling.
    AcquireRunReport Run(Document &doc) { return RunAcquire(entry_, doc, options_); }

    Plan plan_;
    PluginEntryRef entry_;
    intptr_t cell_ = 0;
    AcquireRunOptions options_;
};

// Compares every sample of every plane with Value, stopping at the first wrong one with its
// channel and position.
void ExpectValues(const Document &doc, int planes)
{
    ASSERT_EQ(int(doc.planes.size()), planes);
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x)
                ASSERT_EQ(doc.planes[size_t(c)][size_t(y * doc.width + x)], Value(x, y, c))
                    << "channel " << c << " at " << x << "," << y;
}

TEST_F(AcquireDriverTest, BandsOfEveryLayoutLandWhereTheirStridesSay)
{
    struct Case {
        const char *what;
        int16_t mode, planes;
        Layout layout;
        int bandRows, padding;
    } cases[] = {
        {"interleaved RGB", kModeRGBColor, 3, Layout::interleaved, 3, 0},
        {"interleaved with padded rows", kModeRGBColor, 3, Layout::interleaved, 2, 5},
        {"planar, every channel of a band at once", kModeRGBColor, 4, Layout::planarAll, 3, 3},
        {"one channel per pass", kModeCMYKColor, 4, Layout::planePerPass, 4, 1},
        {"the whole image in one band", kModeGrayScale, 2, Layout::interleaved, 100, 0},
        {"one row at a time", kModeLabColor, 3, Layout::planarAll, 1, 0},
        {"the whole RGB image in one band", kModeRGBColor, 3, Layout::interleaved, 100, 0},
        {"the whole RGB image in one band of padded rows", kModeRGBColor, 3, Layout::interleaved, 100, 7},
        {"the whole RGB image as planes in one band", kModeRGBColor, 3, Layout::planarAll, 100, 0},
        {"the whole RGB image as planes of padded rows", kModeRGBColor, 3, Layout::planarAll, 100, 3},
    };
    // Asked to keep the samples packed, the driver does so only for one
    // RGB band of the whole picture (interleaved or planes); the pixels are
    // the same.
    for (const bool keepPacked : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (keepPacked ? ", kept packed" : ""));
        options_.keepPacked = keepPacked;
        plan_ = Plan{};
        plan_.mode = c.mode;
        plan_.planes = c.planes;
        plan_.layout = c.layout;
        plan_.bandRows = c.bandRows;
        plan_.padding = c.padding;
        Document doc;
        AcquireRunReport report = Run(doc);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(doc.mode, c.mode);
        EXPECT_EQ(doc.width, 5);
        EXPECT_EQ(doc.height, 4);
        // A 4-plane RGB or a 2-plane grey document has one extra channel.
        EXPECT_EQ(doc.extraChannels(), c.planes - ColorPlanesForMode(c.mode));
        // Packing needs RGB with exactly three planes sent in one band; bandRows of 4 or more
        // covers the 4-row image at once.
        EXPECT_EQ(doc.isPacked(), keepPacked && c.mode == kModeRGBColor && c.planes == 3 && c.bandRows >= 4);
        EXPECT_EQ(doc.validate(), "");
        Document scratch;
        // Read through Unpacked so a packed document is checked the same way as a planar one.
        ExpectValues(Unpacked(doc, scratch), c.planes);
        const int passes = c.layout == Layout::planePerPass ? c.planes : 1;
        // ceil(4 / bandRows) bands per pass: bandRows 3 gives 2, and four CMYK channels sent one
        // per pass in bands of 4 give 4 x 1 = 4.
        EXPECT_EQ(report.bands, passes * ((4 + c.bandRows - 1) / c.bandRows));
        EXPECT_EQ(report.continueCalls, report.bands + 1);  // the last one ends it
    }
}

TEST_F(AcquireDriverTest, DescriptionGivesPaletteResolutionNameAndFlags)
{
    plan_.mode = kModeIndexedColor;
    plan_.planes = 1;
    plan_.name = "Caf\x8E";  // Mac Roman e-acute
    Document doc;
    AcquireRunReport report = Run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(doc.red[7], 7);
    EXPECT_EQ(doc.green[7], 248);
    EXPECT_EQ(doc.blue[7], 3);
    EXPECT_EQ(doc.paletteSize, 256);
    EXPECT_EQ(doc.horizontalRes, 150 << 16);
    // The Pascal name comes back as UTF-8.
    EXPECT_EQ(report.documentName, "Caf\xC3\xA9");
    EXPECT_FALSE(report.documentChanged);
    EXPECT_GT(plan_.budgetSeen, 0);
    EXPECT_EQ(report.memoryBudget, 1000);  // lowered in prepare
    // Height 4 in bands of 3 takes two continues with a band and one that ends the transfer.
    EXPECT_EQ(plan_.calls, (std::vector<std::string>{"acquireSelectorPrepare", "acquireSelectorStart",
                                                     "acquireSelectorContinue", "acquireSelectorContinue",
                                                     "acquireSelectorContinue", "acquireSelectorFinish"}));

    plan_ = Plan{};
    // When the module leaves documentChanged alone, the report shows it set.
    plan_.clearChanged = false;
    // A budget given in the options is what prepare sees.
    options_.memoryBudget = 4096;
    report = Run(doc);
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.documentChanged);
    EXPECT_EQ(plan_.budgetSeen, 4096);
}

TEST_F(AcquireDriverTest, FailuresLeaveTheDocumentAndAlwaysFinish)
{
    struct Case {
        const char *what;
        std::function<void(Plan &)> set;
        const char *message;  // part of the message; empty for a cancellation
    } cases[] = {
        {"band below the image", [](Plan &p) { p.forcedRect = Rect{2, 0, 5, 5}; }, "leaves the 5 x 4 image"},
        {"channel beyond the document", [](Plan &p) { p.forcedLast = 3; }, "channels 0 to 3 of a document with 3"},
        {"negative column stride", [](Plan &p) { p.forcedColumnStride = -1; }, "column stride of 1 or more"},
        {"unknown mode", [](Plan &p) { p.mode = 12; }, "unknown mode 12"},
        {"16-bit samples", [](Plan &p) { p.depth = 16; }, "16-bit samples"},
        {"no pixels", [](Plan &p) { p.width = 0; }, "0 x 4 pixels"},
        {"too few channels", [](Plan &p) { p.planes = 2; }, "2 channel(s) for RGB mode"},
        {"never ends", [](Plan &p) { p.endless = true; }, "kept delivering bands"},
        {"start writes no result", [](Plan &p) { p.skipResult = true; }, "without writing a result"},
        {"out of memory in continue", [](Plan &p) { p.failAt = acquireSelectorContinue, p.failWith = resultNoMemory; },
         "(result -108, resultNoMemory, in acquireSelectorContinue)"},
        {"the module's own code", [](Plan &p) { p.failAt = acquireSelectorStart, p.failWith = 115; },
         "its own code 115"},
        {"cancelled in start", [](Plan &p) { p.failAt = acquireSelectorStart, p.failWith = resultCancelled; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plan_ = Plan{};
        c.set(plan_);
        // A 2 x 2 grey document whose first sample is 9; every failure must leave it as it was.
        Document doc = Document::Make(kModeGrayScale, 2, 2, 0, 9);
        AcquireRunReport report = Run(doc);
        EXPECT_FALSE(report.ok());
        // An empty message marks a cancellation, which must carry no error text.
        if (*c.message) {
            EXPECT_NE(report.message().find(c.message), std::string::npos) << report.message();
        } else {
            EXPECT_TRUE(report.cancelled);
            EXPECT_EQ(report.message(), "");
        }
        EXPECT_EQ(doc.width, 2);
        EXPECT_EQ(doc.planes[0][0], 9);
        // Whatever failed, finish is the last call the module receives.
        EXPECT_EQ(plan_.calls.back(), "acquireSelectorFinish");
    }
}

TEST_F(AcquireDriverTest, AbortAnswersTheModuleAndEndsTheTransaction)
{
    plan_.pollAbort = true;
    int asked = 0;
    // The second question answers yes; the module asks before each band, so the first band is
    // delivered and the second is cancelled.
    options_.abortRequested = [&] { return ++asked == 2; };
    Document doc;
    AcquireRunReport report = Run(doc);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(report.bands, 1);
    // The cancelled run leaves the empty document untouched.
    EXPECT_EQ(doc.width, 0);
}

// The probe module, its scenario picked in its dialog by a script.
class AcquireProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo info;
        // Finds the probe's acquire entry among the test plugins, loads it and resolves its entry
        // point; any failure stops the case with the error.
        ASSERT_TRUE(FindModuleEntry("AcquireExportProbe", ModuleKind::acquire, {LG_TEST_PLUGIN_DIR}, desc, info,
                                    error))
            << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        ASSERT_NE(module, nullptr) << error;
        ASSERT_TRUE(ResolvePluginEntry(*module, info.symbol, entry_, error)) << error;
    }
    void TearDown() override { ridedu::events::SetEventSource(nullptr); }
    // Parses text as a script and installs it as the event source, so the module's dialog is
    // answered by its steps.
    static void Answer(const std::string &text)
    {
        std::vector<ridedu::script::Step> steps;
        std::string error;
        ASSERT_TRUE(ridedu::script::ParseScript(text, "", steps, error)) << error;
        ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), ""));
    }
    PluginEntryRef entry_;
};

TEST_F(AcquireProbeTest, PlanarBandsWithAnExtraChannelAndADocumentResource)
{
    Answer("type 4 1\nok");
    Document doc;
    AcquireRunReport report = RunAcquire(entry_, doc, {});
    ASSERT_TRUE(report.ok()) << report.message();
    ASSERT_EQ(doc.planes.size(), 4u);
    EXPECT_EQ(doc.extraChannels(), 1);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x)
                ASSERT_EQ(doc.planes[size_t(c)][size_t(y * doc.width + x)], ProbeSample(x, y, c));
    EXPECT_EQ(report.documentName, "Probe 1");
    EXPECT_FALSE(report.documentChanged);
    ASSERT_EQ(doc.resources[FourCC("prob")].size(), 1u);
    // The resource's bytes include a terminating zero, hence the explicit length of 8.
    EXPECT_EQ(std::string(doc.resources[FourCC("prob")][0].begin(), doc.resources[FourCC("prob")][0].end()),
              std::string("probe 1\0", 8));
}

TEST_F(AcquireProbeTest, CancelledDialogIsACancellationAndAnUnansweredOneStops)
{
    Answer("cancel");
    Document doc;
    AcquireRunReport report = RunAcquire(entry_, doc, {});
    EXPECT_TRUE(report.cancelled);
    // An empty script leaves the dialog unanswered; that run fails instead of being cancelled,
    // with 16001 in its message.
    Answer("");
    report = RunAcquire(entry_, doc, {});
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.message().find("16001"), std::string::npos) << report.message();
}

}  // namespace
