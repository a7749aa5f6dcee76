// Whole exports through the module's entry with a small export host: the
// files decoded by giflib (gif2rgb, giftext) and ImageMagick, the band
// walk, transparency, the output file, and the module's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "../../../../host/testsupport/TempDir.h"
#include "FakeExportHost.h"
#include "GifExport.h"
#include "GifColorMap.h"
#include "GifPalette.h"
#include "ridedu/events/Events.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/events/Script.h"

using namespace gifx;
using gifxtest::FakeDocument;
using gifxtest::FakeExportHost;

namespace {

// Four bytes a pixel, in the order ImageMagick's 8-bit rgba raw output writes them; Magick copies
// that output straight into a vector of these.
struct RGBA {
    uint8_t r, g, b, a;
};

// Output and errors are thrown away; the answer is true only when the shell's exit status is zero,
// so a missing tool or a failed decode both read as false.
bool Shell(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Collects everything the command writes to standard output, 4 KB at a time, until end of stream;
// if popen fails the result is simply empty.
std::string Capture(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A file that cannot be opened yields an empty vector, not an error, so comparisons against it
// fail instead of throwing.
std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test drives the module through FakeExportHost with the module's resource file open, and
// hands it its choices through Answer; results are checked by decoding the written file with
// outside tools.
class GifExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Folder ids of this process's files live in a registry of its own.
        static testsupport::TempDir data("gifx-data");
        setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
        // The skip comes before anything is turned on; TearDown still runs after a skip and only
        // undoes calls that are harmless when nothing was set.
        if (!Shell("command -v gif2rgb && command -v giftext && command -v convert"))
            GTEST_SKIP() << "giflib tools or ImageMagick missing";
        ridedu::memory::SetMovingMode(true);
        std::string error;
        moduleFile_ = ridedu::rsrc::OpenForkFile(GIFX_RSRC, &error);
        ASSERT_GT(moduleFile_, 0) << error;
        scope_ = std::make_unique<ridedu::rsrc::ModuleResourceScope>(moduleFile_);
        // From here on the module's choices are passed to Answer, with this fixture as the
        // reference value it gets back.
        SetChoicesProc(&GifExportTest::Answer, this);
    }
    // The choices procedure is cleared before the resource scope closes. The final check needs
    // every export, failed ones included, to have closed all the files it opened.
    void TearDown() override
    {
        SetChoicesProc(nullptr, nullptr);
        scope_.reset();
        ridedu::events::SetEventSource(nullptr);
        ridedu::memory::SetMovingMode(false);
        EXPECT_EQ(ridedu::files::OpenFileCount(), 0);
    }

    // Copies the choices as the module offered them before anything changes them, so tests can
    // check the defaults. It then points the output at out_ unless useOutput_ is false, and lets
    // answer_ edit the rest; a non-noErr from answer_ is handed back to the module.
    static OSErr Answer(const ExportRecord &record, GifExportChoices &c, void *refCon)
    {
        auto *self = static_cast<GifExportTest *>(refCon);
        self->defaults_ = c;
        if (self->useOutput_) {
            c.haveOutputFile = true;
            ridedu::files::SpecFromPath(self->out_, c.outputFile);
        }
        return self->answer_ ? self->answer_(c) : noErr;
    }

    // Installs a scripted event source, so any dialog or alert the export brings up is answered by
    // these steps instead of waiting.
    void Script(const std::string &text)
    {
        std::vector<ridedu::script::Step> steps;
        std::string error;
        ASSERT_TRUE(ridedu::script::ParseScript(text, "", steps, error)) << error;
        ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "", 50));
    }

    // Each call replaces host_, so a host pointer handed out by an earlier call must not be used
    // after the next one. The default budget is 64 << 20, that is 67,108,864 bytes. Whatever the
    // result, the host's cell must be zero again after the run.
    int16_t Export(FakeDocument doc, std::function<OSErr(GifExportChoices &)> answer = nullptr,
                   FakeExportHost **hostOut = nullptr, int32_t budget = 64 << 20)
    {
        answer_ = std::move(answer);
        host_ = std::make_unique<FakeExportHost>(std::move(doc), budget);
        if (hostOut) *hostOut = host_.get();
        const int16_t result = host_->Run();
        EXPECT_EQ(host_->cell, 0);
        return result;
    }

    // The screen as gif2rgb paints it.
    std::vector<uint8_t> Gif2Rgb(const std::string &gif)
    {
        // The old output is removed first, so a decode that fails cannot leave a previous image's
        // bytes to be compared. The result has three bytes a pixel.
        const std::string raw = dir_.file("peer.rgb");
        std::filesystem::remove(raw);
        EXPECT_TRUE(Shell("gif2rgb -1 -o " + raw + " " + gif));
        return ReadBytes(raw);
    }
    // ImageMagick's pixels with alpha (0 where transparent).
    std::vector<RGBA> Magick(const std::string &gif)
    {
        // Removed first for the same reason; any trailing bytes short of a whole pixel are dropped
        // by the division by 4.
        const std::string raw = dir_.file("magick.rgba");
        std::filesystem::remove(raw);
        EXPECT_TRUE(Shell("convert " + gif + " -depth 8 rgba:" + raw));
        const std::vector<uint8_t> b = ReadBytes(raw);
        std::vector<RGBA> px(b.size() / 4);
        std::memcpy(px.data(), b.data(), px.size() * 4);
        return px;
    }
    // The expected pixels: an indexed pixel k becomes red[k], green[k], blue[k]; otherwise the
    // first three planes are read, and any alpha plane is ignored.
    static std::vector<uint8_t> DocumentRGB(const FakeDocument &d)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < size_t(d.width) * d.height; ++i) {
            if (d.mode == kModeIndexedColor) {
                const uint8_t k = d.planes[0][i];
                out.insert(out.end(), {d.red[k], d.green[k], d.blue[k]});
            } else {
                out.insert(out.end(), {d.planes[0][i], d.planes[1][i], d.planes[2][i]});
            }
        }
        return out;
    }

    // dir_ must stay declared before out_, because out_'s initialiser calls dir_.file and members
    // are built in declaration order.
    testsupport::TempDir dir_{"gifx"};
    std::string out_ = dir_.file("out.gif");
    // When false, Answer leaves haveOutputFile as the module set it, so the module has to ask for
    // a file name through its put-file dialog.
    bool useOutput_ = true;
    GifExportChoices defaults_;
    std::function<OSErr(GifExportChoices &)> answer_;
    std::unique_ptr<FakeExportHost> host_;
    int16_t moduleFile_ = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope_;
};

