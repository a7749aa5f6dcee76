// The host side of the file-format protocol: the read, options, estimate
// and write sequences run against small in-test modules that do exactly
// what a case needs, and against the PCX and Pixar modules for the data
// cell, revert information, choosing a module and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../../testsupport/TempDir.h"
#include "harness/DocumentFile.h"
#include "harness/FormatDriver.h"
#include "harness/FormatFiles.h"
#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "utils/FastFile.h"

using namespace lghost;
namespace fs = std::filesystem;

namespace {

// What the in-test module does, set by each case.
struct Script {
    int16_t failAt = -1;       // selector answering `failWith`
    int16_t failWith = 0;
    int16_t mode = kModeRGBColor;
    int16_t depth = 8;
    int16_t width = 3, height = 2;
    Rect badRect{};            // when not empty, delivered instead of the right rows
    bool planar = false;       // RGB as three planes a row, else interleaved
    int planarFrom = -1;       // when set, rows from this one come as planes
    std::vector<std::string> calls;
    std::vector<uint8_t> written;  // what write continue received, row after row
    uint8_t fileByte = 0;      // the first byte of the file read
    int globalsSeen = 0;
};
// The one script TestEntry reads, since the entry's signature carries no test case; SetUp points
// it at the fixture's script and TearDown clears it, so the entry may only run inside a test.
Script *S = nullptr;

// Sample for column x, row y and plane p, distinct for the small images used here: Value(2, 1, 0)
// is 2*50 + 1*10 + 0 = 110, and the largest in a 3 x 3 RGB image is Value(2, 2, 2) = 122.
uint8_t Value(int x, int y, int p) { return uint8_t(x * 50 + y * 10 + p); }

// Stands in for a module's entry point: it records every selector, advances the data cell, answers
// `failWith` at `failAt`, and otherwise fakes the read, estimate and write sequences through one
// static row buffer.
void TestEntry(int16_t selector, void *record, intptr_t *data, int16_t *result)
{
    auto *r = static_cast<FormatBlock *>(record);
    // Both are static because a start call sets them and the later continue calls use them; the
    // `pixels` pointer handed to the host points into this buffer.
    static std::vector<uint8_t> buffer;
    static int row = 0;
    S->calls.push_back(SelectorName(ModuleKind::format, selector));
    // A zero cell becomes 1 on the first call, so after N calls the cell holds N + 1, which the
    // data cell test relies on.
    if (*data == 0) *data = 1;
    S->globalsSeen = int(*data);
    *data += 1;
    // The failure check comes after the call is recorded and the cell advanced, so a failing
    // selector still appears in `calls` and still counts.
    if (selector == S->failAt) {
        *result = S->failWith;
        return;
    }
    *result = 0;
    // Three planes for RGB, one for every other mode, bitmap included.
    const int planes = S->mode == kModeRGBColor ? 3 : 1;
    // Sets the strides for one row and sizes the buffer to exactly one row. For interleaved 3-wide
    // RGB: columnStride 3, planeStride 1, rowStride 9, so sample (x, p) sits at 3x + p.
    auto layout = [&] {
        r->firstPlane = 0;
        r->lastPlane = int16_t(planes - 1);
        // Two bytes a row hold up to 16 one-bit pixels, enough for the 10-wide bitmap case.
        if (S->depth == 1) {
            r->rowStride = 2;
            r->columnStride = 1;
            r->planeStride = 0;
        } else if (S->planar) {
            r->columnStride = 1;
            r->rowStride = S->width * planes;
            r->planeStride = S->width;
        } else {
            r->columnStride = int16_t(planes);
            r->rowStride = S->width * planes;
            r->planeStride = 1;
        }
        // assign zeroes the row, so bitmap bits start cleared and only the odd ones are set below.
        buffer.assign(size_t(r->rowStride), 0);
    };
    switch (selector) {
    case formatSelectorReadStart: {
        // Reads the first byte through the reference number the host put in the block, so the test
        // can check the host opened the right file ("Zdata" gives 'Z').
        FastFile f = FastOpen(FormatFileRefNum(r), kFastRead);
        int32_t n = 1;
        FastRead(f, &n, &S->fileByte);
        FastClose(f);
        r->colorMode = S->mode;
        r->imageWidth = S->width;
        r->imageHeight = S->height;
        r->bitDepth = S->depth;
        r->planeCount = int16_t(planes);
        layout();
        // The static row counter carries over between runs, so every start resets it.
        row = 0;
        break;
    }
    case formatSelectorReadContinue:
        // After the last row, a null `pixels` tells the host the image is done.
        if (row == S->height) {
            r->pixels = nullptr;
            break;
        }
        r->pixels = buffer.data();
        r->pixelRect = Rect{int16_t(row), 0, int16_t(row + 1), S->width};
        // The case {1, 0, 5, 3} claims rows 1 to 5 of a 2-row image, which the host must refuse.
        if (!RectIsEmpty(S->badRect)) r->pixelRect = S->badRect;
        // Only the column and plane strides change; rowStride and the buffer stay the same size,
        // and 3 planes of width 3 still fill the 9 bytes.
        if (S->planarFrom >= 0 && row >= S->planarFrom) {
            r->columnStride = 1;
            r->planeStride = S->width;
        }
        for (int x = 0; x < S->width; ++x)
            for (int p = 0; p < planes; ++p) {
                if (S->depth == 1) {
                    // Bits go most significant first: x = 9 lands in byte 1 under mask 0x40. A bit
                    // is set where x + row is odd, and the bitmap test expects exactly those
                    // pixels to read as 0.
                    if ((x + row) % 2) buffer[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
                    else buffer[size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
                } else {
                    // Uses the strides as they stand for this row, so a switch made at
                    // `planarFrom` lands the samples in planar places.
                    buffer[size_t(x * r->columnStride + p * r->planeStride)] = Value(x, row, p);
                }
            }
        ++row;
        break;
    // Both sequences start by offering the first row; the host fills the buffer with it before the
    // first continue.
    case formatSelectorEstimateStart:
    case formatSelectorWriteStart:
        layout();
        row = 0;
        r->pixels = buffer.data();
        r->pixelRect = Rect{0, 0, 1, S->width};
        break;
    case formatSelectorEstimateContinue:
    case formatSelectorWriteContinue:
        // Write continue appends the row the host just filled before moving on, so `written` holds
        // the rows in order; estimate continue records nothing.
        if (selector == formatSelectorWriteContinue) S->written.insert(S->written.end(), buffer.begin(), buffer.end());
        // At the last row the whole collection goes to the file in one FSWrite, so the file's size
        // equals `written.size()`.
        if (++row == S->height) {
            r->pixels = nullptr;
            if (selector == formatSelectorWriteContinue) {
                int32_t n = int32_t(S->written.size());
                FSWrite(FormatFileRefNum(r), &n, S->written.data());
            }
        } else {
            r->pixelRect = Rect{int16_t(row), 0, int16_t(row + 1), S->width};
        }
        break;
    // Fixed figures that the save test expects to find in the report.
    case formatSelectorEstimateFinish:
        r->minFileBytes = 10;
        r->maxFileBytes = 20;
        break;
    default:
        break;
    }
}

class FormatDriverTest : public ::testing::Test {
protected:
    // Every read case opens the 5-byte input file written here; the memory library's moving mode
    // stays on for the test's duration.
    void SetUp() override
    {
        S = &script_;
        ridedu::memory::SetMovingMode(true);
        std::ofstream(dir_.file("in.bin")) << "Zdata";
    }
    // Runs after every test, failing ones included, so each failure path must also release its
    // host buffers and close its files.
    void TearDown() override
    {
        S = nullptr;
        EXPECT_EQ(LiveHostBuffers(), 0);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
        ridedu::memory::SetMovingMode(false);
    }
    // The entry keeps `cell_` as its data cell, so the cell persists across runs within one test
    // but starts at 0 in each new fixture.
    FormatEntry Entry()
    {
        FormatEntry e;
        e.name = "Test";
        e.symbol = "main_entry";
        e.proc = TestEntry;
        e.dataCell = &cell_;
        return e;
    }
    Script script_;
    intptr_t cell_ = 0;
    testsupport::TempDir dir_;
};

// Every layout, and for a caller that takes packed documents: interleaved
// full rows kept packed, anything else (from the first chunk or later)
// in planes, the same samples each way.
TEST_F(FormatDriverTest, ReadRunsTheSequenceAndTakesEveryLayout)
{
    // planar and planarFrom set the module's layout, keepPacked is the caller's option, and packed
    // is the expected outcome.
    struct Case {
        bool planar;
        int planarFrom;
        bool keepPacked, packed;
    };
    // Only interleaved full rows, with keepPacked asked for, should come back packed; planar rows,
    // or a switch to planes at row 1, give planes.
    for (const Case c : {Case{false, -1, false, false}, Case{true, -1, false, false}, Case{false, -1, true, true},
                         Case{true, -1, true, false}, Case{false, 1, true, false}}) {
        // Only the script is reset between cases; `cell_` keeps counting across them.
        script_ = Script{};
        script_.planar = c.planar;
        script_.planarFrom = c.planarFrom;
        // Three rows, so the switch at row 1 has a row before it and rows after it.
        script_.height = 3;
        FormatRunOptions options;
        options.keepPacked = c.keepPacked;
        Document read;
        FormatRunReport r = ReadFormatFile(Entry(), dir_.file("in.bin"), read, options);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(script_.fileByte, 'Z');
        EXPECT_EQ(script_.calls.front(), "formatSelectorReadPrepare");
        EXPECT_EQ(script_.calls.back(), "formatSelectorReadFinish");
        ASSERT_EQ(read.mode, kModeRGBColor);
        EXPECT_EQ(read.isPacked(), c.packed) << c.planar << c.planarFrom << c.keepPacked;
        EXPECT_EQ(read.validate(), "");
        Document scratch;
        // Compared through Unpacked, with scratch as its storage, so packed and planar results are
        // checked sample by sample in the same way.
        const Document &doc = Unpacked(read, scratch);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) EXPECT_EQ(doc.planes[size_t(p)][size_t(y * 3 + x)], Value(x, y, p));
    }
}

TEST_F(FormatDriverTest, BitmapRowsArePackedWithSetBitsBlack)
{
    script_.mode = kModeBitmap;
    script_.depth = 1;
    // Ten pixels cross a byte boundary in the packed row.
    script_.width = 10;
    Document doc;
    ASSERT_TRUE(ReadFormatFile(Entry(), dir_.file("in.bin"), doc, {}).ok());
    ASSERT_EQ(doc.mode, kModeBitmap);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(doc.planes[0][size_t(y * 10 + x)], (x + y) % 2 ? 0 : 255);
}

TEST_F(FormatDriverTest, FailuresLeaveTheDocumentAndCallFinish)
{
    struct Case {
        const char *what;
        int16_t failAt, failWith;
        Rect badRect;
        bool cancelled;
        const char *message;
    } cases[] = {
        {"read start unreadable", formatSelectorReadStart, resultUnreadable, {}, false, "damaged or cut short"},
        {"read start answers 1: a silent cancel", formatSelectorReadStart, resultCancelled, {}, true, ""},
        {"continue stops", formatSelectorReadContinue, resultUserStopped, {}, false, "stopped by the user"},
        {"rows outside the image", -1, 0, Rect{1, 0, 5, 3}, false, "leave the 3 x 2 image"},
    };
    for (const auto &c : cases) {
        script_ = Script{};
        script_.failAt = c.failAt;
        script_.failWith = c.failWith;
        script_.badRect = c.badRect;
        // A 1 x 1 greyscale document holding 42, so any overwrite by a failed read would show.
        Document doc = Document::Make(kModeGrayScale, 1, 1, 0, 42);
        FormatRunReport r = ReadFormatFile(Entry(), dir_.file("in.bin"), doc, {});
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.cancelled, c.cancelled) << c.what;
        // For the silent cancel the expected text is empty and is found at position 0, so the
        // check below insists the message really is empty.
        EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
        if (c.cancelled) {
            EXPECT_EQ(r.message(), "") << c.what;
        }
        EXPECT_EQ(doc.width, 1) << c.what;
        EXPECT_EQ(doc.planes[0][0], 42) << c.what;
        // Finish must still be the last call even when start or continue failed.
        EXPECT_EQ(script_.calls.back(), "formatSelectorReadFinish") << c.what;
    }
    Document doc;
    // A file that does not exist is reported as one that cannot be opened.
    FormatRunReport missing = ReadFormatFile(Entry(), dir_.file("nothere"), doc, {});
    EXPECT_NE(missing.message().find("cannot open"), std::string::npos) << missing.message();
}

TEST_F(FormatDriverTest, SaveRunsOptionsEstimateAndWrite)
{
    Document doc = Document::Make(kModeRGBColor, 3, 2);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 6; ++i) doc.planes[size_t(p)][size_t(i)] = Value(i % 3, i / 3, p);
    const std::string out = dir_.file("out.bin");
    FormatRunReport r = WriteFormatFile(Entry(), doc, out, {});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r.estimated);
    EXPECT_EQ(r.minFileBytes, 10);
    EXPECT_EQ(r.maxFileBytes, 20);
    const std::vector<std::string> firsts = {"formatSelectorOptionsPrepare", "formatSelectorOptionsStart",
                                             "formatSelectorOptionsContinue", "formatSelectorOptionsFinish",
                                             "formatSelectorEstimatePrepare", "formatSelectorEstimateStart"};
    ASSERT_GE(script_.calls.size(), firsts.size());
    EXPECT_TRUE(std::equal(firsts.begin(), firsts.end(), script_.calls.begin()));
    EXPECT_EQ(script_.calls.back(), "formatSelectorWriteFinish");
    // Interleaved rows as the layout asked, in the file.
    std::vector<uint8_t> want;
    // The expected file interleaves each pixel's three samples, the order TestEntry's layout asked
    // for.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int p = 0; p < 3; ++p) want.push_back(Value(x, y, p));
    EXPECT_EQ(script_.written, want);
    EXPECT_EQ(fs::file_size(out), want.size());
}

