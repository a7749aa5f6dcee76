// The filter driver, driven by the Probe test module.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "../../testmodules/Probe/ProbeSettings.h"
#include "harness/FilterDriver.h"
#include "harness/HostSuites.h"
#include "harness/ImageIO.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

#include <unistd.h>
#include <fstream>

using namespace lghost;

namespace {

// Each test loads the Probe filter and drives it through RunFilter. The probe reads its scenario,
// option and tile size from a ProbeSettings block and writes counters and checksums back into it,
// and tests read these through S().
class FilterDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ridedu::memory::SetMovingMode(true);
        // A virtual clock is installed for each test, and TearDown restores the real one.
        ridedu::clock::UseVirtualClock(1000, 1);
        std::string error;
        ModuleDescription desc;
        ASSERT_TRUE(FindModuleEntry("Probe", ModuleKind::filter, {LG_TEST_PLUGIN_DIR}, desc, entry_, error)) << error;
        module_ = LoadedModule::Load(desc, error);
        ASSERT_NE(module_, nullptr) << error;
        // The settings block is zero-filled and passed as the parameter handle. Tiles are 32 x 16,
        // and the preview rate of 2 << 16 is 2 in 16.16 fixed point, which halves each side of the
        // dialog's sampled input.
        settings_ = NewHandleClear(sizeof(ProbeSettings));
        S().tileWidth = 32;
        S().tileHeight = 16;
        S().previewRate = 2 << 16;
        options_.parameterHandle = &settings_;
    }
    void TearDown() override
    {
        if (settings_) DisposeHandle(settings_);
        // Every host buffer must be released by the end of each test, aborted and failed runs
        // included.
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
        ridedu::clock::UseRealClock();
    }
    // Dereferences the handle on each call, so a block the host has moved is still found.
    ProbeSettings &S() { return *reinterpret_cast<ProbeSettings *>(*settings_); }
    FilterRunReport Run(Document &doc) { return RunFilter(*module_, entry_.symbol, doc, options_); }

    // The sample of plane p at (x, y) is x*3 + y*5 + 40p, wrapped to a byte. Plane 2 at (60, 10)
    // is 180 + 50 + 80 = 310, stored as 54.
    static Document Gradient(int16_t mode, int w, int h, int extra = 0)
    {
        Document d = Document::Make(mode, w, h, extra);
        for (size_t p = 0; p < d.planes.size(); ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) d.planes[p][size_t(y * w + x)] = uint8_t(x * 3 + y * 5 + int(p) * 40);
        return d;
    }

    LoadedModule *module_ = nullptr;
    ModuleEntryInfo entry_;
    Handle settings_ = nullptr;
    FilterRunOptions options_;
};

// Checks the first planes planes. Inside r, bottom and right exclusive, each sample must be 255
// minus its old value; outside r it must be unchanged. The first mismatch ends the check through
// ASSERT.
void ExpectInverted(const Document &before, const Document &after, const VRect &r, int planes)
{
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x) {
                size_t i = size_t(y * before.width + x);
                bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
                uint8_t want = inside ? uint8_t(255 - before.planes[size_t(p)][i]) : before.planes[size_t(p)][i];
                ASSERT_EQ(after.planes[size_t(p)][i], want) << "plane " << p << " at " << y << "," << x;
            }
}

TEST_F(FilterDriverTest, TileWalkCoversTheTargetWhateverTheTileSize)
{
    struct Case {
        int tw, th, w, h;
        int calls;
    } cases[] = {{32, 16, 100, 70, 4 * 5}, {256, 256, 100, 70, 1}, {7, 300, 30, 20, 5}, {1, 1, 3, 2, 6}};
    for (const auto &c : cases) {
        Document doc = Gradient(kModeRGBColor, c.w, c.h);
        Document before = doc;
        S().tileWidth = int16_t(c.tw);
        S().tileHeight = int16_t(c.th);
        // The settings block persists between runs, so the probe's counter is reset before each
        // case.
        S().continueCalls = 0;
        FilterRunReport rep = Run(doc);
        ASSERT_TRUE(rep.ok()) << rep.message();
        EXPECT_EQ(rep.continueCalls, c.calls) << c.tw << "x" << c.th;
        EXPECT_EQ(int32_t(S().continueCalls), c.calls);
        ExpectInverted(before, doc, VRect{0, 0, c.h, c.w}, 3);
    }
}

