// The HAM coder (samples, palette, inverse table, rows), the file header
// and default name, and whole exports through the host's export driver:
// scripted put dialogs, the size question, stops and failures that must
// leave the old file and the document's changed flag alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "../../../../host/testsupport/TempDir.h"
#include "BitPlanes.h"
#include "HamExport.h"
#include "HamReference.h"
#include "harness/ExportDriver.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/Resources.h"

// The plug-in's entry, declared with C linkage so tests can call it directly or hand it to the
// export driver.
extern "C" void HamExportEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

using ham::Colour;

Colour Grey(int v) { return Colour{int16_t(v), int16_t(v), int16_t(v)}; }

TEST(HamCoder, SixteenGreyLevelsBecomeThePalette)
{
    ham::Sampler s;
    std::vector<Colour> row;
    // Sixteen bands, each 20 pixels wide, at levels 0, 17, ..., 255; after quantising to the top
    // four bits these become 0, 16, ..., 240.
    for (int x = 0; x < 320; ++x) row.push_back(Grey(((x / 20) % 16) * 17));
    for (int y = 0; y < 10; ++y) s.AddRow(row.data(), int32_t(row.size()));
    Colour palette[ham::kPaletteSize];
    s.ChoosePalette(palette);
    // The expected order: black and 240 come first as the sampler's seeds, then 16 to 224 in the
    // order they first appear. That makes 16 samples in all, so they are copied as they are.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], Grey(i == 1 ? 240 : i == 0 ? 0 : 16 * (i - 1))) << i;
}

TEST(HamCoder, PopularityCountsPast65535)
{
    // Black sampled 45,536 times more (65,536 with its head start) among 20
    // other colours, each common: a 16-bit count would wrap to 0.
    ham::Sampler s;
    for (int i = 0; i < 45536; ++i) s.Add(Grey(0), true);
    for (int c = 0; c < 20; ++c) {
        const Colour col{int16_t((c % 4) * 64 + 32), int16_t((c / 4) * 48 + 16), int16_t(c % 2 ? 224 : 96)};
        for (int i = 0; i < 2000 + c; ++i) s.Add(col, true);
    }
    // More than 16 samples, so the palette is chosen by popularity rather than copied.
    ASSERT_GT(s.Count(), 16);
    EXPECT_EQ(s.Popularity()[0], 65536u);
    Colour palette[ham::kPaletteSize];
    s.ChoosePalette(palette);
    // Black has the highest count, so the descending sort puts it first.
    EXPECT_EQ(palette[0], Grey(0));
}

TEST(HamCoder, RowsStartWithAnIndexAndDecodeCloseToTheSource)
{
    // A fixed seed, so every run codes the same rows.
    std::mt19937 random(12);
    Colour palette[ham::kPaletteSize];
    ham::GreyRamp(palette);
    // One exact, non-grey entry, to check index coding at the end.
    palette[3] = Colour{240, 0, 0};
    ham::RowCoder coder(50, palette);
    std::vector<uint8_t> planes(size_t(coder.RowBytes())), codes(50);
    for (int y = 0; y < 20; ++y) {
        std::vector<Colour> row(50);
        for (int x = 0; x < 50; ++x) row[size_t(x)] = Colour{int16_t((x * 5 + y) % 256), int16_t(x * 3), int16_t(random() % 32)};
        coder.CodeRow(row.data(), planes.data(), codes.data());
        // At the first pixel the model forces the change estimate to 2048, which no palette error
        // (at most 765) can reach, so the first code is always an index.
        EXPECT_LT(codes[0], 16) << "row " << y;
        // The planes carry the codes.
        for (int x = 0; x < 50; ++x) {
            int v = 0;
            // Bit k of a pixel's code sits in plane k, in byte x / 8, most significant bit first.
            for (int k = 0; k < 6; ++k) v |= ((planes[size_t(k * coder.PlaneRowBytes() + x / 8)] >> (7 - x % 8)) & 1) << k;
            ASSERT_EQ(v, codes[size_t(x)]);
        }
    }
    // An exact palette colour is coded as its index.
    std::vector<Colour> red(50, Colour{240, 0, 0});
    coder.CodeRow(red.data(), planes.data(), codes.data());
    // The red's distance to entry 3 is zero, so the first pixel takes index 3.
    EXPECT_EQ(codes[0], 3);
}