TEST_F(FormatDriverTest, AFailedSaveLeavesTheOldFileAndNoTemporary)
{
    const std::string out = dir_.file("keep.bin");
    // The old file is 3 bytes; after each failed save it must still be exactly that.
    std::ofstream(out) << "old";
    // Failures in the options, estimate and write phases.
    for (int16_t at : {formatSelectorOptionsStart, formatSelectorEstimateContinue, formatSelectorWriteContinue}) {
        script_ = Script{};
        script_.failAt = at;
        script_.failWith = resultUnsupported;
        Document doc = Document::Make(kModeRGBColor, 3, 2);
        EXPECT_EQ(WriteFormatFile(Entry(), doc, out, {}).result, resultUnsupported);
        EXPECT_EQ(fs::file_size(out), 3u);
        int files = 0;
        // Counts everything except the input file; only keep.bin may remain, so no temporary file
        // is left behind.
        for (auto &e : fs::directory_iterator(dir_.path)) files += e.path().filename() != "in.bin";
        EXPECT_EQ(files, 1);
    }
}

TEST_F(FormatDriverTest, TheDataCellIsKeptBetweenCalls)
{
    Document doc;
    ASSERT_TRUE(ReadFormatFile(Entry(), dir_.file("in.bin"), doc, {}).ok());
    // One read of N calls leaves the cell at N + 1; a second read that continues from that value
    // reaches 2N + 1, which it only can if the host hands back the same cell instead of starting
    // again from 0.
    const int calls = int(script_.calls.size());
    EXPECT_EQ(cell_, calls + 1);
    ASSERT_TRUE(ReadFormatFile(Entry(), dir_.file("in.bin"), doc, {}).ok());
    EXPECT_EQ(cell_, 2 * calls + 1);
}