TEST_F(FilterDriverTest, RectangleTargetLeavesTheRestAlone)
{
    Document doc = Gradient(kModeGrayScale, 90, 60);
    Document before = doc;
    // The rect covers rows 10 to 45 and columns 20 to 77; its fields run top, left, bottom, right.
    options_.rect = VRect{10, 20, 45, 77};
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    ExpectInverted(before, doc, *options_.rect, 1);
    // A greyscale target has one plane.
    EXPECT_EQ(int16_t(S().srcPlanes), 1);
}

TEST_F(FilterDriverTest, SelectionBlendsOutputWhetherHostOrModuleMasks)
{
    Document doc = Gradient(kModeRGBColor, 40, 30);
    doc.selection.assign(doc.planeBytes(), 0);
    // Outside rows 5-24 and columns 3-34 the mask is 0. Inside, it is (x*8) & 255, which rises
    // along the row and wraps.
    for (int y = 5; y < 25; ++y)
        for (int x = 3; x < 35; ++x) doc.selection[size_t(y * 40 + x)] = uint8_t((x * 8) & 255);
    Document hostMasked = doc, moduleMasked = doc;
    ASSERT_TRUE(Run(hostMasked).ok());
    // With kProbeOptionOwnMask the probe applies the mask itself, and it must give the same bytes
    // as host masking.
    S().option = kProbeOptionOwnMask;
    ASSERT_TRUE(Run(moduleMasked).ok());
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < doc.planeBytes(); ++i) {
            unsigned m = doc.selection[i], v = doc.planes[size_t(p)][i];
            // The expected value blends the inverted and original values by the mask, with
            // rounding. v 100 at m 128 gives (155*128 + 100*127 + 127) / 255 = 32667 / 255 = 128.
            uint8_t want = uint8_t(((255 - v) * m + v * (255 - m) + 127) / 255);
            ASSERT_EQ(hostMasked.planes[size_t(p)][i], want) << i;
            ASSERT_EQ(moduleMasked.planes[size_t(p)][i], want) << i;
        }
}

// Output rectangles that overlap earlier ones arrive holding that earlier
// output: the probe inverts what each buffer holds, so a pixel comes out
// inverted exactly when an odd number of rectangles covered it.
TEST_F(FilterDriverTest, OverlappingOutputSeesEarlierOutput)
{
    const struct {
        int16_t tileWidth, tileHeight;
        std::optional<VRect> rect;
    } cases[] = {
        {16, 8, std::nullopt},
        {7, 5, std::nullopt},
        {64, 3, std::nullopt},
        {10, 10, VRect{3, 5, 40, 33}},
    };
    for (const auto &c : cases) {
        Document doc = Gradient(kModeRGBColor, 48, 40);
        const Document before = doc;
        S().scenario = kProbeOverlapTiles;
        S().tileWidth = c.tileWidth;
        S().tileHeight = c.tileHeight;
        options_.rect = c.rect;
        FilterRunReport rep = Run(doc);
        ASSERT_TRUE(rep.ok()) << rep.message();
        // The target is the whole image unless the case has a rect.
        const VRect t = c.rect ? *c.rect : VRect{0, 0, doc.height, doc.width};
        std::vector<int> covered(size_t(doc.width) * size_t(doc.height), 0);
        for (int32_t top = t.top; top < t.bottom; top += c.tileHeight)
            for (int32_t left = t.left; left < t.right; left += c.tileWidth) {
                // Each tile the probe writes reaches one row above and one column to the left of
                // its grid cell, clamped to the target, so neighbouring tiles overlap along those
                // lines. With 16 x 8 tiles, column 15 falls in two horizontally adjacent tiles.
                const int32_t y0 = std::max(t.top, top - 1), x0 = std::max(t.left, left - 1);
                for (int32_t y = y0; y < std::min(t.bottom, top + c.tileHeight); ++y)
                    for (int32_t x = x0; x < std::min(t.right, left + c.tileWidth); ++x)
                        ++covered[size_t(y) * size_t(doc.width) + size_t(x)];
            }
        for (size_t p = 0; p < 3; ++p)
            for (size_t i = 0; i < covered.size(); ++i) {
                // Odd coverage inverts the sample and even coverage leaves the original.
                const uint8_t want = covered[i] % 2 ? uint8_t(255 - before.planes[p][i]) : before.planes[p][i];
                ASSERT_EQ(doc.planes[p][i], want) << "tile " << c.tileWidth << "x" << c.tileHeight << " plane " << p
                                                  << " pixel " << i;
            }
    }
}