// Pictures that take every path of both passes: smooth fields adding
// samples row after row (a new sample stops a group of rows part way),
// noise that fills the sample table, flat blocks, widths on both sides of
// the narrow-row cut (128) and not multiples of 8 or 16, heights not
// multiples of the eight rows coded at once.
std::vector<Colour> Picture(int kind, int w, int h)
{
    // The seed depends on kind and size, so each case gets its own picture and the same one on
    // every run.
    std::mt19937 random(uint32_t(kind * 1000 + w + h));
    std::vector<Colour> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Colour &c = p[size_t(y) * size_t(w) + size_t(x)];
            const int n = int(random() % 24);
            switch (kind) {
            case 0:  // smooth field with noise
                c = Colour{int16_t(std::min(255, x * 255 / w + n / 2)), int16_t(std::min(255, y * 255 / h + n / 3)),
                           int16_t(std::min(255, (x + y) * 127 / (w + h) + n))};
                break;
            case 1:  // noise
                c = Colour{int16_t(random() % 256), int16_t(random() % 256), int16_t(random() % 256)};
                break;
            default:  // flat blocks of a few colours, some edges and extremes
                // Blocks 13 pixels wide and 7 rows tall; their colour steps along the diagonal
                // through five values. For example, b = 4 gives (252, 55, 0).
                const int b = (x / 13 + y / 7) % 5;
                c = Colour{int16_t(b * 63), int16_t(255 - b * 50), int16_t(b % 2 ? 255 : 0)};
                break;
            }
        }
    return p;
}

TEST(HamCoder, RowsTakenTogetherMatchTheOnePixelModel)
{
    struct Case {
        // `band` is how many rows AddRows and CodeRows get in one call. The values 1, 3 and 5 test
        // band edges that fall inside the coder's eight-row groups.
        int kind, width, height, band;
    } cases[] = {
        {0, 320, 200, 16}, {0, 2000, 21, 16}, {0, 517, 45, 3}, {1, 517, 45, 16}, {1, 200, 90, 16},
        {2, 256, 37, 16},  {0, 130, 19, 1},   {0, 127, 20, 16}, {1, 9, 30, 16},  {0, 1, 12, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + std::to_string(k.width) + " x " +
                     std::to_string(k.height) + " in bands of " + std::to_string(k.band));
        const std::vector<Colour> p = Picture(k.kind, k.width, k.height);
        ham::Sampler fast;
        hamref::Sampler model;
        // The fast sampler takes bands, while the model takes one row at a time. Their sample
        // lists, counts and palettes must still match exactly.
        for (int y = 0; y < k.height; y += k.band)
            fast.AddRows(&p[size_t(y) * size_t(k.width)], std::min(k.band, k.height - y), k.width);
        for (int y = 0; y < k.height; ++y) model.AddRow(&p[size_t(y) * size_t(k.width)], k.width);
        ASSERT_EQ(fast.Count(), int(model.samples.size()));
        EXPECT_TRUE(fast.Samples() == model.samples);
        EXPECT_TRUE(fast.Popularity() == model.popularity);
        Colour palette[ham::kPaletteSize], modelPalette[ham::kPaletteSize];
        fast.ChoosePalette(palette);
        model.ChoosePalette(modelPalette);
        EXPECT_TRUE(std::equal(palette, palette + ham::kPaletteSize, modelPalette));

        // Both coders keep error rows between calls, so band boundaries must not change any code.
        ham::RowCoder coder(k.width, palette);
        hamref::RowCoder modelCoder(k.width, palette);
        std::vector<uint8_t> planes(size_t(coder.RowBytes()) * size_t(k.band)), expected(planes.size());
        for (int y = 0; y < k.height; y += k.band) {
            const int rows = std::min(k.band, k.height - y);
            coder.CodeRows(&p[size_t(y) * size_t(k.width)], rows, planes.data());
            for (int i = 0; i < rows; ++i) {
                const std::vector<uint8_t> codes = modelCoder.CodeRow(&p[size_t(y + i) * size_t(k.width)]);
                // The model's per-pixel codes are spread into bit planes with the same plane
                // stride, so the comparison is byte for byte.
                iff::SplitPlanes(codes.data(), k.width, 6, coder.PlaneRowBytes(),
                                 expected.data() + size_t(i) * size_t(coder.RowBytes()));
            }
            // Only the rows coded in this call are compared; the last band can be shorter than the
            // buffer.
            ASSERT_TRUE(std::equal(planes.begin(), planes.begin() + rows * coder.RowBytes(), expected.begin()))
                << "rows from " << y;
        }
    }
}

