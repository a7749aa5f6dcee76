// The Extrude module through the host's filter driver, and its entry
// called directly where the driver would hide what is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExtrudePlan.h"
#include "ExtrudeSettings.h"
#include "ExtrudeState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "testsupport/ScopedEnv.h"

extern "C" void ExtrudeEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using namespace lghost;

namespace {

ExtrudeSettings Make(int size, int depth, int16_t type, bool random, bool solid = false, bool mask = false)
{
    ExtrudeSettings s;
    ExtrudeSettingsDefaults(s);
    s.size = int16_t(size);
    s.depth = int16_t(depth);
    s.type = type;
    s.random = random;
    s.solid = solid;
    s.mask = mask;
    return s;
}

LoadedModule *Extrude(ModuleEntryInfo &entry)
{
    std::string error;
    ModuleDescription desc;
    if (!FindModuleEntry("Extrude", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    LoadedModule *module = LoadedModule::Load(desc, error);
    if (!module) ADD_FAILURE() << error;
    return module;
}

// Runs Extrude without its dialog on `settings`; the clock (and so the
// random levels) starts at `clock`.
FilterRunReport RunExtrude(Document &doc, const ExtrudeSettings &settings, uint32_t clock = 1000)
{
    ModuleEntryInfo entry;
    LoadedModule *module = Extrude(entry);
    FilterRunReport report;
    if (!module) {
        report.hostError = "cannot load Extrude";
        return report;
    }
    ridedu::clock::UseVirtualClock(clock, 1);
    Handle handle = NewHandle(sizeof(ExtrudeSettings));
    *reinterpret_cast<ExtrudeSettings *>(*handle) = settings;
    FilterRunOptions options;
    options.parameterHandle = &handle;
    report = RunFilter(*module, entry.symbol, doc, options);
    DisposeHandle(handle);
    ridedu::clock::UseRealClock();
    return report;
}

Document Filled(int16_t mode, int w, int h, uint8_t value)
{
    Document d = Document::Make(mode, w, h);
    for (auto &plane : d.planes) std::fill(plane.begin(), plane.end(), value);
    return d;
}

Document Pattern(int w, int h)
{
    Document d = Document::Make(kModeRGBColor, w, h);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < w * h; ++i) d.planes[size_t(p)][size_t(i)] = uint8_t((i * (p + 3)) ^ (i / w * 7));
    return d;
}

// The values of plane 0 inside [top, bottom) x [left, right).
std::set<int> Values(const Document &d, int top, int left, int bottom, int right)
{
    std::set<int> out;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.insert(d.planes[0][size_t(y * d.width + x)]);
    return out;
}

class ExtrudeModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override { ridedu::memory::SetMovingMode(false); }
};

// Level 0 raises nothing: a black picture in level mode comes back as it was.
TEST_F(ExtrudeModuleTest, BlackInLevelModeIsUnchanged)
{
    const struct {
        int16_t type;
        int size;
        bool solid;
    } cases[] = {{kExtrudeBlocks, 30, false}, {kExtrudeBlocks, 7, true}, {kExtrudePyramids, 30, false},
                 {kExtrudePyramids, 2, false}};
    for (const auto &c : cases) {
        Document doc = Filled(kModeRGBColor, 90, 70, 0);
        const Document before = doc;
        FilterRunReport report = RunExtrude(doc, Make(c.size, 255, c.type, false, c.solid));
        ASSERT_TRUE(report.ok()) << report.message();
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(doc.planes[size_t(p)] == before.planes[size_t(p)]) << "type " << c.type << " size " << c.size;
    }
}

// Grey 200 in level mode: blocks up and left of the centre show their right
// (7/8: 175) and bottom (13/16: 162) faces and the picture itself, nothing
// brighter; those down and right show their left (15/16: 187) and top
// (9/8: 225) faces.
TEST_F(ExtrudeModuleTest, FacesAreShadedByTheirSide)
{
    Document doc = Filled(kModeGrayScale, 100, 100, 200);
    ASSERT_TRUE(RunExtrude(doc, Make(30, 30, kExtrudeBlocks, false)).ok());
    const std::set<int> topLeft = Values(doc, 0, 0, 50, 50), bottomRight = Values(doc, 50, 50, 100, 100);
    EXPECT_LE(*topLeft.rbegin(), 200);
    EXPECT_TRUE(topLeft.count(175) && topLeft.count(162) && topLeft.count(200));
    EXPECT_TRUE(bottomRight.count(225) && bottomRight.count(187));
}

// Stripes of 100 and 200 average 150 over a block. The block at the centre
// (50, 50) is drawn last; at level 150 and depth 30 its scale is 72849/65536,
// so a solid front face reaches 50 + 33 = 83 in the block's colour, while
// the plain one keeps the block's 30 pixels of the picture.
TEST_F(ExtrudeModuleTest, SolidFrontFacesTakeTheAverageAndGrow)
{
    Document stripes = Document::Make(kModeGrayScale, 100, 100);
    for (int i = 0; i < 100 * 100; ++i) stripes.planes[0][size_t(i)] = uint8_t(i % 2 ? 200 : 100);
    Document solid = stripes, plain = stripes;
    ASSERT_TRUE(RunExtrude(solid, Make(30, 30, kExtrudeBlocks, false, true)).ok());
    ASSERT_TRUE(RunExtrude(plain, Make(30, 30, kExtrudeBlocks, false, false)).ok());
    EXPECT_EQ(Values(solid, 50, 50, 83, 83), std::set<int>{150});
    for (int y = 50; y < 80; ++y)
        for (int x = 50; x < 80; ++x)
            ASSERT_EQ(plain.planes[0][size_t(y * 100 + x)], stripes.planes[0][size_t(y * 100 + x)]) << y << "," << x;
}

// Blocks that would leave the picture stay flat: its outermost rows and
// columns, which only such blocks reach, are the input's.
TEST_F(ExtrudeModuleTest, MaskedIncompleteBlocksLeaveTheBorderAsItWas)
{
    const Document input = Pattern(100, 100);
    for (int16_t type : {kExtrudeBlocks, kExtrudePyramids}) {
        Document masked = input, unmasked = input;
        ASSERT_TRUE(RunExtrude(masked, Make(30, 60, type, true, false, true)).ok());
        ASSERT_TRUE(RunExtrude(unmasked, Make(30, 60, type, true, false, false)).ok());
        bool borderChangedWithout = false;
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 100; ++i)
                for (size_t at : {size_t(i), size_t(99 * 100 + i), size_t(i * 100), size_t(i * 100 + 99)}) {
                    ASSERT_EQ(masked.planes[size_t(p)][at], input.planes[size_t(p)][at]) << "type " << type << " at " << at;
                    borderChangedWithout |= unmasked.planes[size_t(p)][at] != input.planes[size_t(p)][at];
                }
        EXPECT_TRUE(borderChangedWithout) << "type " << type;
    }
}