// An output rectangle inside the target that covers all its planes at full
// resolution and meets output already written points into the host's
// working copy: the overlapping tiles after the first reach the document
// once, when the run ends, not one by one.
TEST_F(FilterDriverTest, OutputInPlaceReachesTheDocumentOnceAtTheEnd)
{
    const struct {
        int16_t mode;
        std::optional<VRect> rect;
    } cases[] = {
        {kModeRGBColor, std::nullopt},
        {kModeGrayScale, VRect{5, 7, 50, 66}},
        {kModeCMYKColor, VRect{0, 30, 60, 90}},
    };
    for (const auto &c : cases) {
        Document doc = Gradient(c.mode, 90, 60);
        options_.rect = c.rect;
        S().scenario = kProbeOverlapTiles;
        int tiles = 0;
        // A snapshot taken after the first tile. Later tiles must leave the document alone until
        // the run ends, and the final comparison shows that their output did land.
        Document afterFirst;
        options_.betweenTiles = [&] {
            if (++tiles == 1) {
                afterFirst = doc;
            } else {
                EXPECT_EQ(doc.planes, afterFirst.planes) << "mode " << c.mode << " after tile " << tiles;
            }
        };
        FilterRunReport rep = Run(doc);
        ASSERT_TRUE(rep.ok()) << rep.message();
        // The run must cross several tile boundaries for the check between tiles to mean anything.
        EXPECT_GT(tiles, 4);
        EXPECT_NE(doc.planes, afterFirst.planes) << "mode " << c.mode;
    }
}

TEST_F(FilterDriverTest, AbortLeavesResultOneAndTheDocumentUnchanged)
{
    // Tiles already written when the abort comes are taken back, whatever
    // the number of target planes and wherever the target lies.
    const struct {
        int16_t mode;
        int extra;
        std::optional<VRect> rect;
    } cases[] = {
        {kModeRGBColor, 0, std::nullopt},
        {kModeGrayScale, 0, std::nullopt},
        {kModeCMYKColor, 0, std::nullopt},
        {kModeRGBColor, 1, VRect{8, 4, 60, 50}},
    };
    for (const auto &c : cases) {
        Document doc = Gradient(c.mode, 64, 64, c.extra);
        Document before = doc;
        int progressCalls = 0;
        options_.rect = c.rect;
        // total is the target's pixel count: the rect {8, 4, 60, 50} gives 52 x 46 = 2392, and the
        // whole image gives 64 x 64 = 4096.
        options_.progress = [&](int32_t done, int32_t total) {
            ++progressCalls;
            EXPECT_LE(done, total);
            EXPECT_EQ(total, c.rect ? RectWidth(*c.rect) * RectHeight(*c.rect) : 64 * 64);
        };
        // The abort is asked for once progress has been reported twice. The run must then end with
        // resultCancelled and continue as its failed selector.
        options_.abortRequested = [&] { return progressCalls >= 2; };
        FilterRunReport rep = Run(doc);
        EXPECT_EQ(rep.result, resultCancelled) << "mode " << c.mode;
        EXPECT_EQ(rep.failedSelector, filterSelectorContinue);
        EXPECT_GE(progressCalls, 2);
        // Every plane, the extra channel included, must match the original.
        EXPECT_EQ(doc.planes, before.planes) << "mode " << c.mode;
    }
}