// Fills all 256 palette entries with random colours but draws pixels only from the first `colours`
// entries, which must be at least 1 for the modulo. A fixed seed gives the same picture on every
// run.
FakeDocument NoiseIndexed(int w, int h, int colours, uint32_t seed)
{
    FakeDocument d = FakeDocument::Indexed(w, h);
    std::mt19937 rng(seed);
    for (int i = 0; i < 256; ++i) {
        d.red[i] = uint8_t(rng());
        d.green[i] = uint8_t(rng());
        d.blue[i] = uint8_t(rng());
    }
    for (auto &v : d.planes[0]) v = uint8_t(rng() % unsigned(colours));
    return d;
}

TEST_F(GifExportTest, IndexedImagesExportLosslesslyInterlacedOrNot)
{
    struct Case {
        int w, h, colours;
        bool interlace;
    };
    // The two 37 x 23 cases use the same seed (37 * 31 + 23 = 1170), so the same picture is
    // written once plain and once interlaced. The 1 x 1 case has a single entry, and the 64 x 9
    // case can use the whole table.
    for (const Case c : {Case{37, 23, 200, false}, Case{37, 23, 200, true}, Case{5, 3, 7, true}, Case{1, 1, 1, false},
                         Case{64, 9, 256, true}}) {
        const FakeDocument doc = NoiseIndexed(c.w, c.h, c.colours, uint32_t(c.w * 31 + c.h));
        ASSERT_EQ(Export(doc, [&](GifExportChoices &ch) {
                      ch.interlace = c.interlace;
                      return noErr;
                  }),
                  0);
        const std::vector<uint8_t> want = DocumentRGB(doc);
        EXPECT_EQ(Gif2Rgb(out_), want) << c.w << "x" << c.h;
        const std::vector<RGBA> magick = Magick(out_);
        ASSERT_EQ(magick.size(), size_t(c.w) * c.h);
        // Besides the colours, every pixel must come back fully opaque, since no transparency was
        // asked for.
        for (size_t i = 0; i < magick.size(); ++i)
            ASSERT_TRUE(magick[i].r == want[3 * i] && magick[i].g == want[3 * i + 1] && magick[i].b == want[3 * i + 2] &&
                        magick[i].a == 255)
                << i;
        const std::string text = Capture("giftext " + out_);
        EXPECT_NE(text.find(c.interlace ? "Image is Interlaced" : "Image is Non Interlaced"), std::string::npos);
        EXPECT_EQ(text.find("GIF89 Graphics Control"), std::string::npos);  // no transparency asked for
        const std::vector<uint8_t> bytes = ReadBytes(out_);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    }
}