TEST_F(ExtrudeModuleTest, RandomLevelsFollowTheClock)
{
    const Document input = Pattern(80, 60);
    Document a = input, b = input, c = input;
    ASSERT_TRUE(RunExtrude(a, Make(12, 40, kExtrudeBlocks, true), 7).ok());
    ASSERT_TRUE(RunExtrude(b, Make(12, 40, kExtrudeBlocks, true), 7).ok());
    ASSERT_TRUE(RunExtrude(c, Make(12, 40, kExtrudeBlocks, true), 8).ok());
    EXPECT_TRUE(a.planes == b.planes);
    EXPECT_FALSE(a.planes == c.planes);
}

// Thin targets and the extreme sizes run to the end (empty rectangles).
TEST_F(ExtrudeModuleTest, ThinTargetsAndExtremeSizesFinish)
{
    const struct {
        int w, h, size;
    } cases[] = {{40, 1, 30}, {1, 40, 30}, {1, 1, 2}, {50, 31, 2}, {60, 40, 255}, {300, 2, 255}};
    for (const auto &c : cases)
        for (int16_t type : {kExtrudeBlocks, kExtrudePyramids})
            for (bool random : {true, false}) {
                Document doc = Pattern(c.w, c.h);
                FilterRunReport report = RunExtrude(doc, Make(c.size, 255, type, random, true));
                EXPECT_TRUE(report.ok()) << c.w << "x" << c.h << " size " << c.size << ": " << report.message();
            }
}

