// The host side of the export protocol: bands handed over between calls and
// through advanceProc, the document's description, the property, resource,
// handle and colour services, and every way a run can go wrong, against
// in-test entries, and through the export probe module with its dialogs
// answered by a script.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "../../testmodules/AcquireExportProbe/ProbeScenario.h"
#include "../../testsupport/TempDir.h"
#include "harness/ExportDriver.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/events/Script.h"

using namespace lghost;

namespace {

// What the in-test module does in start: a list of steps, each with the
// record in hand. Bands asked for between calls are recorded by continue.
struct Plan {
    // Runs inside the start selector with the host's record. Its return value becomes the
    // selector's result. It may set the first request by writing pixelRect and the plane range, or
    // it may walk the whole image itself through advanceProc.
    std::function<int16_t(ExportRecord *)> start;
    std::function<int16_t(ExportRecord *)> next;  // continue: the next request (or empty)
    // When failAt names a selector, TestEntry answers that selector with failWith before anything
    // else. No start callback runs and no band is copied for it. The default -1 leaves every
    // selector to its normal handling.
    int16_t failAt = -1, failWith = 0;
    // Each selector name is pushed before the failure check, so a failing call is recorded too.
    // Tests can then assert the full order, such as prepare, start, finish when every band comes
    // through advanceProc.
    std::vector<std::string> calls;
    // Holds one entry per continue call. The entry is copied before next runs, so it holds what
    // the host delivered for the previous request, not anything the next request changes.
    std::vector<std::vector<uint8_t>> bands;  // each band's bytes, row after row
};
// TestEntry is a plain function pointer with nothing captured, so it reaches the current plan
// through this global. The fixture points it at plan_ in SetUp and clears it in TearDown, so a
// call outside a test would dereference null.
Plan *P = nullptr;

// Gathers a band into contiguous bytes. For each row of pixelRect it takes bytesPerRow bytes
// starting at y times rowStride, so any bytes the host places past a row's data are dropped. A
// 6-wide request of planes 0 to 2 over 2 rows gives 2 x 18 bytes.
std::vector<uint8_t> Copy(const ExportRecord *r, int bytesPerRow)
{
    std::vector<uint8_t> out;
    const uint8_t *p = static_cast<const uint8_t *>(r->pixels);
    // The row index and stride are widened to size_t before multiplying, so the offset is computed
    // in size_t rather than int.
    for (int y = 0; y < RectHeight(r->pixelRect); ++y)
        out.insert(out.end(), p + size_t(y) * size_t(r->rowStride), p + size_t(y) * size_t(r->rowStride) + bytesPerRow);
    return out;
}

// Gives the width of one band row in bytes. 1-bit bands pack eight pixels per byte, rounded up, so
// a 10-pixel row takes (10 + 7) / 8 = 2 bytes. Other depths give one byte per pixel per requested
// plane, so 6 pixels of planes 1 to 3 take 18.
int BandRowBytes(const ExportRecord *r)
{
    if (r->bitDepth == 1) return (RectWidth(r->pixelRect) + 7) / 8;
    return RectWidth(r->pixelRect) * (r->lastPlane - r->firstPlane + 1);
}

// Stands in for a module's entry point. The data cell pointer is ignored and the selector is
// logged. The result starts at noErr, so prepare, finish and a start without a callback all
// succeed.
void TestEntry(int16_t selector, void *record, intptr_t *, int16_t *result)
{
    auto *r = static_cast<ExportRecord *>(record);
    P->calls.push_back(SelectorName(ModuleKind::export_, selector));
    *result = noErr;
    if (selector == P->failAt) {
        *result = P->failWith;
        return;
    }
    switch (selector) {
    case exportSelectorPrepare:
        return;
    case exportSelectorStart:
        if (P->start) *result = P->start(r);
        return;
    case exportSelectorContinue:
        // The band is copied before next is called. Next may rewrite pixelRect and the plane
        // range, and BandRowBytes and Copy must read the request that the delivered pixels answer.
        P->bands.push_back(Copy(r, BandRowBytes(r)));
        if (P->next) *result = P->next(r);
        return;
    case exportSelectorFinish:
        return;
    // Any selector not handled above is answered with resultBadExportSelector.
    default:
        *result = resultBadExportSelector;
    }
}

// Writes a request for whole-width rows from top up to bottom, bottom exclusive, and planes first
// to last inclusive. The Rect fields run top, left, bottom, right, so left is 0 and right is the
// image width.
void Ask(ExportRecord *r, int top, int bottom, int first, int last)
{
    r->pixelRect = Rect{int16_t(top), 0, int16_t(bottom), r->imageWidth};
    r->firstPlane = int16_t(first);
    r->lastPlane = int16_t(last);
}

// An RGB document with transparency and one extra channel: 6 x 5, sample
// of plane p at (x, y) = x + 10 y + 60 p.
Document TestDocument()
{
    // Three colour planes plus two extra planes give the five that the record's planeCount must
    // report. Samples wrap at 256: plane 4 at (5, 4) is 5 + 40 + 240 = 285, stored as 29.
    Document d = Document::Make(kModeRGBColor, 6, 5, 2);
    d.hasTransparency = true;
    for (size_t p = 0; p < d.planes.size(); ++p)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) d.planes[p][size_t(y * 6 + x)] = uint8_t(x + 10 * y + 60 * int(p));
    return d;
}