// With the real modules, loaded as the host loads them.
class FormatModulesTest : public FormatDriverTest {
protected:
    // EXPECT rather than ASSERT, so a missing or failing module is reported and a default entry is
    // returned.
    FormatEntry Module(const char *name)
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo info;
        EXPECT_TRUE(FindModuleEntry(name, ModuleKind::format, {LG_PLUGIN_DIR}, desc, info, error)) << error;
        LoadedModule *m = LoadedModule::Load(desc, error);
        EXPECT_NE(m, nullptr) << error;
        FormatEntry e;
        EXPECT_TRUE(m && ResolveFormatEntry(*m, info.symbol, e, error)) << error;
        return e;
    }
    // A 5 x 4 greyscale image whose samples run 0, 11, ... up to 19*11 = 209.
    static Document Grey()
    {
        Document d = Document::Make(kModeGrayScale, 5, 4);
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[0][i] = uint8_t(i * 11);
        return d;
    }
};

TEST_F(FormatModulesTest, GlobalsLiveInTheDataCellAcrossRuns)
{
    // The PCX module keeps its globals as a handle in the data cell; the read must find and reuse
    // the same handle.
    FormatEntry pcx = Module("PCX");
    Document d = Grey();
    ASSERT_TRUE(WriteFormatFile(pcx, d, dir_.file("a.pcx"), {}).ok());
    const intptr_t cell = *pcx.dataCell;
    ASSERT_NE(cell, 0);
    EXPECT_TRUE(ridedu::memory::IsValidHandle(reinterpret_cast<Handle>(cell)));
    Document back;
    ASSERT_TRUE(ReadFormatFile(pcx, dir_.file("a.pcx"), back, {}).ok());
    EXPECT_EQ(*pcx.dataCell, cell);
    EXPECT_TRUE(back.planes == d.planes);
}