// A one-row target has no upper half: its one row of blocks is drawn once,
// in one continue call.
TEST_F(ExtrudeModuleTest, OneRowTargetIsDrawnOnce)
{
    Document doc = Filled(kModeGrayScale, 60, 1, 0);
    FilterRunReport report = RunExtrude(doc, Make(10, 30, kExtrudeBlocks, false));
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report.continueCalls, 1);
}

// The defaults on 100 x 100: the first column of blocks starts at -10 and
// raised faces reach past both sides (run under the sanitizers).
TEST_F(ExtrudeModuleTest, DefaultsOnAHundredSquare)
{
    for (int16_t type : {kExtrudeBlocks, kExtrudePyramids}) {
        Document doc = Pattern(100, 100);
        FilterRunReport report = RunExtrude(doc, Make(30, 30, type, true));
        EXPECT_TRUE(report.ok()) << report.message();
    }
}

// White blocks on the right rise past the right edge; what lies beyond it
// must not land in the next row's first columns.
TEST_F(ExtrudeModuleTest, FacesBeyondTheRightEdgeStayOut)
{
    for (int16_t type : {kExtrudeBlocks, kExtrudePyramids})
        for (bool solid : {false, true}) {
            Document doc = Document::Make(kModeGrayScale, 100, 100);
            for (int i = 0; i < 100 * 100; ++i) doc.planes[0][size_t(i)] = uint8_t(i % 100 < 50 ? 0 : 255);
            ASSERT_TRUE(RunExtrude(doc, Make(30, 30, type, false, solid)).ok());
            for (int y = 0; y < 100; ++y)
                ASSERT_EQ(doc.planes[0][size_t(y * 100)], 0) << "type " << type << " solid " << solid << " row " << y;
        }
}

// A white 25,000 x 60 target at size 255 and depth 255 in level mode: the
// rightmost block (column 24,995) rises to a front face at column 45,141,
// past 16 bits, in a box 20,402 wide.
TEST_F(ExtrudeModuleTest, WideTargetsPastSixteenBits)
{
    const int32_t scale = BlockScale(255, 255);
    EXPECT_EQ(scale, 171202);
    EXPECT_EQ(Project(24995, 12500, scale), 45141);
    EXPECT_GE(LargestBox(255, 255, 25000, false), 45141 + 255 + 1 - 24995);

    ridedu::memory::SetMovingMode(false);  // no handles move in a run this long
    Document doc = Filled(kModeGrayScale, 25000, 60, 255);
    FilterRunReport report = RunExtrude(doc, Make(255, 255, kExtrudeBlocks, false));
    ASSERT_TRUE(report.ok()) << report.message();
    // White and its shades: right faces 223 left of the centre, left faces
    // 239 right of it, bottom faces 207 the darkest; nothing else but their
    // blends (which the compositing's >> 8 may take a little lower).
    const std::set<int> left = Values(doc, 0, 0, 60, 12500), right = Values(doc, 0, 12500, 60, 25000);
    EXPECT_GE(*left.begin(), 200);
    EXPECT_GE(*right.begin(), 200);
    EXPECT_TRUE(left.count(223));
    EXPECT_TRUE(right.count(239));
}

// Extrude's resources at the top of the chain while it lives.
struct ModuleResources {
    ModuleResources()
    {
        std::string error;
        file = ridedu::rsrc::OpenForkFile(std::string(LG_PLUGIN_DIR) + "/Extrude.rsrc", &error);
        EXPECT_GT(file, 0) << error;
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(file);
    }
    int16_t file = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;
};

void UseScript(const std::string &script)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    ASSERT_TRUE(ridedu::script::ParseScript(script, "test", steps, error)) << error;
    ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(steps, "test"));
}