// Large targets have their snapshot, restore and working copy made by
// several threads: the result is the same as with one, whatever the walk.
TEST_F(FilterDriverTest, LargeTargetsGiveTheSameResultOnAnyNumberOfThreads)
{
    const struct {
        const char *name;
        int16_t mode;
        int16_t scenario;
        std::optional<VRect> rect;
        int abortAfter;  // progress calls before the abort; 0: none
        bool packed = false;
    } cases[] = {
        {"invert", kModeRGBColor, kProbeInvertTiles, std::nullopt, 0},
        {"invert cmyk rect", kModeCMYKColor, kProbeInvertTiles, VRect{7, 3, 1650, 1790}, 0},
        {"overlapping tiles", kModeRGBColor, kProbeOverlapTiles, std::nullopt, 0},
        {"aborted", kModeRGBColor, kProbeInvertTiles, std::nullopt, 40},
        {"aborted working copy", kModeRGBColor, kProbeOverlapTiles, VRect{0, 1, 1700, 1800}, 40},
        {"packed, overlapping tiles", kModeRGBColor, kProbeOverlapTiles, std::nullopt, 0, true},
    };
    // A 1800 x 1700 source shared by the RGB cases and compared against by the aborted ones.
    const Document source = Gradient(kModeRGBColor, 1800, 1700);
    Document resultsOfPlanes;  // the unpacked run of the overlapping tiles, for the packed one
    for (const auto &c : cases) {
        Document results[2];
        for (int t = 0; t < 2; ++t) {
            // Sets PLUGHOST_THREADS for this run only: 1 thread, then 4.
            testsupport::ScopedEnv threads("PLUGHOST_THREADS", t == 0 ? "1" : "4");
            // The RGB source is copied; other modes get their own gradient of the same size.
            Document doc = c.mode == kModeRGBColor ? source : Gradient(c.mode, 1800, 1700);
            if (c.packed) {
                doc.packed = Plane(doc.planeBytes() * 3);
                for (size_t i = 0; i < doc.planeBytes(); ++i)
                    for (size_t p = 0; p < 3; ++p) doc.packed[i * 3 + p] = doc.planes[p][i];
                for (Plane &plane : doc.planes) plane = Plane();
            }
            S().scenario = c.scenario;
            S().tileWidth = 256;
            S().tileHeight = 256;
            options_.rect = c.rect;
            int progressCalls = 0;
            options_.progress = [&](int32_t, int32_t) { ++progressCalls; };
            options_.abortRequested = [&] { return c.abortAfter && progressCalls >= c.abortAfter; };
            FilterRunReport rep = Run(doc);
            if (c.abortAfter) {
                EXPECT_EQ(rep.result, resultCancelled) << c.name;
                // An aborted run must restore the original, whether its tiles went straight to the
                // document or into the working copy.
                EXPECT_EQ(doc.planes, source.planes) << c.name;
            } else {
                ASSERT_TRUE(rep.ok()) << c.name << ": " << rep.message();
            }
            EXPECT_EQ(doc.isPacked(), c.packed) << c.name;
            // Unpacked so that packed and planar results compare plane by plane.
            doc.unpack();
            results[t] = std::move(doc);
        }
        // One thread and four must agree byte for byte.
        EXPECT_EQ(results[0].planes, results[1].planes) << c.name;
        // Depends on case order: resultsOfPlanes holds what the earlier unpacked overlapping-tiles
        // case stored.
        if (c.packed) EXPECT_EQ(results[0].planes, resultsOfPlanes.planes) << c.name;
        if (c.scenario == kProbeOverlapTiles && !c.rect) resultsOfPlanes = results[0];
        // Only the plain RGB invert without an abort has a closed-form expectation.
        if (c.scenario == kProbeInvertTiles && !c.abortAfter && c.mode == kModeRGBColor)
            ExpectInverted(source, results[1], VRect{0, 0, source.height, source.width}, 3);
    }
}

TEST_F(FilterDriverTest, AdvanceProcDeliversBandsWithinOneCall)
{
    Document doc = Gradient(kModeCMYKColor, 50, 45);
    Document before = doc;
    S().scenario = int16_t(kProbeAdvanceBands);
    // With kProbeOptionAdvanceInStart, one band comes through advanceProc during start and the
    // rest during the single continue.
    S().option = kProbeOptionAdvanceInStart;
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    EXPECT_EQ(rep.continueCalls, 1);
    EXPECT_EQ(int32_t(S().advanceCalls), 2);  // bands of 16 rows: 0, 16, 32
    EXPECT_EQ(rep.advanceCalls, 3);           // and one during start
    uint32_t sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 50; ++x)
            for (int p = 0; p < 4; ++p) sum += before.planes[size_t(p)][size_t(y * 50 + x)];
    // startChecksum is the probe's sum of the band it got during start: rows 0 to 15 of all four
    // planes.
    EXPECT_EQ(uint32_t(S().startChecksum), sum);
    ExpectInverted(before, doc, VRect{0, 0, 45, 50}, 4);
}

// A module that does its whole walk inside start, each tile pulled through
// advanceProc, writes its last tile after the last advanceProc: the host
// takes that output back when start returns, as it does after a continue.
TEST_F(FilterDriverTest, OutputWrittenDuringStartIsKept)
{
    const struct {
        int16_t tileWidth, tileHeight;
        std::optional<VRect> rect;
        int tiles;
    } cases[] = {
        {64, 64, std::nullopt, 4},           // 100 x 100: the last tile is the 36 x 36 corner
        {32, 16, VRect{7, 11, 60, 90}, 12},  // away from the image's corner
        {256, 256, std::nullopt, 1},         // one tile, written after the only advanceProc
    };
    for (const auto &c : cases) {
        Document doc = Gradient(kModeRGBColor, 100, 100);
        const Document before = doc;
        S().scenario = int16_t(kProbeWriteInStart);
        S().tileWidth = c.tileWidth;
        S().tileHeight = c.tileHeight;
        // Reset so that the probe's count covers only this case.
        S().advanceCalls = 0;
        options_.rect = c.rect;
        FilterRunReport rep = Run(doc);
        ASSERT_TRUE(rep.ok()) << rep.message();
        EXPECT_EQ(rep.continueCalls, 0);
        // For the rect case, 53 rows in tiles of 16 gives 4 and 79 columns in tiles of 32 gives 3,
        // so 12 tiles, one advanceProc each, and no continue.
        EXPECT_EQ(rep.advanceCalls, c.tiles);
        ExpectInverted(before, doc, c.rect ? *c.rect : VRect{0, 0, 100, 100}, 3);
    }
}