TEST(HamFile, HeaderAndDefaultName)
{
    Colour palette[ham::kPaletteSize];
    ham::GreyRamp(palette);
    uint8_t h[ham::kHeaderBytes];
    for (bool interlace : {false, true}) {
        ham::MakeHeader(h, 320, 400, 240, interlace, palette);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(h), 4), "FORM");
        // 400 rows of 240 bytes, plus 160 for the headers after FORM's own eight bytes.
        EXPECT_EQ(uint32_t(h[4] << 24 | h[5] << 16 | h[6] << 8 | h[7]), 400u * 240 + 160);
        EXPECT_EQ(h[34], interlace ? 20 : 10);  // xAspect
        EXPECT_EQ(h[35], 11);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(h + 92), 4), "CAMG");
        // Bytes 102 and 103 are the two low bytes of the CAMG value; only the second differs with
        // interlace.
        EXPECT_EQ(h[102], interlace ? 0x08 : 0x08);
        EXPECT_EQ(h[103], interlace ? 0x04 : 0x00);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(h + 160), 4), "BODY");
    }
    Str255 name, suffix = {4, '.', 'h', 'a', 'm'}, out;
    name[0] = 255;
    std::fill(name + 1, name + 256, 'a');
    ham::DefaultName(name, suffix, out);
    // 251 of the name's characters plus the 4 of the suffix.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 252), 4), ".ham");
    Str255 shortName = {3, 'c', 'a', 't'};
    ham::DefaultName(shortName, suffix, out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 1), out[0]), "cat.ham");
}

// Reads the whole file; a missing file gives an empty vector.
std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HamExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A single data folder shared by all tests, created on first use.
        static testsupport::TempDir data("ham-data");
        setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
        std::string error;
        // Opens the plug-in's resource file, and the scope makes its resources the ones the
        // plug-in finds while a test runs.
        moduleFile_ = ridedu::rsrc::OpenForkFile(HAM_RSRC, &error);
        ASSERT_GT(moduleFile_, 0) << error;
        scope_ = std::make_unique<ridedu::rsrc::ModuleResourceScope>(moduleFile_);
    }
    void TearDown() override
    {
        scope_.reset();
        ridedu::events::SetEventSource(nullptr);
        // Every file the plug-in opened must be closed by the end, whatever the outcome.
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }
    void Script(const std::string &text)
    {
        std::vector<ridedu::script::Step> steps;
        std::string error;
        ASSERT_TRUE(ridedu::script::ParseScript(text, "", steps, error)) << error;
        // The scripted steps answer the dialogs and alerts in the order the plug-in shows them.
        ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "", 50));
    }
    lghost::ExportRunReport Export(int w, int h, const std::string &script, lghost::ExportRunOptions options = {})
    {
        lghost::Document doc;
        doc.mode = kModeRGBColor;
        doc.width = w;
        doc.height = h;
        for (int c = 0; c < 3; ++c) {
            // An RGB picture whose channel c at (x, y) is x * (c + 1) + 3y, wrapped to a byte.
            doc.planes.emplace_back(size_t(w * h));
            for (int i = 0; i < w * h; ++i) doc.planes.back()[size_t(i)] = uint8_t((i % w) * (c + 1) + (i / w) * 3);
        }
        Script(script);
        lghost::PluginEntryRef entry;
        entry.name = "hamexport";
        entry.symbol = "main_entry";
        entry.proc = HamExportEntry;
        // All exports in one test share `cell_`, so the kept interlace setting carries from one to
        // the next.
        entry.dataCell = &cell_;
        options.documentName = "picture";
        return lghost::RunExport(entry, doc, options);
    }
    std::string Out() const { return dir_.file("out.ham"); }
    // Writes marker text, so tests can show that failed exports leave the old file as it was.
    void OldFile() { std::ofstream(Out()) << "old contents"; }

    testsupport::TempDir dir_;
    intptr_t cell_ = 0;
    int16_t moduleFile_ = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope_;
};