// Six entries in use round the table up to eight, the next power of two.
TEST_F(GifExportTest, IndexedTableIsTrimmedAndPadded)
{
    // Entries 0-5 used, black from 6 up: 8 entries written.
    FakeDocument doc = FakeDocument::Indexed(6, 2);
    for (int i = 0; i < 6; ++i) doc.red[i] = uint8_t(40 * i + 10);
    for (int i = 0; i < 12; ++i) doc.planes[0][size_t(i)] = uint8_t(i % 6);
    ASSERT_EQ(Export(doc), 0);
    std::vector<uint8_t> b = ReadBytes(out_);
    // In the screen descriptor's packed byte, 0x80 marks a global table, 2 << 4 is the colour
    // resolution, and the low bits 2 give 2^(2+1) = 8 entries.
    EXPECT_EQ(b[10], 0x80 | 2 << 4 | 2);
    EXPECT_EQ(b[11], 0);  // the background lies inside the table
    EXPECT_EQ(Gif2Rgb(out_), DocumentRGB(doc));

    // One colour: a two-entry table and minimum code size 2.
    FakeDocument one = FakeDocument::Indexed(4, 4);
    one.red[0] = 9;
    ASSERT_EQ(Export(one), 0);
    b = ReadBytes(out_);
    // Size bits 0 give 2^(0+1) = 2 entries, the smallest table GIF allows.
    EXPECT_EQ(b[10], 0x80);
    // The offset is 13 + 6 + 10 = 29; GIF allows no minimum code size below 2, even for a one-bit
    // table.
    EXPECT_EQ(b[13 + 6 + 10], 2);  // after the 2-entry table: ',' + 8 + flags, then the code size
    EXPECT_EQ(Gif2Rgb(out_), DocumentRGB(one));
}

// Only pixels of entries 3 and 7 may come out with alpha 0; the colour of transparent pixels is
// not checked.
TEST_F(GifExportTest, MarkedEntriesBecomeTheTransparentColourAndOnlyThose)
{
    FakeDocument doc = NoiseIndexed(20, 10, 12, 9);
    ASSERT_EQ(Export(doc, [](GifExportChoices &c) {
                  c.transparentEntries[3] = c.transparentEntries[7] = 1;
                  return noErr;
              }),
              0);
    const std::vector<RGBA> px = Magick(out_);
    const std::vector<uint8_t> want = DocumentRGB(doc);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t k = doc.planes[0][i];
        const bool transparent = k == 3 || k == 7;
        EXPECT_EQ(px[i].a, transparent ? 0 : 255) << i;
        if (!transparent) {
            EXPECT_TRUE(px[i].r == want[3 * i] && px[i].g == want[3 * i + 1] && px[i].b == want[3 * i + 2]);
        }
    }
    const std::string text = Capture("giftext " + out_);
    EXPECT_NE(text.find("Transparency on"), std::string::npos) << text;
}