TEST_F(FilterDriverTest, DialogSeesSampledInputAndItsPreviewIsNotKept)
{
    Document doc = Gradient(kModeRGBColor, 101, 70);
    Document before = doc;
    options_.showDialog = true;
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // At a rate of 2, 70 rows give 35 and 101 columns give 50, so the odd last column is left out.
    EXPECT_EQ(int16_t(S().previewRows), 35);
    EXPECT_EQ(int16_t(S().previewCols), 50);
    // Each sampled pixel is the rounded mean of its 2 x 2 block.
    uint32_t sum = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 50; ++x) {
                unsigned s = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) s += before.planes[size_t(p)][size_t((2 * y + dy) * 101 + 2 * x + dx)];
                // (s + 2) / 4 is the mean of four samples rounded half up: s = 10 gives 3.
                sum += (s + 2) / 4;
            }
    EXPECT_EQ(uint32_t(S().previewChecksum), sum);
    // Only the run after the dialog reaches the document, fully inverted; the preview's output is
    // not kept.
    ExpectInverted(before, doc, VRect{0, 0, 70, 101}, 3);
}

TEST_F(FilterDriverTest, CancelInTheDialogChangesNothing)
{
    Document doc = Gradient(kModeRGBColor, 20, 20);
    Document before = doc;
    options_.showDialog = true;
    S().option = kProbeOptionCancelDialog;
    FilterRunReport rep = Run(doc);
    EXPECT_EQ(rep.result, resultCancelled);
    EXPECT_EQ(doc.planes, before.planes);
}

TEST_F(FilterDriverTest, OutputWithoutInputAndForegroundPlanes)
{
    Document doc = Gradient(kModeRGBColor, 33, 17);
    // Foreground components are 16-bit, and here each reaches its plane as its high byte: 0x1200
    // gives 0x12.
    doc.foreground = RGBColor{0x1200, 0x3400, 0x5600};
    S().scenario = int16_t(kProbeFillOutput);
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    for (size_t i = 0; i < doc.planeBytes(); ++i) {
        ASSERT_EQ(doc.planes[0][i], 0x12);
        ASSERT_EQ(doc.planes[1][i], 0x34);
        ASSERT_EQ(doc.planes[2][i], 0x56);
    }
}

TEST_F(FilterDriverTest, AbsolutePlanesReachExtraChannels)
{
    Document doc = Gradient(kModeRGBColor, 24, 18, 3);
    doc.hasTransparency = true;  // layered: the extra channels lie beyond the target
    Document before = doc;
    S().scenario = int16_t(kProbeAbsolutePlane);
    S().option = 5;  // second extra channel: colour 0-2, transparency 3, extras 4-5
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // The probe copies plane 5 into plane 0 and leaves plane 1 as it was.
    EXPECT_EQ(doc.planes[0], before.planes[5]);
    EXPECT_EQ(doc.planes[1], before.planes[1]);
    EXPECT_EQ(int16_t(S().channelCount), 6);
    // lastChannelName is length-prefixed: byte 0 is the count.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(S().lastChannelName + 1), S().lastChannelName[0]), "Alpha 2");
    EXPECT_EQ(int16_t(S().interpolation), 2);  // the host default: bilinear
}

TEST_F(FilterDriverTest, EdgePaddingReplicatesBorderPixels)
{
    Document doc = Gradient(kModeGrayScale, 20, 12);
    Document before = doc;
    S().scenario = int16_t(kProbeEdgePadding);
    // Option 5 is the offset read from. Output (y, x) takes input (y + 5, x + 5), clamped to the
    // last row and column, so (10, 18) takes (11, 19).
    S().option = 5;
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            int sy = std::min(y + 5, 11), sx = std::min(x + 5, 19);
            ASSERT_EQ(doc.planes[0][size_t(y * 20 + x)], before.planes[0][size_t(sy * 20 + sx)]);
        }
}