TEST_F(HamExportRun, WritesTheFileAndClearsTheChangedFlag)
{
    OldFile();
    auto report = Export(320, 200, "file " + Out() + "; ok");
    ASSERT_EQ(report.result, 0) << report.message();
    EXPECT_FALSE(report.documentChanged);
    const std::vector<uint8_t> bytes = FileBytes(Out());
    // A width of 320 gives 20 sixteen-pixel words, or 40 bytes, for each plane row. With 6 planes
    // and 200 rows that is 48,000 bytes after the 168-byte header.
    ASSERT_EQ(bytes.size(), size_t(ham::kHeaderBytes + 200 * 6 * 40));
    // Byte 34 is the BMHD x aspect and byte 103 the low byte of CAMG.
    EXPECT_EQ(bytes[34], 10);   // not interlaced: wider than tall
    EXPECT_EQ(bytes[103], 0x00);
}

TEST_F(HamExportRun, ClickingItemNineTogglesInterlace)
{
    // The interlace box starts unchecked because the picture is wider than tall, so one click
    // turns it on.
    auto report = Export(320, 200, "click 9; file " + Out());
    ASSERT_EQ(report.result, 0) << report.message();
    const std::vector<uint8_t> bytes = FileBytes(Out());
    ASSERT_GT(bytes.size(), 104u);
    EXPECT_EQ(bytes[34], 20);
    EXPECT_EQ(bytes[103], 0x04);
}

TEST_F(HamExportRun, OtherSizesAskFirst)
{
    // 321 x 200 is not a screen size, so the size alert appears; item 2 is its stop button, and
    // the export ends before any file dialog.
    auto stopped = Export(321, 200, "click 2");
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.documentChanged);
    EXPECT_FALSE(std::ifstream(Out()).good());
    auto report = Export(321, 200, "ok; file " + Out());
    ASSERT_EQ(report.result, 0) << report.message();
    // A width of 321 rounds up to 336, which is 21 words or 42 bytes for each plane row.
    EXPECT_EQ(FileBytes(Out()).size(), size_t(ham::kHeaderBytes + 200 * 6 * 42));
}

TEST_F(HamExportRun, StopsFailuresAndCancelsLeaveTheOldFileAndTheFlag)
{
    OldFile();
    auto cancelled = Export(320, 200, "cancel");
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.documentChanged);

    // Stopped in the second pass, with part of the file written.
    lghost::ExportRunOptions options;
    int32_t done = 0;
    options.progress = [&done](int32_t d, int32_t) { done = d; };
    // The first pass reports at most 192. The second reports 200 plus its row, so the report of
    // 312 at row 112 lets the next continue call stop, after part of the body has been written to
    // the temporary file.
    options.abortRequested = [&done] { return done > 300; };
    auto stopped = Export(320, 200, "file " + Out() + "; ok", options);
    EXPECT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.documentChanged);

    // A locked target: the export fails at the last step, replacing it.
    std::filesystem::permissions(Out(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    auto failed = Export(320, 200, "file " + Out() + "; ok");
    EXPECT_EQ(failed.result, fLckdErr);
    EXPECT_TRUE(failed.documentChanged);
    // Write permission is restored so the file can be read below and the folder removed.
    std::filesystem::permissions(Out(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

    auto noMode = [&] {
        lghost::Document doc;
        // Bitmap mode is rejected by DoStart before any dialog appears.
        doc.mode = kModeBitmap;
        doc.width = 320;
        doc.height = 200;
        doc.planes.emplace_back(size_t(320 * 200), 255);
        lghost::PluginEntryRef entry;
        entry.name = "hamexport";
        entry.symbol = "main_entry";
        entry.proc = HamExportEntry;
        entry.dataCell = &cell_;
        return lghost::RunExport(entry, doc, {});
    }();
    EXPECT_EQ(noMode.result, resultBadExportMode);

    const std::vector<uint8_t> old = FileBytes(Out());
    EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");
    // No temporary file is left beside it.
    int files = 0;
    // Only out.ham remains, so every failed export removed its temporary file.
    for (const auto &e : std::filesystem::directory_iterator(dir_.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(HamExportRun, UnknownSelectorsAnswerBadSelector)
{
    ExportRecord record{};
    int16_t result = 0;
    // Selector 7 is not one of the five that Dispatch handles, so the default case answers.
    HamExportEntry(7, &record, &cell_, &result);
    EXPECT_EQ(result, resultBadExportSelector);
}

}  // namespace