// The band the host should hand over, interleaved.
std::vector<uint8_t> Expected(const Document &d, int top, int bottom, int first, int last)
{
    // Pixels follow one another row by row, and each pixel carries its requested planes side by
    // side. Rows 0 to 2 of planes 0 to 2 give 6 x 2 x 3 = 36 bytes, starting 0, 60, 120, 1, 61,
    // 121.
    std::vector<uint8_t> out;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int p = first; p <= last; ++p) out.push_back(d.planes[size_t(p)][size_t(y * d.width + x)]);
    return out;
}

// Packs four characters into an OSType with the first character in the top byte. Each one is cast
// to uint8_t first, so a character above 0x7F is not sign-extended into the higher bytes.
OSType Key(const char *k)
{
    return OSType(uint8_t(k[0])) << 24 | OSType(uint8_t(k[1])) << 16 | OSType(uint8_t(k[2])) << 8 | uint8_t(k[3]);
}

// Parses a dialog script and installs it as the event source, so the dialogs that follow take
// these answers in order. A parse failure fails the test, but as an ASSERT inside a helper it only
// returns from Answer.
void Answer(const std::string &text)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    ASSERT_TRUE(ridedu::script::ParseScript(text, "", steps, error)) << error;
    ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), ""));
}

class ExportDriverTest : public ::testing::Test {
protected:
    // Wires entry_ to TestEntry with cell_ as its data cell, so RunExport calls the in-test code
    // instead of a loaded module.
    void SetUp() override
    {
        ridedu::memory::SetMovingMode(true);
        P = &plan_;
        entry_.name = "test";
        entry_.symbol = "test";
        entry_.proc = TestEntry;
        entry_.dataCell = &cell_;
        options_.documentName = "Fl\xC3\xBCsse";  // u-umlaut
    }
    void TearDown() override
    {
        P = nullptr;
        // Every buffer the host hands out must be released by the end of each test, whether its
        // runs succeeded or failed.
        EXPECT_EQ(LiveHostBuffers(), 0);
        ridedu::memory::SetMovingMode(false);
        // The event source is cleared so that a script installed by Answer does not carry into the
        // next test.
        ridedu::events::SetEventSource(nullptr);
    }
    // Runs the test entry against the document with the fixture's options. Tests change options_
    // between calls to switch host services off.
    ExportRunReport Run(Document &doc) { return RunExport(entry_, doc, options_); }

    Plan plan_;
    PluginEntryRef entry_;
    // Storage for the module's data cell, reached through entry_.dataCell.
    intptr_t cell_ = 0;
    ExportRunOptions options_;
};