// Two 30-colour cases, one with the alpha test inverted, and one case in which all 256 entries are
// in use.
TEST_F(GifExportTest, AlphaChannelMasksPixelsBelowHalf)
{
    struct Case {
        int colours;
        bool invert;
    };
    for (const Case c : {Case{30, false}, Case{30, true}, Case{256, false}}) {
        FakeDocument doc = NoiseIndexed(32, 32, c.colours, 5);
        if (c.colours == 256) {
            // Entry 9 is first at pixels 9, 265, 521 and 777; the next lines move the last three
            // to entry 10, so entry 9 is left with a single pixel.
            for (int i = 0; i < 1024; ++i) doc.planes[0][size_t(i)] = uint8_t(i % 256);  // every entry used
            // Entry 9 is used least and is all but black; nothing else is near black.
            doc.planes[0][9 + 256] = 10;
            doc.planes[0][9 + 512] = 10;
            doc.planes[0][9 + 768] = 10;
            for (int i = 0; i < 256; ++i)
                if (i != 9) doc.red[i] = uint8_t(std::max<int>(doc.red[i], 60));
            doc.red[9] = doc.green[9] = doc.blue[9] = 2;
        }
        std::vector<uint8_t> alpha(1024);
        std::mt19937 rng(11);
        for (auto &a : alpha) a = uint8_t(rng());
        // In the 256-colour case every pixel is opaque, so pixel 9 has to be drawn with some entry
        // other than 9.
        if (c.colours == 256) std::fill(alpha.begin(), alpha.end(), 255);
        // The alpha becomes plane 1, after the index plane.
        doc.planes.push_back(alpha);
        FakeExportHost *host = nullptr;
        ASSERT_EQ(Export(
                      doc,
                      [&](GifExportChoices &ch) {
                          ch.alphaChannel = 1;
                          ch.alphaInvert = c.invert;
                          return noErr;
                      },
                      &host),
                  0);
        EXPECT_EQ(host->advanceCalls, 2);  // the index plane, then the alpha channel
        const std::vector<RGBA> px = Magick(out_);
        ASSERT_EQ(px.size(), 1024u);
        for (size_t i = 0; i < 1024; ++i) {
            // The cut is at 128. Without invert, alpha 128 is opaque and 127 transparent; with
            // invert it is the other way round.
            const bool opaque = c.invert ? alpha[i] < 128 : alpha[i] >= 128;
            ASSERT_EQ(px[i].a, opaque ? 255 : 0) << i;
            if (!opaque) continue;
            uint8_t k = doc.planes[0][i];
            if (c.colours == 256 && k == 9) {
                // Took the nearest other colour, never the (black) entry itself.
                const int32_t nearest = FindMatchingIndex(*reinterpret_cast<const RGBLookUpTable *>(doc.red),
                                                          RGBtuple{0, 2, 2, 2}, 9);
                k = uint8_t(nearest);
            }
            ASSERT_TRUE(px[i].r == doc.red[k] && px[i].g == doc.green[k] && px[i].b == doc.blue[k]) << i;
        }
    }
}

// Red ramps across and green down, reaching 255 on the last column and row; width and height must
// be at least 2 because of the division by w - 1. With alpha, 4 x 4 blocks whose block column plus
// block row is a multiple of 3 get alpha 0, starting with the top-left block.
FakeDocument Photo(int w, int h, bool withAlpha)
{
    FakeDocument d = FakeDocument::RGB(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.Set(x, y, uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x * y) % 256));
    if (withAlpha) {
        std::vector<uint8_t> a(size_t(w) * h, 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x / 4 + y / 4) % 3 == 0) a[size_t(y) * w + x] = 0;
        d.planes.push_back(a);
        d.hasTransparency = true;
    }
    return d;
}