TEST_F(FormatModulesTest, RevertInformationTravelsWithTheDocument)
{
    FormatEntry pixar = Module("Pixar");
    Document d = Grey();
    const std::string file = dir_.file("a.pxr");
    // Writing through Pixar fills the document's revert record: module name, canonical path and 28
    // bytes of module data.
    ASSERT_TRUE(WriteFormatFile(pixar, d, file, {}).ok());
    EXPECT_EQ(d.revert.module, "Pixar");
    EXPECT_EQ(d.revert.file, fs::weakly_canonical(file).string());
    EXPECT_EQ(d.revert.data.size(), 28u);

    // Kept in a lossless document's companion.
    std::string error;
    // The .pam save and load must carry all three revert fields unchanged.
    ASSERT_TRUE(SaveDocument(d, dir_.file("doc.pam"), error)) << error;
    Document loaded;
    ASSERT_TRUE(LoadDocument(dir_.file("doc.pam"), loaded, error)) << error;
    EXPECT_EQ(loaded.revert.module, d.revert.module);
    EXPECT_EQ(loaded.revert.file, d.revert.file);
    EXPECT_EQ(loaded.revert.data, d.revert.data);
}

TEST_F(FormatModulesTest, TheContentChoosesTheModule)
{
    FormatEntry pcx = Module("PCX");
    Document d = Grey();
    // The PCX data sits under a Pixar extension, so the module must be chosen by what the file
    // holds.
    ASSERT_TRUE(WriteFormatFile(pcx, d, dir_.file("really-pcx.pxr"), {}).ok());
    Document back;
    FormatOpenResult r = OpenWithFormatModules(dir_.file("really-pcx.pxr"), {LG_PLUGIN_DIR}, back, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.module, "PCX");
    EXPECT_TRUE(back.planes == d.planes);

    // Junk under .pcx: the error names PCX as unable to read it.
    std::ofstream(dir_.file("junk.pcx")) << std::string(300, 'x');
    FormatOpenResult byName = OpenWithFormatModules(dir_.file("junk.pcx"), {LG_PLUGIN_DIR}, back, {});
    EXPECT_FALSE(byName.ok);
    EXPECT_NE(byName.error.find("PCX cannot read"), std::string::npos) << byName.error;
    std::ofstream(dir_.file("junk.xyz")) << std::string(300, 'x');
    // Junk under an unknown extension: the error says no module reads it and lists each module
    // tried, Pixar among them.
    FormatOpenResult none = OpenWithFormatModules(dir_.file("junk.xyz"), {LG_PLUGIN_DIR}, back, {});
    EXPECT_NE(none.error.find("which nothing here reads"), std::string::npos) << none.error;
    EXPECT_NE(none.error.find("Pixar:"), std::string::npos) << none.error;
}

