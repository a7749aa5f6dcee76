// patternfill: the texture reader on fixtures written from the layout (the
// PackBits rows by libtiff), every refusal and hostile file in one table
// through prepare, the host checks and advanceProc failures on the static
// object with a hand-made record, and fills through the host's driver held
// to the tiling they must equal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "GT_Texture.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "testsupport/ByteBuilder.h"
#include "testsupport/ModuleAlerts.h"
#include "testsupport/TempDir.h"

// The module's entry, called directly by StaticModule: selector, the record, the cell where the
// module keeps its state, and the slot it writes its result into.
extern "C" void GT_Entry(int16_t selector, void *record, intptr_t *data, int16_t *result);

using namespace lghost;
using testsupport::AlertLog;
using testsupport::Bytes;
using testsupport::UseScript;

namespace {

// The alert texts are compared whole against AlertLog, so they must match the module's strings
// word for word.
const std::string kHostAlert =
    "Pattern Fill needs a host that delivers tiles at once and addresses planes absolutely.";
const std::string kFormatAlert = "This file is not a texture Pattern Fill can use: it must be an 8-bit greyscale or "
                                 "duotone document of 1 to 30000 pixels a side.";
const std::string kLoadAlert = "The texture could not be read: the file could not be opened, or it ends too soon.";
const std::string kDataAlert = "The texture's run-length data is damaged.";

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // any module opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A native document's fixed header.
Bytes Header(uint32_t channels, uint32_t rows, uint32_t columns, uint32_t depth = 8, uint32_t mode = 1,
             const char *signature = "8BLG", uint32_t version = 1)
{
    // The header takes 26 bytes: a 4-byte signature, a 16-bit version, six zero bytes, 16-bit
    // channels, 32-bit rows and columns, and 16-bit depth and mode.
    return Bytes().str(signature).u16(version).zeros(6).u16(channels).u32(rows).u32(columns).u16(depth).u16(mode);
}

// Header, three empty sections and the compression word.
Bytes Document8BLG(uint32_t channels, uint32_t rows, uint32_t columns, uint32_t compression, uint32_t mode = 1)
{
    // With three zero lengths this comes to 40 bytes. The `good` texture below is cut at 3, 20, 28
    // and 39 bytes to end inside the signature, the header, the first length and the compression
    // word.
    return Header(channels, rows, columns, 8, mode).u32(0).u32(0).u32(0).u16(compression);
}

// A one-channel run-length document: `counts` for its rows, then `data`.
std::vector<uint8_t> RunLength(uint32_t rows, uint32_t columns, std::vector<uint16_t> counts, std::vector<uint8_t> data,
                               uint32_t channels = 1)
{
    // Compression 1 is run-length. Only the counts passed in are written, so with more than one
    // channel the other channels' counts can be left out of the file.
    Bytes b = Document8BLG(channels, rows, columns, 1);
    for (uint16_t c : counts) b.u16(c);
    b.v.insert(b.v.end(), data.begin(), data.end());
    return b.v;
}

std::vector<uint8_t> Raw(uint32_t rows, uint32_t columns, size_t pixels, uint32_t mode = 1)
{
    // `pixels` is the number of zero bytes after the header, so a case can give fewer or more
    // bytes than rows x columns.
    return Document8BLG(1, rows, columns, 0, mode).zeros(pixels).v;
}

// ---- The static object with a hand-made record ----

// What the hand-made host's advanceProc does: delivers an output buffer
// for dstRect (and an input one for srcRect), counts its calls and fails
// with `failWith` on call `failAt`.
struct HandHost {
    // `calls` counts every advance, including the one that fails. `failAt` 0 never matches,
    // because the count is already 1 when it is first compared.
    FilterRecord *record = nullptr;
    int calls = 0, failAt = 0;
    OSErr failWith = noErr;
    std::vector<uint8_t> src, dst;
};
// A global, because advanceProc takes no arguments and reaches the record only through `record`.
HandHost gHost;

OSErr HandAdvance()
{
    FilterRecord *r = gHost.record;
    if (++gHost.calls == gHost.failAt) return gHost.failWith;
    // Each call sizes both buffers for the current dstRect and planes, interleaved: column stride
    // = planes, row stride = width x planes. A 4 x 4 one-plane tile gets 16 bytes; the last 2 x 2
    // tile gets 4.
    const int n = r->dstLastPlane - r->dstFirstPlane + 1;
    const int w = r->dstRect.right - r->dstRect.left, h = r->dstRect.bottom - r->dstRect.top;
    gHost.dst.assign(size_t(w) * size_t(h) * size_t(n), 0);
    // srcRect is not read. The input buffer takes the output's size and strides.
    gHost.src.assign(gHost.dst.size(), 0);
    r->dstPixels = gHost.dst.data();
    r->srcPixels = gHost.src.data();
    r->dstRowStride = r->srcRowStride = w * n;
    r->dstColumnStride = r->srcColumnStride = n;
    return noErr;
}

// The module's entry with its resources in the chain and its state kept
// in `data`, as a host keeps it; the state block is freed at the end.
class StaticModule {
public:
    StaticModule() : resources_(std::string(LG_PLUGIN_DIR) + "/patternfill.rsrc")
    {
        // These three fields are what the host check looks at. Each case in the host test clears
        // or changes one of them.
        record.hostSignature = FourCC("8BIM");
        record.advanceProc = HandAdvance;
        record.supportsAbsolute = 1;
        record.planeCount = 1;
        record.targetRect = Rect{0, 0, 10, 10};
        // Clearing gHost stops counts and failure settings from an earlier object reaching this
        // one.
        gHost = HandHost{};
        gHost.record = &record;
    }
    ~StaticModule()
    {
        // `data_` is whatever state block the module left in the data cell, so it is freed as a
        // host would free it.
        if (data_) DisposePtr(reinterpret_cast<Ptr>(data_));
        ridedu::events::SetEventSource(nullptr);
    }
    int16_t Call(int16_t selector)
    {
        // A value no selector returns, so a call that leaves the result unwritten shows up as a
        // mismatch.
        int16_t result = 12345;
        GT_Entry(selector, &record, &data_, &result);
        return result;
    }
    // Public, so tests can change fields between construction and the first call.
    FilterRecord record{};

private:
    testsupport::ModuleResources resources_;
    intptr_t data_ = 0;
};

TEST(PatternfillHostTest, AHostWithoutWhatTheFillNeedsIsToldSo)
{
    const struct {
        const char *what;
        void (*change)(FilterRecord &);
    } cases[] = {
        {"no advanceProc", [](FilterRecord &r) { r.advanceProc = nullptr; }},
        {"supportsAbsolute clear", [](FilterRecord &r) { r.supportsAbsolute = 0; }},
        {"another host's signature", [](FilterRecord &r) { r.hostSignature = FourCC("ABCD"); }},
    };
    for (const auto &c : cases) {
        // A fresh object for each case, so no state block carries over between cases.
        StaticModule m;
        c.change(m.record);
        AlertLog log;
        UseScript("ok");  // the alert; a file dialog would stop the script
        EXPECT_EQ(m.Call(filterSelectorPrepare), resultCancelled) << c.what;
        EXPECT_EQ(AlertLog::Log(), std::vector<std::string>{kHostAlert}) << c.what;
        // Finish after a cancelled prepare must still return 0 and free what prepare made; the
        // MemError check follows from that.
        EXPECT_EQ(m.Call(filterSelectorFinish), 0) << c.what;
        EXPECT_EQ(MemError(), noErr) << c.what;
    }
}

TEST(PatternfillHostTest, SelectorsWithoutWork)
{
    StaticModule m;
    EXPECT_EQ(m.Call(filterSelectorParameters), 0);
    EXPECT_EQ(m.Call(filterSelectorContinue), 0);
    // Selector numbers past the known ones, and negative ones, fall to resultBadSelector.
    EXPECT_EQ(m.Call(6), resultBadSelector);
    EXPECT_EQ(m.Call(-1), resultBadSelector);
}

// A first run whose prepare ends early leaves no texture: finish frees
// nothing (the state block starts cleared, even when the allocator hands
// out dirty memory).
TEST(PatternfillHostTest, AFirstRunEndedInPrepareFinishesCleanly)
{
    // Dirty the blocks the state block may come from.
    for (int i = 0; i < 8; ++i) {
        // Blocks filled with 0xA5 and freed, so the state block's allocation may reuse memory that
        // is not zero.
        Ptr p = NewPtr(16);
        std::memset(p, 0xA5, 16);
        DisposePtr(p);
    }
    const struct {
        const char *what;
        const char *script;
        bool hostLacks;
    } cases[] = {
        {"file dialog cancelled", "cancel", false},
        {"host check failed", "ok", true},
    };
    for (const auto &c : cases) {
        StaticModule m;
        // Clearing advanceProc alone is enough to fail the host check.
        if (c.hostLacks) m.record.advanceProc = nullptr;
        UseScript(c.script);
        EXPECT_EQ(m.Call(filterSelectorPrepare), resultCancelled) << c.what;
        EXPECT_EQ(m.Call(filterSelectorFinish), 0) << c.what;
        EXPECT_EQ(MemError(), noErr) << c.what;
    }
}

TEST(PatternfillHostTest, AFailingAdvanceProcEndsStartWithItsCode)
{
    testsupport::TempDir dir("patternfill-advance");
    WriteFile(dir.file("t.8blg"), Raw(4, 4, 16));
    // 10 / 4 leaves tiles starting at 0, 4 and 8 on each axis: three by three. The last tile is
    // cut to 2 x 2.
    StaticModule m;  // 10 x 10 target, 4 x 4 texture: nine tiles
    // The third advance returns ioErr. Start hands that code back and makes no further advance, so
    // the count stays at 3.
    gHost.failAt = 3;
    gHost.failWith = ioErr;
    UseScript("file " + dir.file("t.8blg"));
    ASSERT_EQ(m.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(m.Call(filterSelectorStart), ioErr);
    EXPECT_EQ(gHost.calls, 3);
    EXPECT_EQ(m.Call(filterSelectorFinish), 0);

    // Without failures, the walk: nine tiles, the last one 2 x 2, and
    // empty rectangles after it.
    gHost.calls = 0;
    gHost.failAt = 0;
    UseScript("file " + dir.file("t.8blg"));
    ASSERT_EQ(m.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(m.Call(filterSelectorStart), 0);
    EXPECT_EQ(gHost.calls, 9);
    // The buffers hold the last tile's size: 2 x 2 x 1 plane.
    EXPECT_EQ(gHost.dst.size(), 4u);
    const Rect empty{0, 0, 0, 0};
    // After the last tile, both rects are set empty to end the host's walk.
    EXPECT_EQ(std::memcmp(&m.record.srcRect, &empty, sizeof empty), 0);
    EXPECT_EQ(std::memcmp(&m.record.dstRect, &empty, sizeof empty), 0);
    EXPECT_EQ(m.Call(filterSelectorFinish), 0);
}

// Every refusal through prepare: the file answered in the dialog, the
// alert answered with OK. Each gives its alert and 1, leaves no file open
// and nothing allocated.
TEST(PatternfillReadTest, RefusalsAndHostileFilesGiveTheirAlert)
{
    testsupport::TempDir dir("patternfill-refusals");
    // A 2 x 2 raw texture: the 40-byte header and 4 pixel bytes.
    const std::vector<uint8_t> good = Raw(2, 2, 4);
    auto cut = [](const std::vector<uint8_t> &v, size_t n) { return std::vector<uint8_t>(v.begin(), v.begin() + n); };
    // 30,000 rows of 65,535 channels: the other channels' counts take
    // 2 x 30000 x 65534 bytes, past 2^31, and lie past the end of the file.
    Bytes manyChannels = Document8BLG(65535, 30000, 1, 1);
    // Only the first channel's 30,000 counts are written, all zero, and nothing follows them.
    manyChannels.zeros(2 * 30000);
    // A row stored in 65,535 bytes: two literal bytes, then padding.
    std::vector<uint8_t> longRow(65535, 0);
    // Header 1 asks for two literals. 65,535 is the largest count 16 bits hold, and the reader
    // must stop at the width and accept the rest.
    longRow[0] = 1;
    // Run-length rows use PackBits headers. A header n from 0 to 127 copies n + 1 literals; a
    // negative n repeats the next byte 1 - n times. So {2, 1, 2, 3} gives three pixels for a
    // 2-wide row, {uint8_t(-2), 1} gives three copies, and {0, 1} fills one of four columns; each
    // is a data alert. A file that ends before the counts or bytes it declares is a load alert
    // instead.
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const std::string *alert;  // none: read
    } cases[] = {
        {"a good raw texture", good, nullptr},
        {"a duotone texture", Raw(2, 2, 4, 8), nullptr},
        {"a row stored in 65,535 bytes", RunLength(1, 2, {65535}, longRow), nullptr},
        {"an RGB document", Raw(2, 2, 12, 3), &kFormatAlert},
        {"a 16-bit document", Header(1, 2, 2, 16).u32(0).u32(0).u32(0).u16(0).zeros(8).v, &kFormatAlert},
        {"a wrong signature", Header(1, 2, 2, 8, 1, "8BPS").u32(0).u32(0).u32(0).u16(0).zeros(4).v, &kFormatAlert},
        {"version 2", Header(1, 2, 2, 8, 1, "8BLG", 2).u32(0).u32(0).u32(0).u16(0).zeros(4).v, &kFormatAlert},
        {"0 rows", Raw(0, 2, 0), &kFormatAlert},
        {"65,536 rows (0 in 16 bits)", Raw(65536, 1, 65536), &kFormatAlert},
        {"30,001 columns", Raw(1, 30001, 30001), &kFormatAlert},
        {"0 channels", Document8BLG(0, 2, 2, 0).zeros(4).v, &kFormatAlert},
        {"an empty file", {}, &kLoadAlert},
        {"the signature cut short", cut(good, 3), &kLoadAlert},
        {"the header cut short", cut(good, 20), &kLoadAlert},
        {"a section's length cut short", cut(good, 28), &kLoadAlert},
        {"a section longer than the file", Header(1, 2, 2).u32(100).zeros(10).v, &kLoadAlert},
        {"the compression word cut short", cut(good, 39), &kLoadAlert},
        {"raw pixels cut short", cut(good, good.size() - 1), &kLoadAlert},
        {"run-length counts cut short", RunLength(2, 2, {2}, {}), &kLoadAlert},
        {"other channels' counts past the end", RunLength(2, 2, {2, 2}, {}, 3), &kLoadAlert},
        {"65,535 channels' counts past 2^31", manyChannels.v, &kLoadAlert},
        {"run-length rows cut short", RunLength(2, 2, {3, 3}, {1, 7, 8, 1, 7}), &kLoadAlert},
        {"a -128 header", RunLength(1, 2, {3}, {0x80, 1, 2}), &kDataAlert},
        {"a literal past its row's count", RunLength(2, 2, {2, 3}, {1, 9, 1, 5, 6}), &kDataAlert},
        {"a literal past the width", RunLength(1, 2, {4}, {2, 1, 2, 3}), &kDataAlert},
        {"a run past the width", RunLength(1, 2, {2}, {uint8_t(-2), 1}), &kDataAlert},
        {"a row that ends early", RunLength(1, 4, {2}, {0, 1}), &kDataAlert},
        {"a row of no bytes", RunLength(1, 4, {0}, {}), &kDataAlert},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file("case.8blg");
        WriteFile(path, c.bytes);
        StaticModule m;
        AlertLog log;
        // The script answers the file dialog with the path and any alert with OK.
        UseScript("file " + path + "; ok");
        const int16_t result = m.Call(filterSelectorPrepare);
        // Checked straight after prepare, so the reader must close the file on success and on
        // every refusal.
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0) << c.what;
        if (c.alert) {
            EXPECT_EQ(result, resultCancelled) << c.what;
            EXPECT_EQ(AlertLog::Log(), std::vector<std::string>{*c.alert}) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_TRUE(AlertLog::Log().empty()) << c.what;
        }
        EXPECT_EQ(m.Call(filterSelectorFinish), 0) << c.what;
        EXPECT_EQ(MemError(), noErr) << c.what;
    }
}

// ---- The reader on fixtures written from the layout ----

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A grey picture with runs and literals, written as a PGM.
Grey WritePgm(const std::string &path, int width, int height)
{
    Grey g{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) g.pixels.push_back(uint8_t(x < width / 3 ? y * 40 : (x * 7 + y * 13) ^ (x >> 2)));
    std::ofstream f(path, std::ios::binary);
    // A binary greyscale PGM with a maximum value of 255, followed by the pixels row by row.
    f << "P5\n" << width << " " << height << "\n255\n";
    f.write(reinterpret_cast<const char *>(g.pixels.data()), std::streamsize(g.pixels.size()));
    return g;
}

void MakeTexture(const std::string &kind, const std::string &pgm, const std::string &out, int channels, int mode)
{
    const std::string command = std::string("/usr/bin/python3 ") + PATTERNFILL_FIXTURES + "/make_texture.py " + kind +
                                " " + pgm + " " + out + " " + std::to_string(channels) + " " + std::to_string(mode);
    // An ASSERT here only returns from MakeTexture. The calling test carries on and fails on the
    // file it then reads.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(PatternfillReadTest, FixturesFromTheLayoutReadAsTheirFirstChannel)
{
    testsupport::TempDir dir("patternfill-fixtures");
    const Grey grey = WritePgm(dir.file("t.pgm"), 300, 17);
    const struct {
        const char *kind;
        int channels, mode;
    } cases[] = {{"raw", 1, 1}, {"raw", 3, 8}, {"packbits", 1, 1}, {"packbits", 4, 8}};
    for (const auto &c : cases) {
        const std::string path = dir.file("t.8blg");
        MakeTexture(c.kind, dir.file("t.pgm"), path, c.channels, c.mode);
        FSSpec fileSpec{};
        ASSERT_EQ(ridedu::files::SpecFromPath(path, fileSpec), noErr);
        GT_tile tile{};
        {
            GT_istream in(fileSpec);
            ASSERT_TRUE(in.IsOpen());
            ASSERT_EQ(GT_ReadTile(in, kGTDocumentType, tile), 0) << c.kind << " " << c.channels;
        }
        EXPECT_EQ(tile.width, 300);
        EXPECT_EQ(tile.height, 17);
        // rowBytes equals the width, so the pixels can be compared with the PGM as one block.
        EXPECT_EQ(tile.rowBytes, 300);
        EXPECT_EQ(std::vector<uint8_t>(tile.pixels, tile.pixels + grey.pixels.size()), grey.pixels)
            << c.kind << " " << c.channels;
        tile.Free();
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }
}

// Each allocation of a read failing in turn: resultNoMemory (no alert),
// nothing left allocated, the file closed.
TEST(PatternfillReadTest, NoMemoryAtAnyAllocation)
{
    testsupport::TempDir dir("patternfill-memory");
    WriteFile(dir.file("raw.8blg"), Raw(3, 5, 15));
    // The second row is 0xFF (that is, -1), which repeats 9 twice, then header 0 with a single
    // literal 0. The row reads 9, 9, 0 in exactly its 4 counted bytes.
    WriteFile(dir.file("rle.8blg"), RunLength(2, 3, {4, 4}, {2, 1, 2, 3, 0x80 + 0x7F, 9, 0, 0}));
    const struct {
        const char *file;
        int allocations;  // the texture; the counts, the row buffer and the texture
    } cases[] = {{"raw.8blg", 1}, {"rle.8blg", 3}};
    for (const auto &c : cases) {
        FSSpec fileSpec{};
        ASSERT_EQ(ridedu::files::SpecFromPath(dir.file(c.file), fileSpec), noErr);
        const int64_t blocks = ridedu::memory::LiveBlocks();
        // Running one pass past the read's allocations lets every allocation succeed, which shows
        // the read still completes under the same setup.
        for (int n = 1; n <= c.allocations + 1; ++n) {
            GT_tile tile{};
            ridedu::memory::FailAllocationAfter(n);
            int16_t result = 0;
            {
                GT_istream in(fileSpec);
                result = GT_ReadTile(in, kGTDocumentType, tile);
            }
            // Failure injection is switched off before the checks, so only the read itself meets
            // it.
            ridedu::memory::FailAllocationAfter(0);
            EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
            if (n <= c.allocations) {
                EXPECT_EQ(result, resultNoMemory) << c.file << " allocation " << n;
                // A failed read leaves no pixels, so the caller has nothing to free.
                EXPECT_EQ(tile.pixels, nullptr) << c.file;
            } else {
                EXPECT_EQ(result, 0) << c.file;
                tile.Free();
            }
            // Every pass, failed or not, must leave the block count where it started.
            EXPECT_EQ(ridedu::memory::LiveBlocks(), blocks) << c.file << " allocation " << n;
        }
    }
}

TEST(PatternfillReadTest, TheStreamReadsExactCounts)
{
    testsupport::TempDir dir("patternfill-stream");
    // Fourteen bytes: 0xFE, 0xFFFE, 0xFFFFFFFD, then 7, 0x1234, 0x89ABCDEF, written in the order
    // Bytes uses. Read as signed, the first three give -2, -2 and -3.
    WriteFile(dir.file("s"), Bytes().u8(0xFE).u16(0xFFFE).u32(0xFFFFFFFD).u8(7).u16(0x1234).u32(0x89ABCDEF).v);
    FSSpec fileSpec{};
    ASSERT_EQ(ridedu::files::SpecFromPath(dir.file("s"), fileSpec), noErr);
    GT_istream in(fileSpec);
    ASSERT_TRUE(in.IsOpen());
    int8_t s8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_TRUE(in.ReadSint8(s8) && in.ReadSint16(s16) && in.ReadSint32(s32));
    EXPECT_EQ(s8, -2);
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(s32, -3);
    EXPECT_TRUE(in.ReadUint8(u8) && in.ReadUint16(u16) && in.ReadUint32(u32));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x89ABCDEFu);
    uint8_t b[2];
    // All fourteen bytes are used up. A short read returns 0, not the count it managed.
    EXPECT_EQ(in.ReadBytes(b, 1), 0);  // at the end: not the count asked for
    in.Close();
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(in.ReadBytes(b, 1), 0);

    // A zeroed FSSpec names no file, so the stream never opens.
    GT_istream missing(FSSpec{});
    EXPECT_FALSE(missing.IsOpen());
}

// ---- Fills through the host's driver ----

class PatternfillFillTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        ridedu::memory::SetMovingMode(false);
        ridedu::events::SetEventSource(nullptr);
    }
    // With no rect, the driver fills the whole image, as the expectation at the end of each case
    // assumes.
    FilterRunReport Run(Document &doc, const std::string &texture, std::optional<VRect> rect = std::nullopt)
    {
        UseScript("file " + texture);
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        // The module is looked up by name in the plugin directory and loaded fresh for each run.
        // The script answers its file dialog with the texture.
        EXPECT_TRUE(FindModuleEntry("patternfill", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        FilterRunOptions options;
        options.rect = rect;
        return RunFilter(*module, entry.symbol, doc, options);
    }
};

Document Pattern(int16_t mode, int width, int height)
{
    Document d = Document::Make(mode, width, height);
    for (size_t p = 0; p < d.planes.size(); ++p)
        for (size_t i = 0; i < d.planeBytes(); ++i) d.planes[p][i] = uint8_t(i * 5 + p * 60 + 1);
    return d;
}

// Inside the target every plane holds the texture repeated from the
// target's top-left corner; outside it nothing changed.
void ExpectTiled(const Document &before, const Document &after, const VRect &t, const Grey &tex)
{
    for (size_t p = 0; p < before.planes.size(); ++p)
        for (int32_t y = 0; y < before.height; ++y)
            for (int32_t x = 0; x < before.width; ++x) {
                const size_t i = size_t(y) * size_t(before.width) + size_t(x);
                const bool inside = y >= t.top && y < t.bottom && x >= t.left && x < t.right;
                // The texture repeats from the target's top-left corner. For example, with a
                // target at left 9 and a texture 64 wide, x = 80 takes texture column (80 - 9) %
                // 64 = 7.
                const uint8_t want =
                    inside ? tex.pixels[size_t((y - t.top) % tex.height) * size_t(tex.width) + size_t((x - t.left) % tex.width)]
                           : before.planes[p][i];
                // ASSERT ends this helper at the first mismatch instead of flooding the log.
                ASSERT_EQ(after.planes[p][i], want) << "plane " << p << " at " << y << "," << x;
            }
}

TEST_F(PatternfillFillTest, EveryPlaneOfTheTargetGetsTheTexture)
{
    testsupport::TempDir dir("patternfill-fill");
    const Grey tex = WritePgm(dir.file("t.pgm"), 64, 64);
    // Three channels in greyscale mode. Only the first is used, and it equals the PGM.
    MakeTexture("packbits", dir.file("t.pgm"), dir.file("t.8blg"), 3, 1);
    const struct {
        int16_t mode;
        int width, height;
        std::optional<VRect> rect;
        bool packed;  // samples side by side, as plughost reads a netpbm file
    } cases[] = {
        {kModeGrayScale, 100, 100, std::nullopt, false},        // the 36 x 36 corner comes last
        {kModeRGBColor, 100, 100, std::nullopt, false},
        {kModeCMYKColor, 90, 70, VRect{5, 9, 70, 81}, false},  // away from the image's corner
        {kModeRGBColor, 200, 150, VRect{130, 7, 131, 199}, false},
        {kModeRGBColor, 131, 67, std::nullopt, true},
        {kModeGrayScale, 1, 150, std::nullopt, true},
    };
    for (const auto &c : cases) {
        Document doc = Pattern(c.mode, c.width, c.height);
        const Document before = doc;
        if (c.packed) {
            // Sample i of plane p moves to i x n + p. The planes are then emptied so the driver
            // can only use the packed samples.
            const size_t n = doc.planes.size();
            Plane samples(doc.planeBytes() * n);
            for (size_t i = 0; i < doc.planeBytes(); ++i)
                for (size_t p = 0; p < n; ++p) samples[i * n + p] = doc.planes[p][i];
            doc.packed = std::move(samples);
            for (Plane &plane : doc.planes) plane = Plane();
        }
        FilterRunReport rep = Run(doc, dir.file("t.8blg"), c.rect);
        ASSERT_TRUE(rep.ok()) << rep.message();
        // All the filling happens in start, so continue is never called.
        EXPECT_EQ(rep.continueCalls, 0);
        EXPECT_EQ(doc.isPacked(), c.packed);
        // A packed document stays packed after the run. Unpacking lets the check compare plane by
        // plane.
        doc.unpack();
        ExpectTiled(before, doc, c.rect ? *c.rect : VRect{0, 0, c.height, c.width}, tex);
    }
}

// Tiles whose right edges pass 32767: a target from column 20,000 to
// 29,000 and a texture 8,000 wide.
TEST_F(PatternfillFillTest, TilesPastColumn32767KeepTheirPlace)
{
    testsupport::TempDir dir("patternfill-wide");
    const Grey tex = WritePgm(dir.file("t.pgm"), 8000, 2);
    MakeTexture("raw", dir.file("t.pgm"), dir.file("t.8blg"), 1, 1);
    Document doc = Pattern(kModeGrayScale, 29000, 3);
    const Document before = doc;
    // The rect is {top, left, bottom, right}. Its 9,000 columns over an 8,000-wide, 2-high texture
    // make one row of two tiles: 20,000 to 28,000, then 28,000 to 29,000, whose uncut right edge
    // would be 36,000. The document's third row lies outside the target.
    const VRect target{0, 20000, 2, 29000};
    FilterRunReport rep = Run(doc, dir.file("t.8blg"), target);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // One advance per tile. Had the 16-bit edge wrapped, the tile count or the placement would
    // differ.
    EXPECT_EQ(rep.advanceCalls, 2);
    ExpectTiled(before, doc, target, tex);
}

}  // namespace