// Only 40 distinct colours repeat over the 256 pixels, few enough that the offered palette kind is
// exact.
TEST_F(GifExportTest, RGBWithFewColoursIsExactEvenWhenColoursShareABin)
{
    FakeDocument doc = FakeDocument::RGB(16, 16);
    for (int i = 0; i < 256; ++i) {
        const int k = i % 40;
        doc.Set(i % 16, i / 16, uint8_t(k * 2), uint8_t(k * 3 + 1), uint8_t(100 + k));  // neighbours share bins
    }
    ASSERT_EQ(Export(doc), 0);
    EXPECT_EQ(defaults_.paletteKind, PaletteKind::exact);
    EXPECT_EQ(Gif2Rgb(out_), DocumentRGB(doc));
    const std::vector<uint8_t> b = ReadBytes(out_);
    // Size bits 5 give 2^6 = 64 entries, the smallest power of two holding 42 colours.
    EXPECT_EQ(b[10], 0x80 | 5 << 4 | 5);  // 42 colours (with white and black): 64 entries
}

TEST_F(GifExportTest, RGBTransparencyFollowsAlphaZeroOnly)
{
    FakeDocument doc = Photo(48, 40, true);
    doc.Set(1, 0, 192, 192, 192);  // opaque and of the transparency colour
    // The same picture is written with an adaptive and a built-in palette; defaults_ checks that
    // 255 is the colour count the module offers.
    for (auto kind : {PaletteKind::adaptive, PaletteKind::builtIn}) {
        ASSERT_EQ(Export(doc, [&](GifExportChoices &c) {
                      c.paletteKind = kind;
                      c.colorCount = kind == PaletteKind::adaptive ? 64 : 255;
                      return noErr;
                  }),
                  0);
        EXPECT_EQ(defaults_.colorCount, 255);
        const std::vector<RGBA> px = Magick(out_);
        ASSERT_EQ(px.size(), size_t(48 * 40));
        // Plane 3 is the alpha: a pixel must be transparent exactly where that byte is zero and
        // opaque everywhere else.
        for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i].a, doc.planes[3][i] ? 255 : 0) << i;
        EXPECT_NE(Capture("giftext " + out_).find("Transparency on"), std::string::npos);
    }
}

TEST_F(GifExportTest, RGBAdaptiveDiffusionStaysCloseToTheImage)
{
    const FakeDocument doc = Photo(96, 80, false);
    FakeExportHost *host = nullptr;
    // A budget that makes several bands: the diffusion runs on across them.
    ASSERT_EQ(Export(doc, nullptr, &host, 96 * 80 + 65536 + 131072 + 12 * 96 + 24 + 3 * 96 * 7), 0);
    EXPECT_EQ(defaults_.paletteKind, PaletteKind::adaptive);
    EXPECT_GT(host->advanceCalls, 6);
    const std::vector<uint8_t> got = Gif2Rgb(out_), want = DocumentRGB(doc);
    ASSERT_EQ(got.size(), want.size());
    // ImageMagick's own reduction of the same picture to 256 colours with
    // Floyd-Steinberg diffusion is the yardstick for the mean error.
    const std::string ppm = dir_.file("in.ppm"), peer = dir_.file("peer.gif");
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n96 80\n255\n";
        f.write(reinterpret_cast<const char *>(want.data()), std::streamsize(want.size()));
    }
    ASSERT_TRUE(Shell("convert " + ppm + " -colors 256 -dither FloydSteinberg " + peer));
    const std::vector<uint8_t> theirs = Gif2Rgb(peer);
    ASSERT_EQ(theirs.size(), want.size());
    double ours = 0, imagemagick = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        ours += std::abs(int(got[i]) - int(want[i]));
        imagemagick += std::abs(int(theirs[i]) - int(want[i]));
    }
    // Summed over every channel byte, our absolute error may be at most 1.6 times ImageMagick's.
    EXPECT_LT(ours, 1.6 * imagemagick) << ours / double(got.size()) << " vs " << imagemagick / double(got.size());
    const std::vector<RGBA> magick = Magick(out_);
    // ImageMagick must also decode our file to the same colours gif2rgb gave.
    for (size_t i = 0; i < magick.size(); ++i)
        ASSERT_TRUE(magick[i].r == got[3 * i] && magick[i].g == got[3 * i + 1] && magick[i].b == got[3 * i + 2]);
}