// A file's extension, or the file type in its companion, puts the module
// that declares it first among those that try to read the file.
TEST_F(FormatModulesTest, ExtensionsAndFileTypesOrderTheReaders)
{
    // Gives the first candidate's name only when its extension or file type matched; otherwise the
    // empty string.
    const auto first = [](const std::string &path) {
        auto candidates = FormatCandidates(path, {LG_PLUGIN_DIR});
        return candidates.empty() || !candidates[0].nameMatches ? std::string() : candidates[0].desc.name;
    };
    // An upper-case extension still matches the GIF module.
    std::ofstream(dir_.file("a.GIF")) << "x";
    std::ofstream(dir_.file("b.pic")) << "x";
    std::ofstream(dir_.file("typed")) << "x";
    std::ofstream(dir_.file("plain")) << "x";
    // A file with no extension whose companion declares the file type 'PCXx'.
    ridedu::appledouble::AppleDoubleFile companion;
    companion.finderInfo = ridedu::appledouble::FinderInfo{};
    companion.finderInfo->type = FourCC("PCXx");
    ASSERT_TRUE(ridedu::appledouble::WriteCompanion(dir_.file("typed"), companion));
    EXPECT_EQ(first(dir_.file("a.GIF")), "gifformat");
    EXPECT_EQ(first(dir_.file("b.pic")), "Pixar");
    EXPECT_EQ(first(dir_.file("typed")), "PCX");
    EXPECT_EQ(first(dir_.file("plain")), "");
}

