// Style files: the layout against a fixture, reading back, rescaling,
// limits, damaged and cut files, the folder listing and safe saving.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LM_Shade.h"
#include "LM_Style.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/Folders.h"
#include "ridedu/resources/Resources.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A length-prefixed name: byte 0 holds the length, capped at 255, and that many characters follow.
struct PName {
    Str255 s;
    explicit PName(const std::string &text)
    {
        s[0] = uint8_t(std::min<size_t>(text.size(), 255));
        std::memcpy(s + 1, text.data(), s[0]);
    }
    operator const uint8_t *() const { return s; }
};

// Big-endian bytes of a style file.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u16(int v)
    {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes &u32(uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    Bytes &header(int lights, int worldSize, int tag = 144, int mark = 0x4242, uint32_t magic = 0x4C474C4D)
    {
        // mark, magic and tag can be changed so that NotAStyle can damage each one in turn.
        u16(mark).u32(magic).u32(uint32_t(tag));
        u16(0).u16(1).u16(100);              // bumpChannel, whiteIsHigh, bumpAmplitude
        u16(65535).u16(32768).u16(0);        // ambient colour
        u16(64).u16(200).u16(90).u16(20);    // material, gloss, exposure, ambience
        return u16(lights).u16(1).u16(worldSize);  // count, current, worldSize
    }
    Bytes &light(int type, int cx, int cy, int ax, int ay, int bx, int by, int radius, int intensity = 100,
                 int focus = 128, int on = 1)
    {
        u16(65535).u16(0).u16(65535).u16(intensity).u16(focus).u16(on).u16(type);
        return u16(cx).u16(cy).u16(ax).u16(ay).u16(bx).u16(by).u16(radius);
    }
};

// Points the default folder and data home into a temporary directory and keeps the module's
// resource file open for the whole test. TearDown closes the scope before clearing the variables.
class LightStyleTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"lightfx-style"};
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;

    void SetUp() override
    {
        setenv("RIDEDU_DEFAULT_FOLDER", dir.path.c_str(), 1);
        setenv("RIDEDU_DATA_HOME", dir.file("data").c_str(), 1);
        std::string error;
        const int16_t rsrc = ridedu::rsrc::OpenForkFile(LG_PLUGIN_DIR "/lightfx.rsrc", &error);
        ASSERT_GT(rsrc, 0) << error;
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(rsrc);
    }
    void TearDown() override
    {
        scope.reset();
        unsetenv("RIDEDU_DEFAULT_FOLDER");
        unsetenv("RIDEDU_DATA_HOME");
    }
    fs::path Folder() const { return dir.path / "Lighting Styles"; }
    void Put(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        fs::create_directories(Folder());
        std::ofstream(Folder() / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                               std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> Get(const std::string &name) const
    {
        std::ifstream in(Folder() / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The origin minus the corner gives the half-width the styles are scaled against, 150 unless
    // given; a light's origin.x then reads back as 160.
    static std::unique_ptr<LM_globals> Globals(int16_t half = 150)
    {
        auto g = std::make_unique<LM_globals>();
        g->worldOrigin = {int16_t(10 + half), int16_t(10 + half)};
        g->worldCorner = {10, 10};
        return g;
    }
};

std::string Hex(const std::vector<uint8_t> &b)
{
    std::string s;
    char t[3];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02X", v);
        s += t;
    }
    return s;
}

TEST_F(LightStyleTest, DefaultStyleLayoutAndReadBack)
{
    auto g = Globals();
    g->Default();
    ASSERT_EQ(LM_SaveStyle(PName("Default"), *g), 1);
    const std::string want = "42424C474C4D00000090000000010080FFFFFFFFFFFF0000008000800010000100000096"
                             "FFFFFFFF0000007F0080000100030000000000 1E001EFFF1000F001E";
    // Spaces in the fixture are only for reading and are dropped before comparing.
    std::string compact;
    for (char c : want)
        if (c != ' ') compact += c;
    EXPECT_EQ(Hex(Get("Default")), compact);
    FInfo info{};
    ASSERT_EQ(HGetFInfo(0, 0, PName(":Lighting Styles:Default"), &info), noErr);
    EXPECT_EQ(info.fdType, kLM_StyleFileType);
    EXPECT_EQ(info.fdCreator, kLM_StyleCreator);

    // A style read back and saved again gives the same bytes.
    auto h = Globals();
    ASSERT_EQ(LM_LoadStyle(PName("Default"), *h), 1);
    ASSERT_EQ(LM_SaveStyle(PName("Again"), *h), 1);
    EXPECT_EQ(Get("Again"), Get("Default"));
}

TEST_F(LightStyleTest, RescalingAndLimits)
{
    // Saved at half-width 100, read at 150: times 1.5, halves away from zero.
    Put("Scaled", Bytes()
                      .header(2, 100)
                      .light(1, 3, -3, 1, -1, 5, 0, 5)
                      .light(3, 1000, -7, 0, 0, 0, 0, 1, 300, -100, 2)
                      .b);
    // Scaling by 150/100 with halves away from zero: 3 → 4.5 → 5, −3 → −5, 1 → 2 and 5 → 8. A
    // stored type 3 reads back as 2.
    auto g = Globals();
    ASSERT_EQ(LM_LoadStyle(PName("Scaled"), *g), 1);
    ASSERT_EQ(g->lightCount, 2);
    const LM_light_UI &a = g->lights[0], &b = g->lights[1];
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.center.x, 5);
    EXPECT_EQ(a.center.y, -5);
    EXPECT_EQ(a.handleA.x, 2);
    EXPECT_EQ(a.handleA.y, -2);
    EXPECT_EQ(a.handleB.x, 8);
    EXPECT_EQ(a.radius, 8);
    EXPECT_EQ(a.origin.x, 160);
    EXPECT_EQ(a.on, 1);
    EXPECT_EQ(b.type, 2);
    EXPECT_EQ(b.center.x, 1500);
    EXPECT_EQ(b.intensity, 127);  // 300 limited
    EXPECT_EQ(b.focus, 0);        // -100 limited
    EXPECT_EQ(b.on, 0);           // only 1 is on
    EXPECT_EQ(g->material, 64);
    EXPECT_EQ(g->currentLight, 1);
    EXPECT_EQ(g->BumpAmplitude(), 100);

    // Coordinates saturate: 1000 at world size 1 read at 150.
    Put("Far", Bytes().header(1, 1).light(2, 1000, -1000, 0, 0, 0, 0, 2).b);
    ASSERT_EQ(LM_LoadStyle(PName("Far"), *g), 1);
    EXPECT_EQ(g->lights[0].center.x, 32767);
    EXPECT_EQ(g->lights[0].center.y, -32768);
}

TEST_F(LightStyleTest, DegenerateStyleRendersFinitely)
{
    // World size 0 (every coordinate 0) and focus -100: a spot with both
    // handles zero and the widest falloff, shaded under the sanitizers.
    Put("Flat", Bytes().header(1, 0).light(3, 40, 40, 30, 30, -15, 15, 30, 127, -100).b);
    auto g = Globals();
    ASSERT_EQ(LM_LoadStyle(PName("Flat"), *g), 1);
    EXPECT_EQ(g->lights[0].handleA.x, 0);
    g->previewWidth = 100;
    auto p = std::make_unique<LM_params>();
    // Every coordinate scaled by 0 yields a spot with zero handles; its position, direction and
    // spread must still be finite.
    g->ConvertToParameters(p.get(), false);
    ASSERT_EQ(p->lightCount, 1);
    for (float v : p->lights[0].position) EXPECT_TRUE(std::isfinite(v));
    for (float v : p->lights[0].direction) EXPECT_TRUE(std::isfinite(v));
    for (float v : p->lights[0].spread) ASSERT_TRUE(std::isfinite(v));
    std::vector<uint8_t> src(3 * 8 * 8, 128), dst(src.size());
    // Shading an 8 x 8 tile with that light must complete.
    LM_ShadeTile(*p, nullptr, 8, 8, 0, 0, 8, 8, LM_TileBuffers{src.data(), 24, 3, dst.data(), 24, 3});
}

TEST_F(LightStyleTest, LightCounts)
{
    Bytes many = Bytes().header(20, 150);
    // Twenty stored lights; only the first sixteen load, so light 15 keeps its unscaled x of 15.
    for (int i = 0; i < 20; ++i) many.light(2, i, 0, 30, 30, -15, 15, 30);
    Put("Many", many.b);
    auto g = Globals();
    ASSERT_EQ(LM_LoadStyle(PName("Many"), *g), 1);
    EXPECT_EQ(g->lightCount, 16);
    EXPECT_EQ(g->lights[15].center.x, 15);

    // No light: the load fails and nothing changes.
    Put("None", Bytes().header(0, 150).b);
    g->gloss = 11;
    ASSERT_EQ(LM_LoadStyle(PName("None"), *g), 0);
    EXPECT_EQ(g->gloss, 11);
    EXPECT_EQ(g->lightCount, 16);
}

TEST_F(LightStyleTest, NotAStyle)
{
    Put("Good", Bytes().header(1, 150).light(2, 0, 0, 30, 30, -15, 15, 30).b);
    Put("Mark", Bytes().header(1, 150, 144, 0x4243).light(2, 0, 0, 30, 30, -15, 15, 30).b);
    Put("Magic", Bytes().header(1, 150, 144, 0x4242, 0x4C474C4E).light(2, 0, 0, 30, 30, -15, 15, 30).b);
    Put("Tag", Bytes().header(1, 150, 145).light(2, 0, 0, 30, 30, -15, 15, 30).b);
    Put("Other", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    fs::create_directories(Folder() / "Sub");
    auto g = Globals();
    g->Default();
    // Each bad mark, magic, tag, non-style file and missing name returns 0 and leaves gloss as it
    // was.
    for (const char *name : {"Mark", "Magic", "Tag", "Other", "Missing"}) {
        g->gloss = 3;
        EXPECT_EQ(LM_LoadStyle(PName(name), *g), 0) << name;
        EXPECT_EQ(g->gloss, 3) << name;
    }
    // The menu lists only styles, in folder order.
    Put("Another", Bytes().header(1, 150).light(1, 0, 0, 30, 30, 0, 0, 30).b);
    LM_style_istream in;
    Str255 name;
    // Mark, Magic, Tag, Other and the Sub folder are all left out of the listing.
    ASSERT_EQ(in.IndexedInfo(0, name), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Another");
    ASSERT_EQ(in.IndexedInfo(1, name), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Good");
    EXPECT_EQ(in.IndexedInfo(2, name), 0);
}

TEST_F(LightStyleTest, TruncatedFilesLoadWholeRecordsOrFail)
{
    Bytes full = Bytes().header(3, 150);
    for (int i = 0; i < 3; ++i) full.light(2, 10 * (i + 1), 0, 30, 30, -15, 15, 30);
    ASSERT_EQ(full.b.size(), size_t(36 + 3 * 28));
    for (size_t n = 0; n <= full.b.size(); ++n) {
        Put("Cut", std::vector<uint8_t>(full.b.begin(), full.b.begin() + ptrdiff_t(n)));
        auto g = Globals();
        g->Default();
        // Only complete 28-byte light records count: n 100 gives (100 − 36)/28 = 2 lights.
        // Anything under 36 bytes, or a header with no whole light, fails.
        const int whole = n < 36 ? 0 : int((n - 36) / 28);
        EXPECT_EQ(LM_LoadStyle(PName("Cut"), *g), whole > 0 ? 1 : 0) << n;
        if (whole > 0) {
            EXPECT_EQ(g->lightCount, whole) << n;
            EXPECT_EQ(g->lights[whole - 1].center.x, 10 * whole) << n;
            // The header names light 1 as current; with only one light loaded it reads as 0.
            EXPECT_EQ(g->currentLight, whole > 1 ? 1 : 0) << n;
        } else {
            EXPECT_EQ(g->lightCount, 1) << n;
            EXPECT_EQ(g->lights[0].color[2], 0) << n;  // still the default light
            EXPECT_EQ(g->material, 0) << n;
        }
    }
}

TEST_F(LightStyleTest, NamesLocksAndDeleting)
{
    auto g = Globals();
    g->Default();
    const std::string forty(40, 'N');
    // A 40-character name is saved as its first 31 characters, and Exists with the full name still
    // finds it.
    ASSERT_EQ(LM_SaveStyle(PName(forty), *g), 1);
    EXPECT_TRUE(fs::exists(Folder() / std::string(31, 'N')));
    LM_style_istream in;
    EXPECT_EQ(in.Exists(PName(forty)), 1);

    ASSERT_EQ(LM_SaveStyle(PName("Locked"), *g), 1);
    // Read-only permissions make IsLocked report 1 and make both saving and deleting fail until
    // they are restored.
    chmod((Folder() / "Locked").c_str(), 0444);
    LM_style_ostream out;
    EXPECT_EQ(out.IsLocked(PName("Locked")), 1);
    EXPECT_EQ(out.IsLocked(PName(forty)), 0);
    g->gloss = 1;
    EXPECT_EQ(LM_SaveStyle(PName("Locked"), *g), 0);
    EXPECT_EQ(LM_DeleteStyle(PName("Locked")), 0);
    chmod((Folder() / "Locked").c_str(), 0644);
    EXPECT_EQ(LM_DeleteStyle(PName("Locked")), 1);
    EXPECT_FALSE(fs::exists(Folder() / "Locked"));
    // A name starting with a dot is refused.
    EXPECT_EQ(LM_SaveStyle(PName(".hidden"), *g), 0);
}

TEST_F(LightStyleTest, StylesLandInTheHostsDefaultFolder)
{
    // plughost's per-user folder (made on first use) holds the styles
    // unless RIDEDU_DEFAULT_FOLDER names another.
    const fs::path chosen = dir.path / "user" / "plughost";
    ridedu::files::SetDefaultFolder(chosen.string());
    auto g = Globals();
    g->Default();
    ASSERT_EQ(LM_SaveStyle(PName("Here"), *g), 1);
    // RIDEDU_DEFAULT_FOLDER still points at the temporary folder, so it wins over
    // SetDefaultFolder.
    EXPECT_TRUE(fs::exists(Folder() / "Here"));  // the variable wins
    unsetenv("RIDEDU_DEFAULT_FOLDER");
    ASSERT_EQ(LM_SaveStyle(PName("There"), *g), 1);
    EXPECT_TRUE(fs::exists(chosen / "Lighting Styles" / "There"));
    WDPBRec pb{};
    ASSERT_EQ(PBHGetVol(&pb), noErr);
    FSSpec fileSpec{};
    EXPECT_EQ(FSMakeFSSpec(0, 0, PName("x"), &fileSpec), fnfErr);
    // For a missing file, FSMakeFSSpec still fills parID with the default volume's working
    // directory and returns fnfErr.
    EXPECT_EQ(fileSpec.parID, pb.ioWDDirID);
    ridedu::files::SetDefaultFolder("");
}

TEST_F(LightStyleTest, FailedSaveKeepsTheOldStyle)
{
    auto g = Globals();
    g->Default();
    ASSERT_EQ(LM_SaveStyle(PName("Kept"), *g), 1);
    const std::vector<uint8_t> before = Get("Kept");
    // Saving again, but the file system takes no more than 100 bytes a file.
    for (int i = 0; i < 4; ++i) g->CreateNewLight(int16_t(10 * i), 0);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    // Ignoring SIGXFSZ makes writes past the size limit fail with an error instead of ending the
    // process; the old handler is restored afterwards.
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Five lights need 36 + 5·28 = 176 bytes, over the 100-byte limit.
    small.rlim_cur = 100;  // room for the companion, not for five lights
    setrlimit(RLIMIT_FSIZE, &small);
    const int saved_ok = LM_SaveStyle(PName("Kept"), *g);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(saved_ok, 0);
    EXPECT_EQ(Get("Kept"), before);
    // A failed save must leave the old file intact and remove both temporary files.
    EXPECT_FALSE(fs::exists(Folder() / ".lightfx-save"));
    EXPECT_FALSE(fs::exists(Folder() / "._.lightfx-save"));
    // And without the limit the new style replaces it.
    ASSERT_EQ(LM_SaveStyle(PName("Kept"), *g), 1);
    EXPECT_EQ(Get("Kept").size(), size_t(36 + 5 * 28));
    EXPECT_FALSE(fs::exists(Folder() / ".lightfx-save"));
}

}  // namespace