TEST_F(GifExportTest, LoadedPaletteRemappedToTheImage)
{
    const FakeDocument doc = Photo(40, 30, false);
    FSSpec act{};
    // The fixture's entry i is expected to hold red (i * 37) % 256, green (i * 91 + 11) % 256, and
    // blue (255 - i * 13) kept non-negative by adding 4096 before the modulo; for i = 1 that is
    // 37, 102, 242.
    ridedu::files::SpecFromPath(std::string(GIFX_FIXTURES) + "/ramp.act", act);
    ASSERT_EQ(Export(doc, [&](GifExportChoices &c) {
                  c.paletteKind = PaletteKind::file;
                  c.paletteFile = act;
                  c.colorCount = 64;
                  c.remapLoaded = true;
                  return noErr;
              }),
              0);
    // 64 distinct entries of the loaded table: those nearest the image's
    // colours in their old order, then the others in their old order.
    const std::vector<uint8_t> b = ReadBytes(out_);
    EXPECT_EQ(b[10], 0x80 | 5 << 4 | 5);
    int last = -1, runs = 1;
    std::set<int> seen;
    // Because 37 is odd, i * 37 % 256 takes every value once over 0..255, so each written red can
    // match at most one fixture entry.
    for (int e = 0; e < 64; ++e) {
        const uint8_t r = b[13 + 3 * e], g = b[14 + 3 * e], bl = b[15 + 3 * e];
        int found = -1;
        for (int i = 0; i < 256 && found < 0; ++i)
            if ((i * 37) % 256 == r && (i * 91 + 11) % 256 == g && (255 - i * 13 + 4096) % 256 == bl) found = i;
        ASSERT_GE(found, 0) << e;
        EXPECT_TRUE(seen.insert(found).second) << e;
        if (found < last) ++runs;
        last = found;
    }
    // runs counts the drops in fixture order plus one; at most 2 means the 64 entries form at most
    // two rising runs.
    EXPECT_LE(runs, 2);
}

TEST_F(GifExportTest, PaletteFileThatFailsIsReported)
{
    // A script is installed before the export, so the run can go on when the module waits for
    // input about the failed palette.
    Script("ok");
    FSSpec missing{};
    ridedu::files::SpecFromPath(dir_.file("nowhere.act"), missing);
    EXPECT_EQ(Export(Photo(8, 8, false),
                     [&](GifExportChoices &c) {
                         c.paletteKind = PaletteKind::file;
                         c.paletteFile = missing;
                         return noErr;
                     }),
              resultCancelled);
    EXPECT_FALSE(std::filesystem::exists(out_));
}