// Each case runs the same plan: start asks for the first band of c.rows rows of planes first to
// last, and continue asks for the next one until the image's 5 rows are used up.
TEST_F(ExportDriverTest, BandsBetweenCallsHoldTheRequestedChannelsInterleaved)
{
    // first and last give the inclusive plane range and rows gives the band height. 5 rows is the
    // whole image, and 3 rows leaves a short last band.
    struct Case {
        int first, last, rows;
    } cases[] = {{0, 2, 2}, {3, 3, 5}, {1, 3, 1}, {0, 4, 3}, {4, 4, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.first) + ".." + std::to_string(c.last) + ", rows " +
                     std::to_string(c.rows));
        // The plan accumulates calls and bands, so each case starts from a fresh one.
        plan_ = Plan{};
        int row = 0;
        // Start asks for the first band, and row records where the next band begins.
        plan_.start = [&](ExportRecord *r) {
            Ask(r, 0, std::min(c.rows, 5), c.first, c.last);
            row = std::min(c.rows, 5);
            return noErr;
        };
        plan_.next = [&](ExportRecord *r) {
            // An empty rect tells the host that no more bands are wanted. The continue that sends
            // it still receives the last band, so the number of bands equals the number of
            // continue calls.
            if (row >= 5) {
                r->pixelRect = Rect{0, 0, 0, 0};
            } else {
                Ask(r, row, std::min(row + c.rows, 5), c.first, c.last);
                row = std::min(row + c.rows, 5);
            }
            return noErr;
        };
        Document doc = TestDocument();
        ExportRunReport report = Run(doc);
        ASSERT_TRUE(report.ok()) << report.message();
        // The band count rounds up: 5 rows in bands of 2 gives rows 0-2, 2-4 and 4-5, which is
        // three bands.
        const int bands = (5 + c.rows - 1) / c.rows;
        ASSERT_EQ(int(plan_.bands.size()), bands);
        for (int b = 0; b < bands; ++b)
            EXPECT_EQ(plan_.bands[size_t(b)],
                      Expected(doc, b * c.rows, std::min(5, (b + 1) * c.rows), c.first, c.last))
                << "band " << b;
        EXPECT_EQ(report.continueCalls, bands);
        // Every band in this walk came between calls, so no advanceProc call is counted.
        EXPECT_EQ(report.advanceCalls, 0);
    }
}

// A packed document (samples side by side, as plughost reads a netpbm file)
// hands over what its planes would, whole-width bands of every colour
// plane straight from its samples when the caller lends them.
TEST_F(ExportDriverTest, PackedDocumentsHandOverWhatTheirPlanesGive)
{
    struct Case {
        // left and right give the requested columns, right exclusive. lend sets the options'
        // lendPixels.
        int first, last, rows, left, right;
        bool lend;
    } cases[] = {{0, 2, 2, 0, 6, false}, {1, 2, 3, 0, 6, false}, {0, 0, 5, 0, 6, false}, {0, 2, 5, 1, 4, false},
                 {0, 2, 2, 0, 6, true},  {2, 2, 4, 0, 6, true},  {0, 2, 3, 2, 5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.first) + ".." + std::to_string(c.last) + ", rows " +
                     std::to_string(c.rows) + ", columns " + std::to_string(c.left) + ".." + std::to_string(c.right) +
                     (c.lend ? ", lent" : ""));
        // planes is the reference document. doc holds the same samples only in packed form, three
        // per pixel, so every band must come from the packed buffer.
        Document planes = Document::Make(kModeRGBColor, 6, 5);
        for (size_t p = 0; p < 3; ++p)
            for (size_t i = 0; i < planes.planeBytes(); ++i) planes.planes[p][i] = uint8_t(i + 60 * p);
        Document doc = planes;
        doc.packed = Plane(planes.planeBytes() * 3);
        for (size_t i = 0; i < planes.planeBytes(); ++i)
            for (size_t p = 0; p < 3; ++p) doc.packed[i * 3 + p] = planes.planes[p][i];
        // Emptying the planes leaves packed as the document's only pixel data.
        for (Plane &plane : doc.planes) plane = Plane();
        plan_ = Plan{};
        int row = 0;
        // Records the address of each delivered band, taken when continue sees it.
        std::vector<const void *> where;
        // Shared by start and continue. Each call asks for the next band of c.rows rows over
        // columns left to right, or sends an empty rect once row reaches 5.
        auto ask = [&](ExportRecord *r) {
            if (row >= 5) {
                r->pixelRect = Rect{0, 0, 0, 0};
                return noErr;
            }
            r->pixelRect = Rect{int16_t(row), int16_t(c.left), int16_t(std::min(row + c.rows, 5)), int16_t(c.right)};
            r->firstPlane = int16_t(c.first);
            r->lastPlane = int16_t(c.last);
            row = std::min(row + c.rows, 5);
            return noErr;
        };
        plan_.start = ask;
        plan_.next = [&](ExportRecord *r) {
            where.push_back(r->pixels);
            return ask(r);
        };
        options_.lendPixels = c.lend;
        ExportRunReport report = Run(doc);
        ASSERT_TRUE(report.ok()) << report.message();
        const int bands = (5 + c.rows - 1) / c.rows;
        ASSERT_EQ(int(plan_.bands.size()), bands);
        for (int b = 0; b < bands; ++b) {
            std::vector<uint8_t> want;
            for (int y = b * c.rows; y < std::min(5, (b + 1) * c.rows); ++y)
                for (int x = c.left; x < c.right; ++x)
                    for (int p = c.first; p <= c.last; ++p) want.push_back(planes.planes[size_t(p)][size_t(y * 6 + x)]);
            EXPECT_EQ(plan_.bands[size_t(b)], want) << "band " << b;
            // Only a lent request for all three colour planes over the full width lines up with
            // the packed rows. Only in that case must the band point into the document's own
            // samples.
            const bool inPlace = c.lend && c.first == 0 && c.last == 2 && c.left == 0 && c.right == 6;
            // A packed row is 6 pixels x 3 samples = 18 bytes, so band b starts b x rows x 18
            // bytes in. With bands of 2 rows, band 1 starts at byte 36.
            EXPECT_EQ(where[size_t(b)] == doc.packed.data() + size_t(b * c.rows) * 18, inPlace) << "band " << b;
        }
        // Handing bands over leaves the document packed.
        EXPECT_TRUE(doc.isPacked());
    }
}