TEST_F(FormatModulesTest, SavingThroughANamedModule)
{
    Document d = Grey();
    FormatSaveResult s = SaveWithFormatModule("Pixar", {LG_PLUGIN_DIR}, d, dir_.file("s.pxr"), {});
    ASSERT_TRUE(s.ok) << s.error;
    // For Pixar the reported minimum equals the size of the file actually written.
    EXPECT_EQ(s.report.minFileBytes, int32_t(fs::file_size(dir_.file("s.pxr"))));
    Document cmyk = Document::Make(kModeCMYKColor, 2, 2);
    // PCX refuses CMYK with a message listing the modes it writes, and no file is created.
    FormatSaveResult refused = SaveWithFormatModule("PCX", {LG_PLUGIN_DIR}, cmyk, dir_.file("c.pcx"), {});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("it writes bitmap, greyscale, indexed and RGB images, not CMYK ones"),
              std::string::npos)
        << refused.error;
    EXPECT_FALSE(fs::exists(dir_.file("c.pcx")));
}

// What a module declares it writes is what it writes: every mode is tried
// on every module that writes.
TEST_F(FormatModulesTest, DeclaredModesAreTheModesWritten)
{
    int modules = 0;
    // Each listed module that writes is tried with every mode from bitmap through Lab; each file
    // is named after the module and mode, with the module's first extension.
    for (const ModuleDescription &desc : ListModules({LG_PLUGIN_DIR})) {
        if (!desc.writes()) continue;
        ++modules;
        for (int16_t mode = kModeBitmap; mode <= kModeLabColor; ++mode) {
            Document d = Document::Make(mode, 5, 3);
            const std::string file = dir_.file(desc.name + std::to_string(mode) + "." + desc.extensions.at(0));
            FormatSaveResult s = SaveWithFormatModule(desc.name, {LG_PLUGIN_DIR}, d, file, {});
            const bool declared =
                std::find(desc.writeModes.begin(), desc.writeModes.end(), mode) != desc.writeModes.end();
            // A save must succeed exactly when the mode is among those the module declares.
            EXPECT_EQ(s.ok, declared) << desc.name << " " << ModeName(mode) << ": " << s.error;
        }
    }
    // At least three of the listed modules must write.
    EXPECT_GE(modules, 3);
}

TEST_F(FormatModulesTest, TheNameOfTheFileChoosesTheWriter)
{
    Document d = Grey();
    // The extension chooses the writer, whatever its case.
    FormatSaveResult s = SaveImageFile(d, dir_.file("by-name.PCX"), {LG_PLUGIN_DIR}, "", 2, {});
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.module, "PCX");
    // A .pgm name is written by the host itself, so the report names no module.
    s = SaveImageFile(d, dir_.file("host.pgm"), {LG_PLUGIN_DIR}, "", 2, {});
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.module, "");
    // A named module is used even though the extension points elsewhere.
    s = SaveImageFile(d, dir_.file("named.pgm"), {LG_PLUGIN_DIR}, "Pixar", 2, {});
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.module, "Pixar");
    // An extension nobody writes is refused, the error lists the extensions the modules write, and
    // no file is created.
    s = SaveImageFile(d, dir_.file("what.xyz"), {LG_PLUGIN_DIR}, "", 2, {});
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.error.find("or one a format module writes: .pcx .pxr .pic .gif"), std::string::npos) << s.error;
    EXPECT_FALSE(fs::exists(dir_.file("what.xyz")));
}

}  // namespace