// The first run must fail with ioErr and leave the old three bytes untouched, with no file left
// behind whose name starts with ".gifexport". Only then does a successful export replace the file
// and set its GIF type and creator.
TEST_F(GifExportTest, ReplacingKeepsTheOldFileUntilTheNewOneIsWhole)
{
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    std::ofstream(out_, std::ios::binary).write("old", 3);
    FakeExportHost *host = nullptr;
    host_ = nullptr;
    // The second advance (the mapping pass, after the colour count) fails.
    answer_ = nullptr;
    auto doc = Photo(8, 8, false);
    // This host is built directly instead of through Export, so Export's cell check is not applied
    // to this run; doc is copied because the later Export uses it again.
    host_ = std::make_unique<FakeExportHost>(doc);
    host = host_.get();
    host->failAdvanceAt = 2;
    EXPECT_EQ(host->Run(), ioErr);
    EXPECT_EQ(ReadBytes(out_), old);
    for (const auto &e : std::filesystem::directory_iterator(dir_.path))
        EXPECT_EQ(e.path().filename().string().rfind(".gifexport", 0), std::string::npos) << e.path();
    ASSERT_EQ(Export(doc), 0);
    EXPECT_EQ(Gif2Rgb(out_).size(), 8u * 8 * 3);
    FInfo info{};
    FSSpec outFile{};
    ridedu::files::SpecFromPath(out_, outFile);
    ASSERT_EQ(FSpGetFInfo(&outFile, &info), noErr);
    EXPECT_EQ(info.fdType, kGIFFileType);
    EXPECT_EQ(info.fdCreator, kGIFCreator);
}

TEST_F(GifExportTest, PutFileDialogNamesTheOutputOrCancels)
{
    // With no output file given, the script's "file" step answers the put-file dialog and its
    // "cancel" step gives resultUserStopped.
    useOutput_ = false;
    FakeDocument doc = NoiseIndexed(4, 4, 4, 1);
    doc.name = "Picture";
    Script("file " + dir_.file("chosen.gif"));
    EXPECT_EQ(Export(doc), 0);
    EXPECT_EQ(Gif2Rgb(dir_.file("chosen.gif")), DocumentRGB(doc));
    Script("cancel");
    EXPECT_EQ(Export(doc), resultUserStopped);
}

TEST_F(GifExportTest, BandsCountPlanesAndOneBandTakesOneAdvance)
{
    // Budget for exactly 3 rows of one plane after what the exporter keeps.
    FakeDocument doc = NoiseIndexed(10, 10, 4, 2);
    FakeExportHost *host = nullptr;
    ASSERT_EQ(Export(doc, nullptr, &host), 0);
    EXPECT_EQ(host->advanceCalls, 1);

    // 131072 + 120 + 24 + 65536 = 196,752 bytes; the extra 3 * 30 bytes are three rows of 10
    // pixels in each of the three planes.
    const int32_t need = 131072 + 12 * 10 + 24 + 65536;
    ASSERT_EQ(Export(
                  Photo(10, 10, false),
                  [](GifExportChoices &c) {
                      c.paletteKind = PaletteKind::adaptive;
                      c.colorCount = 16;
                      return noErr;
                  },
                  &host, need + 3 * 30),
              0);
    // Three planes: three rows a band, four bands a pass, three passes.
    EXPECT_EQ(host->advanceCalls, 12);
    EXPECT_EQ(host->requests[0].bottom, 3);
    EXPECT_EQ(host->planeRequests[0], std::make_pair(int16_t(0), int16_t(2)));
}

TEST_F(GifExportTest, EntryRefusals)
{
    // Unknown selector: nothing made.
    ExportRecord record{};
    record.colorMode = kModeRGBColor;
    intptr_t cell = 0;
    int16_t result = 0;
    GifExportEntry(5, &record, &cell, &result);
    EXPECT_EQ(result, resultBadExportSelector);
    EXPECT_EQ(cell, 0);
    // Greyscale is not exported.
    FakeDocument grey = FakeDocument::RGB(4, 4);
    grey.mode = kModeGrayScale;
    grey.planes.resize(1);
    EXPECT_EQ(Export(grey), resultBadExportMode);
    // Not enough memory for the exporter.
    EXPECT_EQ(Export(Photo(64, 64, false), nullptr, nullptr, 1000), resultNoMemory);
    EXPECT_FALSE(std::filesystem::exists(out_));
    // A refused count.
    EXPECT_EQ(Export(Photo(8, 8, false), [](GifExportChoices &c) {
                  c.paletteKind = PaletteKind::adaptive;
                  c.colorCount = 1;
                  return noErr;
              }),
              paramErr);
}

}  // namespace