TEST_F(ExportDriverTest, AdvanceDuringStartFillsEachRequestAndNoContinueFollows)
{
    std::vector<uint8_t> seen;
    plan_.start = [&](ExportRecord *r) {
        // Rows per band from the budget, as an exporter sizes its bands.
        const int rows = std::max(1, r->memoryBudget / (r->imageWidth * 2));
        for (int top = 0; top < r->imageHeight; top += rows) {
            Ask(r, top, std::min<int>(top + rows, r->imageHeight), 2, 3);
            // advanceProc fills the current request before it returns. An error from it is passed
            // back as start's result.
            if (OSErr err = r->advanceProc()) return err;
            std::vector<uint8_t> band = Copy(r, BandRowBytes(r));
            // Writing into the delivered band must not reach the document. Plane 2 at (0, 0) is 0
            // + 0 + 120, and the check below finds it unchanged.
            static_cast<uint8_t *>(r->pixels)[0] = 0;  // a band is the module's to write into
            seen.insert(seen.end(), band.begin(), band.end());
        }
        // Clearing the request after the walk means no continue is wanted, so the selectors run
        // are only prepare, start and finish.
        r->pixelRect = Rect{0, 0, 0, 0};
        return noErr;
    };
    options_.memoryBudget = 6 * 2 * 2;  // two rows of two channels
    Document doc = TestDocument();
    ExportRunReport report = Run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(seen, Expected(doc, 0, 5, 2, 3));
    EXPECT_EQ(report.advanceCalls, 3);
    EXPECT_EQ(report.continueCalls, 0);
    EXPECT_EQ(doc.planes[2][0], 120);  // the document is untouched
    EXPECT_EQ(plan_.calls, (std::vector<std::string>{"exportSelectorPrepare", "exportSelectorStart",
                                                     "exportSelectorFinish"}));
}