TEST_F(FilterDriverTest, LayerPlanesFollowTheLayerCounts)
{
    struct Case {
        bool transparency, layerMask;
        int planes;
    } cases[] = {{true, false, 4}, {true, true, 5}, {false, true, 3}, {false, false, 3}};
    for (const auto &c : cases) {
        Document doc = Gradient(kModeRGBColor, 10, 10, int(c.transparency) + int(c.layerMask));
        doc.hasTransparency = c.transparency;
        doc.hasLayerMask = c.layerMask;
        Document before = doc;
        FilterRunReport rep = Run(doc);
        ASSERT_TRUE(rep.ok()) << rep.message();
        EXPECT_EQ(int16_t(S().srcPlanes), c.planes);
        ExpectInverted(before, doc, VRect{0, 0, 10, 10}, c.planes);
    }
}

TEST_F(FilterDriverTest, FailuresBecomeClearMessages)
{
    struct Case {
        int16_t scenario;
        int16_t mode;
        int16_t result;
        const char *text;
    } cases[] = {
        {kProbeBadPlanes, kModeRGBColor, 0, "planes 0..6, but the target has 3"},
        {kProbeOutside, kModeRGBColor, 0, "leaves the"},
        {kProbeNoResult, kModeRGBColor, 0, "without writing a result"},
        {kProbeBadMode, kModeGrayScale, resultBadMode, "resultBadMode, in filterSelectorStart"},
    };
    for (const auto &c : cases) {
        Document doc = Gradient(c.mode, 16, 16);
        Document before = doc;
        S().scenario = c.scenario;
        FilterRunReport rep = Run(doc);
        EXPECT_FALSE(rep.ok());
        EXPECT_EQ(rep.result, c.result);
        EXPECT_NE(rep.message().find(c.text), std::string::npos) << rep.message();
        // Every failure leaves the planes unchanged.
        EXPECT_EQ(doc.planes, before.planes);
    }
}

TEST_F(FilterDriverTest, StateBlockIsKeptBetweenRuns)
{
    Document doc = Gradient(kModeGrayScale, 8, 8);
    ASSERT_TRUE(Run(doc).ok());
    // The data cell is set by the first run and must survive into the second run on the same
    // loaded module.
    intptr_t cell = module_->dataCell(entry_.symbol);
    EXPECT_NE(cell, 0);
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(module_->dataCell(entry_.symbol), cell);
}

TEST_F(FilterDriverTest, TargetOutsideTheImageIsRefused)
{
    Document doc = Gradient(kModeGrayScale, 8, 8);
    // A bottom of 9 in an 8-row image.
    options_.rect = VRect{0, 0, 9, 8};
    FilterRunReport rep = Run(doc);
    EXPECT_NE(rep.message().find("outside"), std::string::npos) << rep.message();
}

