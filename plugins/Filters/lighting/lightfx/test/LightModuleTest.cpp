// The lighting filter through the host's filter driver, against the numpy
// model of the shading (test/lightfx_model.py), with and without texture,
// from sound, missing and damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LM_Model.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"
#include "testsupport/TempDir.h"

using namespace lghost;

namespace {

using Builder = void (*)(LM_globals &);

class LightModuleTest : public ::testing::Test {
protected:
    // Holds the record, input image and output image that Model exchanges with the Python script.
    testsupport::TempDir dir{"lightfx-module"};
    // Filled from dialog items 6 and 8 in SetUp and passed to LM_CalculatePreviewScaling by
    // Record, so every record built here depends on them.
    Rect work{}, slot{};

    void SetUp() override
    {
        // Switched on for each test and back off in TearDown, so later suites do not inherit it.
        ridedu::memory::SetMovingMode(true);
        // The dialog's geometry, from the module's own resources.
        std::string error;
        const int16_t rsrc = ridedu::rsrc::OpenForkFile(LG_PLUGIN_DIR "/lightfx.rsrc", &error);
        // OpenForkFile gives a positive reference number on success and fills error otherwise; a
        // fatal failure in SetUp skips the test body.
        ASSERT_GT(rsrc, 0) << error;
        ridedu::rsrc::ModuleResourceScope scope(rsrc);
        Handle h = GetResource(FourCC("DITL"), 16000);
        ASSERT_NE(h, nullptr);
        const auto *bytes = reinterpret_cast<const uint8_t *>(*h);
        // Both rectangles are read from the same DITL bytes; if either item cannot be read, the
        // test stops before any record is built.
        ASSERT_TRUE(LM_DialogItemRect(bytes, size_t(GetHandleSize(h)), 6, &work));
        ASSERT_TRUE(LM_DialogItemRect(bytes, size_t(GetHandleSize(h)), 8, &slot));
    }
    void TearDown() override { ridedu::memory::SetMovingMode(false); }

    // Each run finds the lightfx entry, loads the module and hands RunFilter the caller's settings
    // handle. EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in
    // functions returning void.
    FilterRunReport Run(Document &doc, Handle *settings, std::vector<std::pair<int32_t, int32_t>> *progress = nullptr)
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("lightfx", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        FilterRunOptions options;
        options.parameterHandle = settings;
        // Each (done, total) pair the driver reports is appended in order, for ProgressCountsTiles
        // to check.
        if (progress) options.progress = [progress](int32_t d, int32_t t) { progress->emplace_back(d, t); };
        return RunFilter(*module, entry.symbol, doc, options);
    }

    // The record a setting gives for a W x H target.
    std::unique_ptr<foo> Record(int32_t w, int32_t h, Builder build)
    {
        auto g = std::make_unique<LM_globals>();
        // Preview scaling comes from the target size before Default and the builder run.
        // ConvertToParameters then writes the flat foo record that Run passes as the parameter
        // handle.
        LM_CalculatePreviewScaling(*g, w, h, work, slot);
        g->Default();
        if (build) build(*g);
        auto f = std::make_unique<foo>();
        g->ConvertToParameters(f.get(), false);
        return f;
    }
    // Copies n bytes into a new handle; the caller owns it and must call DisposeHandle.
    static Handle ToHandle(const void *bytes, size_t n)
    {
        Handle h = NewHandle(Size(n));
        std::memcpy(*h, bytes, n);
        return h;
    }

    // Gives repeatable RGB content, for example red (10·7 + 5·3) % 256 = 85 at x 10, y 5. Green
    // stays within 28..228 around 128. Planes past the third are left as Document::Make creates
    // them.
    static Document Pattern(int w, int h, int extra = 0)
    {
        Document d = Document::Make(kModeRGBColor, w, h, extra);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                d.planes[0][i] = uint8_t((x * 7 + y * 3) % 256);
                d.planes[1][i] = uint8_t(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
                d.planes[2][i] = uint8_t((x * x + y) % 256);
            }
        return d;
    }