TEST_F(ExportDriverTest, RecordDescribesTheDocument)
{
    // A copy of the record as start saw it, read after the run. Its service pointers are only
    // compared with null.
    ExportRecord seen{};
    bool oneQueryProc = false, clear = true;
    plan_.start = [&](ExportRecord *r) {
        seen = *r;
        // True when the property suite's get function is the same function as the record's single
        // propertyProc.
        oneQueryProc = r->propertyProcs && r->propertyProcs->getPropertyProc == r->propertyProc;
        // The first run clears documentChanged and the report says false. The second run leaves
        // whatever the host put there and the report says true, so the report follows what the
        // module leaves in the field.
        if (clear) r->documentChanged = 0;
        return noErr;
    };
    Document doc = TestDocument();
    // 300 << 16 is 300 in 16.16 fixed point, and it must reach the record unchanged.
    doc.horizontalRes = 300 << 16;
    ExportRunReport report = Run(doc);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(seen.colorMode, kModeRGBColor);
    EXPECT_EQ(seen.imageWidth, 6);
    EXPECT_EQ(seen.imageHeight, 5);
    EXPECT_EQ(seen.bitDepth, 8);
    EXPECT_EQ(seen.planeCount, 5);
    EXPECT_EQ(seen.hasTransparency, 1);
    EXPECT_EQ(seen.horizontalRes, 300 << 16);
    EXPECT_GT(seen.memoryBudget, 0);
    // documentName is length-prefixed: byte 0 holds the count and the text follows, converted from
    // the options' UTF-8 into the single-byte form expected here.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(seen.documentName + 1), seen.documentName[0]),
              "Fl\x9F" "sse");  // Mac Roman
    EXPECT_NE(seen.handleProcs, nullptr);
    EXPECT_NE(seen.bufferProcs, nullptr);
    EXPECT_NE(seen.resourceProcs, nullptr);
    EXPECT_NE(seen.eventProc, nullptr);
    EXPECT_NE(seen.advanceProc, nullptr);
    EXPECT_NE(seen.propertyProc, nullptr);
    EXPECT_TRUE(oneQueryProc);
    EXPECT_FALSE(report.documentChanged);

    // An indexed document carries colour tables, and entry 4 of its red table must reach the
    // record's redTable.
    Document indexed = Document::Make(kModeIndexedColor, 3, 2);
    indexed.red[4] = 200;
    // With handle procs and property services switched off, the record's pointers for them must be
    // null.
    options_.handleProcs = false;
    options_.propertyServices = false;
    clear = false;
    report = Run(indexed);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(seen.redTable[4], 200);
    EXPECT_EQ(seen.hasTransparency, 0);
    EXPECT_EQ(seen.handleProcs, nullptr);
    EXPECT_EQ(seen.propertyProc, nullptr);
    EXPECT_EQ(seen.propertyProcs, nullptr);
    EXPECT_TRUE(report.documentChanged);
}

TEST_F(ExportDriverTest, PropertiesNameChannelsAndPaths)
{
    Document doc = TestDocument();
    // The fifth name is converted the same way as the document name when it is returned through
    // nmch.
    doc.channelNames = {"Red", "Green", "Blue", "Transparency", "Sch\xC3\xA4rfe"};
    // Path records of 52 and 26 bytes are accepted and one of 27 is refused. That leaves two
    // paths, Outline at index 0 and Cut at index 1.
    std::vector<uint8_t> records(52, 7);
    std::string error;
    ASSERT_TRUE(AddDocumentPath(doc, "Outline", records, error)) << error;
    ASSERT_TRUE(AddDocumentPath(doc, "Cut", std::vector<uint8_t>(26, 1), error)) << error;
    EXPECT_FALSE(AddDocumentPath(doc, "Bad", std::vector<uint8_t>(27, 1), error));
    doc.resources[kPathRolesResourceType] = {{0xFF, 0xFF, 0, 1, 0, 0}};

    std::map<std::string, std::string> got;
    plan_.start = [&](ExportRecord *r) {
        // Asks for a handle-valued property. The host allocates the handle, and this lambda copies
        // its bytes out and disposes of it through the handle suite. An error comes back as "error
        // N" so that expectations can compare strings.
        auto text = [&](ExportPropertyProc proc, const char *key, int32_t index) -> std::string {
            Handle h = nullptr;
            OSErr err = proc(FourCC("8BIM"), Key(key), index, nullptr, &h);
            if (err) return "error " + std::to_string(err);
            const int32_t n = r->handleProcs->getSizeProc(h);
            std::string s(*h, size_t(n));
            r->handleProcs->disposeProc(h);
            return s;
        };
        auto simple = [&](const char *key) {
            // v is preset to 99, so an answer that never writes it shows as 99.
            int32_t v = 99;
            OSErr err = r->propertyProc(FourCC("8BIM"), Key(key), 0, &v,
                                        nullptr);
            return err ? "error " + std::to_string(err) : std::to_string(v);
        };
        got["nmch 0"] = text(r->propertyProcs->getPropertyProc, "nmch", 0);
        got["nmch 4"] = text(r->propertyProcs->getPropertyProc, "nmch", 4);
        // Index 5 is past the five channel names and must fail with paramErr. This one is asked
        // through the record's single proc rather than the suite.
        got["nmch 5"] = text(r->propertyProc, "nmch", 5);
        got["nuch"] = simple("nuch");
        got["nupa"] = simple("nupa");
        got["nmpa 1"] = text(r->propertyProc, "nmpa", 1);
        // Only the length of path 0 is compared: the 52 bytes added as Outline.
        got["path 0"] = std::to_string(text(r->propertyProc, "path", 0).size());
        got["wkpa"] = simple("wkpa");
        got["clpa"] = simple("clpa");
        got["tgpa"] = simple("tgpa");
        got["zzzz"] = simple("zzzz");
        int32_t v = 0;
        // A signature other than 8BIM is refused with paramErr, even for a key that 8BIM answers.
        got["signature"] = std::to_string(r->propertyProc(FourCC("ABCD"), FourCC("nuch"), 0, &v, nullptr));
        return noErr;
    };
    ASSERT_TRUE(Run(doc).ok());
    const std::string param = "error " + std::to_string(paramErr);
    EXPECT_EQ(got["nmch 0"], "Red");
    EXPECT_EQ(got["nmch 4"], "Sch\x8A" "rfe");  // Mac Roman
    EXPECT_EQ(got["nmch 5"], param);
    EXPECT_EQ(got["nuch"], "5");
    EXPECT_EQ(got["nupa"], "2");
    EXPECT_EQ(got["nmpa 1"], "Cut");
    EXPECT_EQ(got["path 0"], "52");
    EXPECT_EQ(got["wkpa"], "-1");
    EXPECT_EQ(got["clpa"], "1");
    EXPECT_EQ(got["tgpa"], "0");
    EXPECT_EQ(got["zzzz"], param);
    EXPECT_EQ(got["signature"], std::to_string(paramErr));

    // A document without paths or names: defaults.
    Document plain = TestDocument();
    got.clear();
    // The same start callback runs again. got was cleared, so every entry is rewritten by this
    // run.
    ASSERT_TRUE(Run(plain).ok());
    // Without names, plane 4 gets a generated name.
    EXPECT_EQ(got["nmch 4"], "Alpha 1");
    EXPECT_EQ(got["nupa"], "0");
    EXPECT_EQ(got["wkpa"], "-1");
}