TEST_F(FilterDriverTest, InputFileTruncatedDuringTheRunChangesNothingRead)
{
    // Another process cuts the input file short (and then empties it)
    // between tiles. The run works on what was read before it started: it
    // ends cleanly, every tile inverted from the original pixels.
    testsupport::TempDir dir;
    const std::string path = dir.file("in.ppm");
    const int w = 300, h = 200;
    {
        std::ofstream f(path, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        // Writes a 300 x 200 P6 file with a non-uniform byte pattern.
        for (int i = 0; i < w * h * 3; ++i) f.put(char(i * 7 + i / 999));
    }
    Document doc;
    std::string error;
    // Read without the fourth argument, so the document is planar; its bytes are copied out of the
    // file here.
    ASSERT_TRUE(ReadImage(path, doc, error)) << error;
    Document before = doc;
    S().tileWidth = 64;
    S().tileHeight = 64;
    int tiles = 0;
    // After tile 1 the file is cut to 100 bytes, and after tile 3 it is emptied. A failing ASSERT
    // here only returns from the lambda.
    options_.betweenTiles = [&] {
        ++tiles;
        if (tiles == 1) {
            ASSERT_EQ(truncate(path.c_str(), 100), 0);
        }
        if (tiles == 3) {
            ASSERT_EQ(truncate(path.c_str(), 0), 0);
        }
    };
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // 64 x 64 tiles give ceil(300/64) x ceil(200/64) = 5 x 4 = 20 calls between tiles.
    EXPECT_EQ(tiles, 5 * 4);
    ExpectInverted(before, doc, VRect{0, 0, h, w}, 3);
}

// The document as a reader of an interleaved file leaves it: the colour
// samples packed, the planes empty.
Document Packed(const Document &d)
{
    // Interleaves the n colour planes so that pixel i's sample of plane p sits at i*n + p. Extra
    // planes stay planar.
    Document out = d;
    const size_t n = size_t(d.colorPlanes()), pixels = d.planeBytes();
    out.packed = Plane(pixels * n);
    for (size_t p = 0; p < n; ++p) {
        for (size_t i = 0; i < pixels; ++i) out.packed[i * n + p] = d.planes[p][i];
        out.planes[p] = Plane();
    }
    return out;
}

// A packed document gives what its planes give, whatever the module asks
// for and however the run ends; it stays packed only when the run covers
// the whole image without a selection and all output covers every plane
// (else the driver unpacks it).
TEST_F(FilterDriverTest, PackedDocumentsGiveWhatTheirPlanesGive)
{
    struct Case {
        const char *name;
        int16_t mode;
        int w, h;
        int16_t scenario, option, tileWidth, tileHeight;
        bool dialog = false;
        std::optional<VRect> rect = std::nullopt;
        bool selection = false;
        int abortAfter = 0;  // progress calls before the abort; 0: none
        // Set when the module's output covers only some of the planes.
        bool partOfThePlanesOut = false;
    };
    // Each case runs twice, planar and packed, and every observable result must match between the
    // two.
    const Case cases[] = {
        {"invert rgb", kModeRGBColor, 100, 70, kProbeInvertTiles, 0, 32, 16},
        {"invert grey", kModeGrayScale, 45, 33, kProbeInvertTiles, 0, 7, 300},
        {"invert large", kModeRGBColor, 1800, 1700, kProbeInvertTiles, 0, 256, 256},
        {"overlapping tiles", kModeRGBColor, 48, 40, kProbeOverlapTiles, 0, 7, 5},
        {"bands through advanceProc", kModeRGBColor, 50, 45, kProbeAdvanceBands, kProbeOptionAdvanceInStart, 32, 16},
        {"walk inside start", kModeRGBColor, 100, 100, kProbeWriteInStart, 0, 64, 64},
        {"output only", kModeRGBColor, 33, 17, kProbeFillOutput, 0, 32, 16},
        {"absolute plane", kModeGrayScale, 24, 18, kProbeAbsolutePlane, 0, 32, 16},
        {"one plane of three out", kModeRGBColor, 24, 18, kProbeAbsolutePlane, 2, 32, 16, false, std::nullopt, false, 0,
         true},
        {"one plane of three out, aborted", kModeRGBColor, 64, 64, kProbeAbsolutePlane, 1, 16, 16, false, std::nullopt,
         false, 3, true},
        {"edge padding", kModeGrayScale, 20, 12, kProbeEdgePadding, 5, 32, 16},
        {"sampled preview", kModeRGBColor, 101, 70, kProbeInvertTiles, 0, 32, 16, true},
        {"cancelled dialog", kModeRGBColor, 20, 20, kProbeInvertTiles, kProbeOptionCancelDialog, 32, 16, true},
        {"aborted", kModeRGBColor, 64, 64, kProbeInvertTiles, 0, 32, 16, false, std::nullopt, false, 2},
        {"aborted overlapping", kModeGrayScale, 64, 64, kProbeOverlapTiles, 0, 16, 8, false, std::nullopt, false, 3},
        {"bad planes", kModeRGBColor, 16, 16, kProbeBadPlanes, 0, 32, 16},
        {"outside", kModeRGBColor, 16, 16, kProbeOutside, 0, 32, 16},
        {"no result", kModeRGBColor, 16, 16, kProbeNoResult, 0, 32, 16},
        {"bad mode", kModeGrayScale, 16, 16, kProbeBadMode, 0, 32, 16},
        {"rectangle", kModeRGBColor, 90, 60, kProbeOverlapTiles, 0, 10, 10, false, VRect{10, 20, 45, 77}},
        {"selection", kModeGrayScale, 40, 30, kProbeInvertTiles, 0, 32, 16, false, std::nullopt, true},
    };
    // A snapshot of SetUp's settings, so every run starts identical. The probe writes counters
    // back, and these are compared as raw bytes.
    std::vector<uint8_t> startSettings(sizeof(ProbeSettings));
    std::memcpy(startSettings.data(), *settings_, startSettings.size());
    for (const auto &c : cases) {
        Document source = Gradient(c.mode, c.w, c.h);
        if (c.selection) {
            source.selection.assign(source.planeBytes(), 0);
            for (size_t i = 0; i < source.selection.size(); ++i) source.selection[i] = uint8_t(i % 7 * 40);
        }
        Document results[2];
        FilterRunReport reports[2];
        std::vector<uint8_t> observed[2];
        for (int packed = 0; packed < 2; ++packed) {
            Document doc = packed ? Packed(source) : source;
            std::memcpy(*settings_, startSettings.data(), startSettings.size());
            S().scenario = c.scenario;
            S().option = c.option;
            S().tileWidth = c.tileWidth;
            S().tileHeight = c.tileHeight;
            options_.showDialog = c.dialog;
            options_.rect = c.rect;
            int progressCalls = 0;
            options_.progress = [&](int32_t, int32_t) { ++progressCalls; };
            options_.abortRequested = [&] { return c.abortAfter && progressCalls >= c.abortAfter; };
            reports[packed] = Run(doc);
            // validate returns an empty string for a consistent document, and this is checked
            // after every run, failed ones included.
            ASSERT_EQ(doc.validate(), "") << c.name;
            observed[packed].assign(reinterpret_cast<uint8_t *>(*settings_),
                                    reinterpret_cast<uint8_t *>(*settings_) + sizeof(ProbeSettings));
            if (packed) {
                // Packed survives only a whole-image run with no selection whose output covers
                // every plane.
                const bool stays = !c.rect && !c.selection && !c.partOfThePlanesOut;
                EXPECT_EQ(doc.isPacked(), stays) << c.name;
                doc.unpack();
            }
            results[packed] = std::move(doc);
        }
        EXPECT_EQ(reports[1].ok(), reports[0].ok()) << c.name;
        EXPECT_EQ(reports[1].result, reports[0].result) << c.name;
        EXPECT_EQ(reports[1].message(), reports[0].message()) << c.name;
        EXPECT_EQ(reports[1].continueCalls, reports[0].continueCalls) << c.name;
        EXPECT_EQ(reports[1].advanceCalls, reports[0].advanceCalls) << c.name;
        EXPECT_EQ(observed[1], observed[0]) << c.name;
        EXPECT_EQ(results[1].planes, results[0].planes) << c.name;
        // A failed run leaves the source untouched in both forms.
        if (!reports[0].ok()) EXPECT_EQ(results[1].planes, source.planes) << c.name;
    }
}

// The same when the packed samples came from a file that another process
// cuts short during the run.
TEST_F(FilterDriverTest, PackedInputFileTruncatedDuringTheRunChangesNothingRead)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("in.ppm");
    // 700 x 520 x 3 = 1,092,000 bytes.
    const int w = 700, h = 520;  // over a megabyte: read packed
    {
        std::ofstream f(path, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        for (int i = 0; i < w * h * 3; ++i) f.put(char(i * 7 + i / 999));
    }
    Document doc, before;
    std::string error;
    // The fourth argument reads the file packed. before is read planar from the same file, before
    // any truncation.
    ASSERT_TRUE(ReadImage(path, doc, error, true)) << error;
    ASSERT_TRUE(doc.isPacked());
    ASSERT_TRUE(ReadImage(path, before, error)) << error;
    ASSERT_FALSE(before.isPacked());
    S().tileWidth = 256;
    S().tileHeight = 256;
    int tiles = 0;
    options_.betweenTiles = [&] {
        // The file is emptied after the first tile.
        if (++tiles == 1) ASSERT_EQ(truncate(path.c_str(), 0), 0);
    };
    FilterRunReport rep = Run(doc);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // 256 x 256 tiles give ceil(700/256) x ceil(520/256) = 3 x 3 = 9.
    EXPECT_EQ(tiles, 3 * 3);
    // A whole-image run with no selection keeps the document packed.
    ASSERT_TRUE(doc.isPacked());
    doc.unpack();
    ExpectInverted(before, doc, VRect{0, 0, h, w}, 3);
}

// Lookup errors name the missing module, and Probe exists only as a filter, so a format lookup
// fails. entry reports a missing symbol by name and finds "main".
TEST(ModuleLoaderTest, MissingEntriesAndModulesAreNamed)
{
    std::string error;
    ModuleDescription desc;
    ModuleEntryInfo entry;
    EXPECT_FALSE(FindModuleEntry("NoSuchModule", ModuleKind::filter, {LG_TEST_PLUGIN_DIR}, desc, entry, error));
    EXPECT_NE(error.find("NoSuchModule"), std::string::npos);
    EXPECT_FALSE(FindModuleEntry("Probe", ModuleKind::format, {LG_TEST_PLUGIN_DIR}, desc, entry, error));
    ASSERT_TRUE(FindModuleEntry("Probe", ModuleKind::filter, {LG_TEST_PLUGIN_DIR}, desc, entry, error)) << error;
    LoadedModule *m = LoadedModule::Load(desc, error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->entry("main_entry", error), nullptr);
    EXPECT_NE(error.find("does not export the entry 'main_entry'"), std::string::npos) << error;
    EXPECT_NE(m->entry("main", error), nullptr);
}

}  // namespace