    // The model's image for a record over doc's colour planes.
    std::vector<uint8_t> Model(const foo &record, const Document &doc, int channel)
    {
        // The record goes out as raw struct bytes and the image as a binary P6 PPM with
        // interleaved RGB. The script gets both paths, the texture plane (or −1) and the output
        // path.
        const std::string rec = dir.file("record.bin"), in = dir.file("in.ppm"), out = dir.file("want.ppm");
        std::ofstream(rec, std::ios::binary).write(reinterpret_cast<const char *>(&record), sizeof record);
        {
            std::ofstream f(in, std::ios::binary);
            f << "P6\n" << doc.width << " " << doc.height << "\n255\n";
            for (size_t i = 0; i < size_t(doc.width) * size_t(doc.height); ++i)
                for (int p = 0; p < 3; ++p) f.put(char(doc.planes[size_t(p)][i]));
        }
        const std::string cmd = "/usr/bin/python3 " LIGHTFX_TEST_DIR "/lightfx_model.py " + rec + " " + in + " " +
                                std::to_string(channel) + " " + out;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(out, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
        const size_t n = size_t(doc.width) * size_t(doc.height) * 3;
        EXPECT_GE(bytes.size(), n);
        // The script's PPM header is skipped by keeping only the last width·height·3 bytes, for
        // example 23040 for 96 x 80. A short file is returned whole so that ExpectNear's size
        // check reports it.
        return bytes.size() >= n ? std::vector<uint8_t>(bytes.end() - ptrdiff_t(n), bytes.end()) : bytes;
    }

    // Differences from the model: none above 1 per channel.
    static void ExpectNear(const Document &doc, const std::vector<uint8_t> &want, const char *what)
    {
        // Compares doc's planes against the interleaved model bytes and counts every differing
        // sample for the failure message.
        ASSERT_EQ(want.size(), size_t(doc.width) * size_t(doc.height) * 3) << what;
        int worst = 0, off = 0;
        for (size_t i = 0; i < size_t(doc.width) * size_t(doc.height); ++i)
            for (int p = 0; p < 3; ++p) {
                const int d = std::abs(int(doc.planes[size_t(p)][i]) - int(want[3 * i + size_t(p)]));
                worst = std::max(worst, d);
                off += d != 0;
            }
        EXPECT_LE(worst, 1) << what << ": " << off << " samples differ";
    }
};

// In each case the model's plane index is one less than the value given to SetBumpChannel: channel
// 2 gives plane 1 and channel 1 gives plane 0.
TEST_F(LightModuleTest, ShadingAgreesWithTheModel)
{
    struct Case {
        const char *what;
        int w, h;
        Builder build;
        int channel;  // texture plane, or -1
    };
    const Case cases[] = {
        {"spot, omni and directional, plastic", 96, 80,
         [](LM_globals &g) {
             // Default leaves a single light at lights[0], so the two created lights are edited as
             // lights[1] and lights[2].
             g.CreateNewLight(int16_t(g.worldOrigin.x - 40), int16_t(g.worldOrigin.y + 10));
             g.lights[1].type = 0;
             g.lights[1].radius = 50;
             g.lights[1].color[1] = 20000;
             g.CreateNewLight(int16_t(g.worldOrigin.x + 20), int16_t(g.worldOrigin.y));
             g.lights[2].type = 1;
             g.lights[2].handleA = {-40, 25};
             g.lights[2].intensity = -30;
             g.ambientBrightness = -20;
         },
         -1},
        {"metallic, texture from green", 70, 66,
         [](LM_globals &g) {
             g.material = 256;
             g.gloss = 255;
             g.lights[0].focus = 30;
             g.SetBumpChannel(2);
         },
         1},
        {"half metallic, white low, texture from red", 80, 70,
         [](LM_globals &g) {
             g.material = 128;
             g.exposure = 200;
             g.SetBumpChannel(1);
             g.SetWhiteIsHigh(0);
             g.SetBumpAmplitude(200);
             g.CreateNewLight(int16_t(g.worldOrigin.x), int16_t(g.worldOrigin.y - 30));
             g.lights[1].type = 0;
         },
         0},
        {"a target 1,025 pixels wide", 1025, 3, nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = Pattern(c.w, c.h);
        // The filter shades doc in place, so the untouched copy is what the model shades.
        const Document before = doc;
        auto record = Record(c.w, c.h, c.build);
        Handle h = ToHandle(record.get(), sizeof(foo));
        const FilterRunReport report = Run(doc, &h);
        ASSERT_TRUE(report.ok()) << report.message();
        ExpectNear(doc, Model(*record, before, c.channel), c.what);
        // Lit, not flooded: many levels, and not the source.
        std::vector<bool> seen(256);
        int levels = 0;
        // Counts distinct red values; more than 20 rules out an image flooded to a few levels.
        for (uint8_t v : doc.planes[0]) levels += seen[v] ? 0 : (seen[v] = true, 1);
        EXPECT_GT(levels, 20) << c.what;
        EXPECT_FALSE(doc.planes[0] == before.planes[0]) << c.what;
        // The record the host keeps is as the module found it.
        EXPECT_EQ(std::memcmp(*h, record.get(), sizeof(foo)), 0);
        DisposeHandle(h);
    }
}

// Every damaged record is built with lights[0].color[2] at 65535 instead of the default light's 0.
// A record used as given would therefore differ from the default image the test expects.
TEST_F(LightModuleTest, MissingOrDamagedRecordsRenderTheDefault)
{
    const int w = 90, h = 75;
    const Document source = Pattern(w, h);
    auto defaults = Record(w, h, nullptr);
    const std::vector<uint8_t> want = Model(*defaults, source, -1);
    struct Case {
        const char *what;
        void (*damage)(foo &);  // null: no record at all
    };
    const Case cases[] = {
        {"no record", nullptr},
        {"light count 65,535", [](foo &f) { f.lightCount = 65535; }},
        {"a wrong signature", [](foo &f) { f.signature = 1; }},
        {"a NaN scale", [](foo &f) { f.pixelScale = std::nanf(""); }},
        {"the host's declared defaults", [](foo &f) { lgsettings::Defaults(kLightfxSettings, &f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = source;
        Handle handle = nullptr;
        if (c.damage) {
            auto f = Record(w, h, [](LM_globals &g) { g.lights[0].color[2] = 65535; });
            c.damage(*f);
            handle = ToHandle(f.get(), sizeof(foo));
        }
        const FilterRunReport report = Run(doc, &handle);
        ASSERT_TRUE(report.ok()) << report.message();
        ExpectNear(doc, want, c.what);
        if (handle) DisposeHandle(handle);
    }

    // A record of the declared fields keeps its settings, with the default light.
    auto declared = std::make_unique<foo>();
    lgsettings::Defaults(kLightfxSettings, declared.get());
    lgsettings::Set(kLightfxSettings, declared.get(), "gloss", 250);
    lgsettings::Set(kLightfxSettings, declared.get(), "exposure", 90);
    Handle handle = ToHandle(declared.get(), sizeof(foo));
    Document doc = source;
    ASSERT_TRUE(Run(doc, &handle).ok());
    defaults->gloss = 250;
    defaults->exposure = 90;
    ExpectNear(doc, Model(*defaults, source, -1), "declared settings");
    DisposeHandle(handle);
}

TEST_F(LightModuleTest, FlatTextureEqualsNone)
{
    // One extra plane (index 3) is filled flat with 77. SetBumpChannel(4) names that plane, and 9
    // names a plane the document lacks.
    Document flat = Pattern(100, 70, 1);
    std::fill(flat.planes[3].begin(), flat.planes[3].end(), uint8_t(77));
    Document none = flat, beyond = flat;
    auto withTexture = Record(100, 70, [](LM_globals &g) { g.SetBumpChannel(4); });
    auto without = Record(100, 70, nullptr);
    auto missing = Record(100, 70, [](LM_globals &g) { g.SetBumpChannel(9); });
    Handle a = ToHandle(withTexture.get(), sizeof(foo)), b = ToHandle(without.get(), sizeof(foo)),
           c = ToHandle(missing.get(), sizeof(foo));
    ASSERT_TRUE(Run(flat, &a).ok());
    ASSERT_TRUE(Run(none, &b).ok());
    const FilterRunReport r = Run(beyond, &c);  // a channel the document lacks: none
    ASSERT_TRUE(r.ok()) << r.message();
    // All three runs must give byte-identical colour planes, so a flat or absent texture adds no
    // shading.
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(flat.planes[size_t(p)] == none.planes[size_t(p)]) << p;
        EXPECT_TRUE(beyond.planes[size_t(p)] == none.planes[size_t(p)]) << p;
    }
    DisposeHandle(a);
    DisposeHandle(b);
    DisposeHandle(c);
}

// The total counts 64-pixel tiles: for 130 x 70 that is (70/64 + 1)·(130/64 + 1) = 2·3 = 6. The
// last report must reach 6.
TEST_F(LightModuleTest, ProgressCountsTiles)
{
    for (int channel : {0, 2}) {
        Document doc = Pattern(130, 70);
        // Loop value 0 builds a record without a texture; 2 sets bump channel 2.
        auto record = Record(130, 70, channel ? [](LM_globals &g) { g.SetBumpChannel(2); } : Builder(nullptr));
        Handle h = ToHandle(record.get(), sizeof(foo));
        std::vector<std::pair<int32_t, int32_t>> progress;
        ASSERT_TRUE(Run(doc, &h, &progress).ok());
        ASSERT_FALSE(progress.empty());
        for (const auto &p : progress) EXPECT_EQ(p.second, (70 / 64 + 1) * (130 / 64 + 1));
        EXPECT_EQ(progress.back().first, 6);  // 3 x 2 tiles
        DisposeHandle(h);
    }
}

TEST_F(LightModuleTest, OnlyRGB)
{
    // A greyscale document with no record must be refused with resultBadMode.
    Document grey = Document::Make(kModeGrayScale, 20, 20, 0);
    Handle h = nullptr;
    EXPECT_EQ(Run(grey, &h).result, resultBadMode);
}

}  // namespace