TEST_F(ExportDriverTest, ResourceChangesAreKeptOnlyWhenTheExportSucceeds)
{
    Document doc = TestDocument();
    // Two resources of one type, {1, 2, 3} and then {4}.
    doc.resources[FourCC("part")] = {{1, 2, 3}, {4}};
    std::vector<uint8_t> first;
    plan_.start = [&](ExportRecord *r) {
        ResourceProcs *rp = r->resourceProcs;
        // A missing type counts 0, and an index past the count gives null. Index 1 returns the
        // first resource, so indices start at 1.
        EXPECT_EQ(rp->countProc(FourCC("part")), 2);
        EXPECT_EQ(rp->countProc(FourCC("none")), 0);
        EXPECT_EQ(rp->getProc(FourCC("part"), 3), nullptr);
        Handle h = rp->getProc(FourCC("part"), 1);
        first.assign(reinterpret_cast<uint8_t *>(*h), reinterpret_cast<uint8_t *>(*h) + GetHandleSize(h));
        // Deleting index 1 leaves {4}. Adding the edited copy appends it, so the count returns to
        // 2 with {9, 2, 3} last.
        rp->deleteProc(FourCC("part"), 1);
        (*h)[0] = 9;
        EXPECT_EQ(rp->addProc(FourCC("part"), h), noErr);
        DisposeHandle(h);  // the host kept a copy
        EXPECT_EQ(rp->countProc(FourCC("part")), 2);
        return noErr;
    };
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(doc.resources[FourCC("part")], (std::vector<std::vector<uint8_t>>{{4}, {9, 2, 3}}));

    // The second run starts from {{4}, {9, 2, 3}}, and its start edits index 1 again, leaving {{9,
    // 2, 3}, {9}}. Finish then fails, and the document must still hold the first run's resources,
    // so edits from a failed run are discarded.
    plan_.failAt = exportSelectorFinish;
    plan_.failWith = resultNoMemory;
    EXPECT_FALSE(Run(doc).ok());
    EXPECT_EQ(doc.resources[FourCC("part")], (std::vector<std::vector<uint8_t>>{{4}, {9, 2, 3}}));
}