// The state block starts zeroed: finish after a cancelled first dialog, or
// after a start that found no memory, frees nothing it does not own.
TEST_F(ExtrudeModuleTest, FinishAfterAnEarlyEndFreesNothingForeign)
{
    ModuleResources resources;
    FilterRecord record{};
    record.targetRect = Rect{0, 0, 100, 100};
    record.colorMode = kModeRGBColor;
    record.srcSampleRate = 65536;
    int16_t result = 0;

    intptr_t cancelled = 0;
    UseScript("cancel");
    ExtrudeEntry(filterSelectorParameters, &record, &cancelled, &result);
    EXPECT_EQ(result, resultCancelled);
    ExtrudeEntry(filterSelectorFinish, &record, &cancelled, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(MemError(), noErr);

    intptr_t failed = 0;
    ExtrudeEntry(filterSelectorPrepare, &record, &failed, &result);
    ASSERT_EQ(result, noErr);
    ridedu::memory::FailAllocationAfter(1);
    ExtrudeEntry(filterSelectorStart, &record, &failed, &result);
    ridedu::memory::FailAllocationAfter(0);
    EXPECT_EQ(result, resultNoMemory);
    DisposePtr(NewPtr(1));  // MemError back to noErr
    ExtrudeEntry(filterSelectorFinish, &record, &failed, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(MemError(), noErr);

    DisposeHandle(record.parameterHandle);
    DisposePtr(reinterpret_cast<Ptr>(cancelled));
    DisposePtr(reinterpret_cast<Ptr>(failed));
}

// The user's stop after a block ends the run with result 1 and the picture
// as it was; a dialog whose resources are missing gives the resource error.
TEST_F(ExtrudeModuleTest, AbortAndMissingDialog)
{
    Document doc = Pattern(90, 70);
    const Document before = doc;
    ModuleEntryInfo entry;
    LoadedModule *module = Extrude(entry);
    ASSERT_NE(module, nullptr);
    Handle handle = NewHandle(sizeof(ExtrudeSettings));
    *reinterpret_cast<ExtrudeSettings *>(*handle) = Make(10, 30, kExtrudeBlocks, true);
    FilterRunOptions options;
    options.parameterHandle = &handle;
    int blocks = 0;
    options.progress = [&](int32_t done, int32_t total) {
        blocks = done;
        EXPECT_LE(done, total);
    };
    options.abortRequested = [&] { return blocks >= 25; };
    FilterRunReport report = RunFilter(*module, entry.symbol, doc, options);
    DisposeHandle(handle);
    EXPECT_EQ(report.result, resultCancelled);
    EXPECT_EQ(blocks, 25);
    EXPECT_TRUE(doc.planes == before.planes);

    FilterRecord record{};
    record.targetRect = Rect{0, 0, 10, 10};
    intptr_t data = 0;
    int16_t result = 0;
    ExtrudeEntry(filterSelectorParameters, &record, &data, &result);  // no resources in the chain
    EXPECT_TRUE(result == resNotFound || result == -1) << result;
    ExtrudeEntry(filterSelectorFinish, &record, &data, &result);
    DisposeHandle(record.parameterHandle);
    DisposePtr(reinterpret_cast<Ptr>(data));
}

// A stored record damaged out of range is read clamped: size 0 or 1000
// runs as 2 or 255.
TEST_F(ExtrudeModuleTest, DamagedSettingsAreClamped)
{
    ExtrudeSettings s = Make(30, 30, kExtrudeBlocks, false);
    s.size = int16_t(0);
    s.depth = int16_t(-4);
    EXPECT_EQ(ExtrudeSettingsValues(s).size, 2);
    EXPECT_EQ(ExtrudeSettingsValues(s).depth, 1);
    s.size = int16_t(1000);
    s.type = int16_t(9);
    s.random = 7;
    EXPECT_EQ(ExtrudeSettingsValues(s).size, 255);
    EXPECT_EQ(ExtrudeSettingsValues(s).type, kExtrudeBlocks);
    EXPECT_EQ(ExtrudeSettingsValues(s).random, 1);
    Document doc = Pattern(40, 30);
    s.size = int16_t(0);
    EXPECT_TRUE(RunExtrude(doc, s).ok());
}

}  // namespace

namespace {

// Runs the entry linked into this test (whose planning can be switched
// off), serving its rectangles from whole interleaved pictures as the host
// does: the output is written in place and starts as the input.
std::vector<uint8_t> RunLinked(const Document &doc, const ExtrudeSettings &settings)
{
    const size_t w = size_t(doc.width), h = size_t(doc.height), planes = doc.planes.size();
    std::vector<uint8_t> in(w * h * planes);
    for (size_t p = 0; p < planes; ++p)
        for (size_t i = 0; i < w * h; ++i) in[i * planes + p] = doc.planes[p][i];
    std::vector<uint8_t> out = in;
    FilterRecord record{};
    record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
    record.colorMode = doc.mode;
    record.srcSampleRate = 65536;
    record.parameterHandle = NewHandle(sizeof(ExtrudeSettings));
    *reinterpret_cast<ExtrudeSettings *>(*record.parameterHandle) = settings;
    ridedu::clock::UseVirtualClock(1000, 1);
    intptr_t data = 0;
    int16_t result = 0;
    ExtrudeEntry(filterSelectorPrepare, &record, &data, &result);
    if (result == noErr) ExtrudeEntry(filterSelectorStart, &record, &data, &result);
    auto at = [&](std::vector<uint8_t> &v, const Rect &r) { return v.data() + (size_t(r.top) * w + size_t(r.left)) * planes; };
    while (result == noErr && record.srcRect.bottom > record.srcRect.top) {
        record.srcPixels = at(in, record.srcRect);
        record.dstPixels = at(out, record.dstRect);
        record.srcRowStride = record.dstRowStride = int32_t(w * planes);
        ExtrudeEntry(filterSelectorContinue, &record, &data, &result);
    }
    EXPECT_EQ(result, noErr);
    ExtrudeEntry(filterSelectorFinish, &record, &data, &result);
    ridedu::clock::UseRealClock();
    DisposeHandle(record.parameterHandle);
    DisposePtr(reinterpret_cast<Ptr>(data));
    return out;
}

}  // namespace

// Blocks are drawn only where the blocks drawn after them leave them
// showing, and on several threads a share of rows each: neither changes a
// byte. Every case drawn whole on one thread, then planned on one thread
// and on three.
TEST_F(ExtrudeModuleTest, PlannedAndThreadedDrawingMatchDrawingWhole)
{
    const struct {
        const char *name;
        int16_t mode;
        ExtrudeSettings settings;
    } cases[] = {
        {"blocks, the defaults", kModeRGBColor, Make(30, 30, kExtrudeBlocks, true)},
        {"deep pyramids", kModeRGBColor, Make(17, 140, kExtrudePyramids, true)},
        {"solid faces by level", kModeRGBColor, Make(23, 200, kExtrudeBlocks, false, true)},
        {"incomplete blocks masked", kModeRGBColor, Make(13, 90, kExtrudeBlocks, true, false, true)},
        {"grey pyramids by level", kModeGrayScale, Make(9, 255, kExtrudePyramids, false)},
        {"small CMYK blocks", kModeCMYKColor, Make(3, 60, kExtrudeBlocks, true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the smallest target that is shared among threads.
        Document doc = Document::Make(c.mode, 331, 247);
        for (size_t p = 0; p < doc.planes.size(); ++p)
            for (size_t i = 0; i < doc.planes[p].size(); ++i)
                doc.planes[p][i] = uint8_t((i * (p + 3)) ^ (i / 331 * 7) ^ (i % 331 / 9 * 29));
        std::vector<uint8_t> whole;
        {
            testsupport::ScopedEnv one("PLUGHOST_THREADS", "1");
            SetExtrudePlanning(false);
            whole = RunLinked(doc, c.settings);
            SetExtrudePlanning(true);
            EXPECT_TRUE(RunLinked(doc, c.settings) == whole) << "planned, one thread";
        }
        testsupport::ScopedEnv three("PLUGHOST_THREADS", "3");
        EXPECT_TRUE(RunLinked(doc, c.settings) == whole) << "planned, three threads";
        std::vector<uint8_t> input;
        for (size_t i = 0; i < doc.planes[0].size(); ++i)
            for (const auto &plane : doc.planes) input.push_back(plane[i]);
        EXPECT_FALSE(whole == input);
    }
}