TEST_F(ExportDriverTest, ColourPickerAnswersFromTheHostDialogOrSendsTheModuleToItsOwn)
{
    ColorPickerRequest q{};
    OSErr answer = 0;
    // A length-prefixed prompt: a count byte followed by six characters.
    const uint8_t prompt[] = "\x06" "Colour";
    // Sends a fresh request with colour 10, 20, 30 on each run and keeps the picker's answer code.
    plan_.start = [&](ExportRecord *r) {
        q = ColorPickerRequest{};
        q.size = 36;
        q.red = 10;
        q.green = 20;
        q.blue = 30;
        q.prompt = prompt;
        answer = r->colorPickerProc(&q);
        return noErr;
    };
    Document doc = TestDocument();
    // The scripted colour replaces the request's components.
    Answer("color 200,100,50");
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(answer, noErr);
    EXPECT_EQ(q.red, 200);
    EXPECT_EQ(q.green, 100);
    EXPECT_EQ(q.blue, 50);

    // Cancelling returns resultCancelled and leaves the request's colour as it was sent.
    Answer("cancel");
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(answer, resultCancelled);
    EXPECT_EQ(q.red, 10);

    // With the host's picker switched off, the call returns resultHostLacking instead of asking
    // the script.
    options_.colorPicker = false;
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(answer, resultHostLacking);
}

TEST_F(ExportDriverTest, BitmapBandsArePackedRowsWithOneForBlack)
{
    // A 10 x 2 bitmap. The samples set to 0 below must come out as 1 bits; the rest keep the value
    // Make gives them and come out as 0 bits.
    Document doc = Document::Make(kModeBitmap, 10, 2, 0, 255);
    doc.planes[0][0] = 0;
    doc.planes[0][9] = 0;
    doc.planes[0][10 + 8] = 0;
    int depth = 0;
    plan_.start = [&](ExportRecord *r) {
        depth = r->bitDepth;
        Ask(r, 0, 2, 0, 0);
        return noErr;
    };
    plan_.next = [&](ExportRecord *r) {
        // Each row takes (10 + 7) / 8 = 2 bytes, so the stride is 2.
        EXPECT_EQ(r->rowStride, 2);
        r->pixelRect = Rect{0, 0, 0, 0};
        return noErr;
    };
    ASSERT_TRUE(Run(doc).ok());
    EXPECT_EQ(depth, 1);
    ASSERT_EQ(plan_.bands.size(), 1u);
    // In row 0, pixel 0 is bit 7 of byte 0 (0x80) and pixel 9 is bit 6 of byte 1 (0x40). In row 1,
    // pixel 8 is bit 7 of that row's second byte (0x80).
    EXPECT_EQ(plan_.bands[0], (std::vector<uint8_t>{0x80, 0x40, 0x00, 0x80}));
}

TEST_F(ExportDriverTest, RequestsTheHostCannotMeetAndModuleFailures)
{
    // Each case either makes a request the host refuses or makes a selector fail. message is a
    // fragment that the report's message must contain.
    struct Case {
        const char *what;
        std::function<int16_t(ExportRecord *)> start;
        int16_t failAt, failWith;
        const char *message;  // empty for a cancellation
    } cases[] = {
        {"band below the image, between calls", [](ExportRecord *r) { Ask(r, 3, 6, 0, 2); return noErr; }, -1, 0,
         "the band (3,0,6,6), which leaves the 6 x 5 image"},
        {"channel beyond the document, through advanceProc",
         [](ExportRecord *r) {
             // Planes 4 to 5 of a document whose planes run 0 to 4, so plane 5 does not exist.
             Ask(r, 0, 1, 4, 5);
             return r->advanceProc();
         },
         -1, 0, "channels 4 to 5 of a document with 5"},
        {"an advance error the module ignores still stops the run",
         [](ExportRecord *r) {
             // The first plane comes after the last. The module ignores the error from advanceProc
             // and ends with an empty rect, yet the run must still fail.
             Ask(r, 0, 1, 2, 1);
             r->advanceProc();
             r->pixelRect = Rect{0, 0, 0, 0};
             return noErr;
         },
         -1, 0, "channels 2 to 1"},
        {"asks for the same band for ever", [](ExportRecord *r) { Ask(r, 0, 1, 0, 0); return noErr; }, -1, 0,
         "kept asking for bands"},
        {"unsupported mode", nullptr, exportSelectorStart, resultBadExportMode,
         "(result -30201, resultBadExportMode, in exportSelectorStart)"},
        {"the module's own code", nullptr, exportSelectorPrepare, 7, "its own code 7"},
        {"user cancelled the file dialog", nullptr, exportSelectorStart, resultUserStopped, ""},
        {"cancelled after telling the user", nullptr, exportSelectorStart, resultCancelled, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plan_ = Plan{};
        plan_.start = c.start;
        // Continue leaves the request exactly as start set it, so a valid request repeats until
        // the host gives up with "kept asking for bands".
        plan_.next = [](ExportRecord *r) { return noErr; };  // keeps the request as it is
        plan_.failAt = c.failAt;
        plan_.failWith = c.failWith;
        Document doc = TestDocument();
        ExportRunReport report = Run(doc);
        EXPECT_FALSE(report.ok());
        // Cancellations carry no message; they set cancelled instead.
        if (*c.message)
            EXPECT_NE(report.message().find(c.message), std::string::npos) << report.message();
        else
            EXPECT_TRUE(report.cancelled);
        // Finish is called last in every case, including when prepare or start failed.
        EXPECT_EQ(plan_.calls.back(), "exportSelectorFinish");
    }
}

// The probe module, its dialogs answered by a script.
class ExportProbeTest : public ::testing::Test {
protected:
    // Finds the probe export module in the test plugin directory, loads it and resolves its entry
    // into entry_. Any failure stops SetUp.
    void SetUp() override
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo info;
        ASSERT_TRUE(FindModuleEntry("AcquireExportProbe", ModuleKind::export_, {LG_TEST_PLUGIN_DIR}, desc, info,
                                    error))
            << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        ASSERT_NE(module, nullptr) << error;
        ASSERT_TRUE(ResolvePluginEntry(*module, info.symbol, entry_, error)) << error;
    }
    void TearDown() override { ridedu::events::SetEventSource(nullptr); }
    // Reads a whole file as bytes.
    static std::string Slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    PluginEntryRef entry_;
    // A temporary directory for the probe's output files.
    testsupport::TempDir dir_{"lgexport"};
};

TEST_F(ExportProbeTest, BothWaysOfAskingDeliverEveryChannel)
{
    for (int scenario : {0, 1}) {
        SCOPED_TRACE(scenario);
        // The script sets the probe's scenario, confirms its dialog, then gives the output path.
        const std::string out = dir_.file("got" + std::to_string(scenario) + ".pam");
        Answer("type 4 " + std::to_string(scenario) + "\nok\nfile " + out);
        Document doc = TestDocument();
        doc.channelNames = {"Red", "Green", "Blue", "Transparency", "Mask"};
        ExportRunOptions options;
        options.documentName = "test";
        // The report must count 5 bands with no advanceProc call in scenario 0, and 15 bands all
        // through advanceProc in scenario 1. With one channel at a time in two-row bands, 5
        // channels x 3 bands of 2, 2 and 1 rows gives 15.
        options.memoryBudget = 6 * 2;  // a band of one row of all channels, or two rows of one
        ExportRunReport report = RunExport(entry_, doc, options);
        ASSERT_TRUE(report.ok()) << report.message();
        const std::string pam = Slurp(out);
        // The output is a PAM file: this header, then samples interleaved exactly as Expected
        // gives them for all five planes.
        const std::string header = "P7\nWIDTH 6\nHEIGHT 5\nDEPTH 5\nMAXVAL 255\nTUPLTYPE PROBE\nENDHDR\n";
        ASSERT_EQ(pam.substr(0, header.size()), header);
        const std::vector<uint8_t> want = Expected(doc, 0, 5, 0, 4);
        EXPECT_EQ(std::vector<uint8_t>(pam.begin() + long(header.size()), pam.end()), want);
        // The probe writes a text log beside the image, and it must hold the transparency flag,
        // the channel name and the document name it read.
        const std::string log = Slurp(out + ".txt");
        EXPECT_NE(log.find("transparency 1\n"), std::string::npos) << log;
        EXPECT_NE(log.find("channel 4 Mask\n"), std::string::npos) << log;
        EXPECT_NE(log.find("name test\n"), std::string::npos) << log;
        EXPECT_EQ(report.bands, scenario == 0 ? 5 : 5 * 3);
        EXPECT_EQ(report.advanceCalls, scenario == 0 ? 0 : 15);
    }
}

TEST_F(ExportProbeTest, AdvanceErrorReachesTheUser)
{
    // The script chooses scenario 3 and confirms, with no output path. The run must fail and carry
    // the host's message about a band leaving the 6 x 5 image.
    Answer("type 4 3\nok");
    Document doc = TestDocument();
    ExportRunReport report = RunExport(entry_, doc, {});
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.message().find("leaves the 6 x 5 image"), std::string::npos) << report.message();
}

}  // namespace
