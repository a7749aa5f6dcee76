// The lighting dialog: the arithmetic of editing lights by hand values,
// the slider's geometry, the preview's caches (one moved light re-shaded
// alone, equal to a cold re-shade), and scripted runs of the module
// through the host's filter driver: adding, copying, moving, deleting
// lights, handle drags with modifiers, enabling, styles, snapshots of
// the figures, Cancel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LM_Edit.h"
#include "LM_Module.h"
#include "LM_Preview.h"
#include "LM_Slider.h"
#include "LM_Style.h"
#include "harness/FilterDriver.h"
#include "harness/ImageIO.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"
#include "testsupport/TempDir.h"
#include "utils/DialogUtilities.h"

namespace fs = std::filesystem;
using namespace lghost;

namespace {

LM_light_UI Spot()
{
    LM_light_UI l;
    l.type = 2;
    l.origin = {160, 160};
    l.handleA = {30, 30};
    l.handleB = {-15, 15};
    l.radius = 30;
    return l;
}

// QuickDraw's Point holds v before h, so y goes first; At(x, y) lets the tests below write points
// in x, y order.
Point At(int x, int y) { return Point{int16_t(y), int16_t(x)}; }

// ---- Editing arithmetic, by hand

TEST(LightEdit, HandleDragsGiveTheHandValues)
{
    // One hand-computed drag: part names the grabbed handle, dx and dy place the mouse relative to
    // the light's origin, and keys gives Shift, then Command, as the case labels show.
    struct Case {
        const char *what;
        LM_vectori2 a0, b0;  // the handles as the drag begins
        int part;
        int dx, dy;          // the mouse relative to the centre
        LM_DragKeys keys;
        LM_vectori2 a, b;    // the handles after it
    };
    // Worked numbers: the plain part-4 drag to (40, 0) sets handleA there and turns handleB
    // perpendicular with its length kept (|(-15, 15)| is 21.2, so 21). Shift keeps handleA's
    // direction at the mouse distance 40: 40/√2 is 28.3, so (28, 28). Command keeps handleA's
    // length 42.4 on the mouse direction: (42, 0). The last case expects handleB moved to (0, 50)
    // to turn handleA perpendicular to it at length 50.
    const Case cases[] = {
        {"part 4", {30, 30}, {-15, 15}, 4, 40, 0, {}, {40, 0}, {0, 21}},
        {"part 4, Shift keeps the direction", {30, 30}, {-15, 15}, 4, 40, 0, {true, false}, {28, 28}, {-15, 15}},
        {"part 4, Command keeps the length", {30, 30}, {-15, 15}, 4, 40, 0, {false, true}, {42, 0}, {0, 21}},
        {"Shift wins over Command", {30, 30}, {-15, 15}, 4, 40, 0, {true, true}, {28, 28}, {-15, 15}},
        {"part 2 sits opposite", {30, 30}, {-15, 15}, 2, -40, 0, {}, {40, 0}, {0, 21}},
        {"part 5", {42, 0}, {0, 21}, 5, 0, 10, {}, {42, 0}, {0, 10}},
        {"part 5 onto the centre keeps handleA", {42, 0}, {0, 10}, 5, 0, 0, {}, {42, 0}, {0, 0}},
        {"part 3 onto the centre keeps handleA", {42, 0}, {0, 10}, 3, 0, 0, {}, {42, 0}, {0, 0}},
        {"part 4 onto the centre: both zero", {30, 30}, {-15, 15}, 4, 0, 0, {}, {0, 0}, {0, 0}},
        {"Shift from a zero handle leaves it", {0, 0}, {0, 0}, 4, 25, 5, {true, false}, {0, 0}, {0, 0}},
        {"Command onto the centre leaves it", {30, 30}, {-15, 15}, 4, 0, 0, {false, true}, {30, 30}, {-15, 15}},
        {"part 5 longer than handleA turns it", {30, 30}, {-15, 15}, 5, 0, 50, {}, {50, 0}, {0, 50}},
    };
    // Each case starts from the same spot, with the case's handles placed both in the light and as
    // the drag's starting handles.
    for (const Case &c : cases) {
        LM_light_UI l = Spot();
        l.handleA = c.a0;
        l.handleB = c.b0;
        // The mouse point is absolute, so the case's offset is added to Spot's origin (160, 160).
        LM_SetNewHandlePosition(l, c.part, At(160 + c.dx, 160 + c.dy), c.a0, c.b0, c.keys);
        EXPECT_EQ(l.handleA.x, c.a.x) << c.what;
        EXPECT_EQ(l.handleA.y, c.a.y) << c.what;
        EXPECT_EQ(l.handleB.x, c.b.x) << c.what;
        EXPECT_EQ(l.handleB.y, c.b.y) << c.what;
    }
}

// For an omni light, each part sets the radius to the mouse's distance from the origin on that
// part's side: part 2 is left, 3 top, 4 right and 5 bottom. Part 2 at x 100 is 60 left, so the
// radius is 60. A drop past the centre, or onto it, gives 1.
TEST(LightEdit, OmniRadiusDirectionalAndParts)
{
    LM_light_UI omni = Spot();
    omni.type = 0;
    const struct {
        int part, x, y, radius;
    } radii[] = {{2, 100, 160, 60}, {3, 160, 150, 10}, {4, 200, 160, 40}, {5, 160, 165, 5},
                 {4, 100, 160, 1},  {2, 170, 160, 1},  {5, 160, 160, 1}};
    for (const auto &r : radii) {
        // Both modifiers are held here, and the expected radii match the plain distances.
        LM_SetNewHandlePosition(omni, r.part, At(r.x, r.y), {}, {}, {true, true});
        EXPECT_EQ(omni.radius, r.radius) << r.part << " " << r.x << "," << r.y;
    }
    LM_light_UI dir = Spot();
    dir.type = 1;
    // A directional light takes a part-4 drag as a spot does: handleA becomes the mouse offset
    // (40, 0). With Command, the 42.4 length of (30, 30) is kept, giving 42.
    LM_SetNewHandlePosition(dir, 4, At(160 + 40, 160), {30, 30}, {}, {});
    EXPECT_EQ(dir.handleA.x, 40);
    EXPECT_EQ(dir.handleA.y, 0);
    LM_SetNewHandlePosition(dir, 4, At(160 + 40, 160), {30, 30}, {}, {false, true});
    EXPECT_EQ(dir.handleA.x, 42);

    // Hit testing: the current light's grab handles, then any centre.
    LM_light_UI s = Spot();
    // With the third argument true, the current light's grab handles are tested. The origin plus
    // handleA (190, 190) is part 4, and the origin minus handleA is part 2. The origin plus
    // handleB (145, 175) is part 5, and the origin minus handleB is part 3.
    EXPECT_EQ(LM_HitTestLight(s, At(190, 190), true), 4);
    EXPECT_EQ(LM_HitTestLight(s, At(130, 130), true), 2);
    EXPECT_EQ(LM_HitTestLight(s, At(145, 175), true), 5);
    EXPECT_EQ(LM_HitTestLight(s, At(175, 145), true), 3);
    // With false, only the centre is tested, and it reaches 3 pixels each way: 157 and 163 hit,
    // while 156 and 164 miss.
    EXPECT_EQ(LM_HitTestLight(s, At(190, 190), false), kLM_PartNone);
    EXPECT_EQ(LM_HitTestLight(s, At(157, 157), false), kLM_PartCenter);
    EXPECT_EQ(LM_HitTestLight(s, At(163, 163), false), kLM_PartCenter);
    EXPECT_EQ(LM_HitTestLight(s, At(164, 160), false), kLM_PartNone);
    EXPECT_EQ(LM_HitTestLight(s, At(156, 160), false), kLM_PartNone);
}

// ---- The slider

TEST(LightSlider, ValueTextsThumbAndHitEdges)
{
    // Rect is top, left, bottom, right. The layout gives a bar 99 pixels long (386 to 485), at
    // barY 137.
    const Rect r{122, 330, 150, 490};
    const LM_SliderGeometry g = LM_SliderLayout(r, 52);
    EXPECT_EQ(g.barMin, 386);
    EXPECT_EQ(g.barMax, 485);
    EXPECT_EQ(g.barY, 137);
    EXPECT_EQ(LM_SliderThumbX(g, 0, 254), 386);
    EXPECT_EQ(LM_SliderThumbX(g, 254, 254), 485);
    // The thumb position scales the value over those 99 pixels with integer division: 127 * 99 /
    // 254 is 49, which gives x 435.
    EXPECT_EQ(LM_SliderThumbX(g, 127, 254), 386 + 127 * 99 / 254);
    EXPECT_EQ(LM_SliderValueAt(g, 386, 254), 0);
    EXPECT_EQ(LM_SliderValueAt(g, 485, 254), 254);
    // The inverse scaling rounds to the nearest value: 49 * 254 / 99 is 125.7, which gives 126.
    // Points left or right of the bar clamp to 0 and max.
    EXPECT_EQ(LM_SliderValueAt(g, 435, 254), 126);  // 49 of 99 pixels: 125.7
    EXPECT_EQ(LM_SliderValueAt(g, 0, 254), 0);
    EXPECT_EQ(LM_SliderValueAt(g, 1000, 254), 254);

    // Each case gives the value shown beside a slider item for a raw value. For item 134, 0..255
    // shows as 0..100 (128 shows 50). For item 130, it shows as -100..100 (128 shows 0).
    const struct {
        int16_t id;
        int value, max, shown;
    } texts[] = {{134, 128, 255, 50}, {134, 255, 255, 100}, {134, 0, 255, 0}, {130, 0, 255, -100},
                 {130, 255, 255, 100}, {130, 128, 255, 0},   {133, 143, 255, 12}, {131, 256, 256, 100}};
    for (const auto &t : texts) EXPECT_EQ(LM_SliderShownValue(t.id, t.value, t.max), t.shown) << t.id << " " << t.value;

    // The bar answers part 130 within 4 pixels past either end, and from 2 pixels above barY to 6
    // below. One pixel further out gives 0.
    const struct {
        int x, y;
        int16_t part;
    } hits[] = {{386 - 4, 137, 130}, {386 - 5, 137, 0}, {485 + 4, 137, 130}, {485 + 5, 137, 0},
                {420, 137 - 2, 130}, {420, 137 - 3, 0}, {420, 137 + 6, 130}, {420, 137 + 7, 0}};
    for (const auto &h : hits) EXPECT_EQ(LM_SliderHitTest(g, At(h.x, h.y)), h.part) << h.x << "," << h.y;
}

// ---- The preview's caches

std::map<const LM_light_UI *, int> gShaded;
// The hook is a plain function pointer with no context, so the counts per light live in this
// global map, keyed by the light's UI record.
void CountShading(const LM_light &l, int32_t) { ++gShaded[l.ui]; }

// Builds a 300×300 preview for a w × h image, with scaling set first and then the defaults. It
// fills the unshaded pixels and the texture with fixed patterns, so shading results can be
// compared byte for byte.
struct PreviewFixture {
    std::unique_ptr<LM_globals> g = std::make_unique<LM_globals>();
    LM_PreviewBuffers b;
    std::unique_ptr<LM_params> params = std::make_unique<LM_params>();
    LM_bump_map bump;
    PreviewFixture(int w, int h)
    {
        LM_CalculatePreviewScaling(*g, w, h, Rect{10, 10, 310, 310}, Rect{60, 60, 260, 260});
        g->Default();
        EXPECT_TRUE(b.Allocate(*g, 300, 300, false));
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                for (int c = 0; c < 3; ++c)
                    b.unshaded[size_t(y) * b.rowBytes + size_t(x) * 3 + c] = uint8_t((x * 5 + y * 3 + c * 70) % 256);
        for (size_t i = 0; i < b.texture.size(); ++i) b.texture[i] = uint8_t((i * 37 + (i / 13) * 11) % 256);
    }
    // Returns a copy of the work buffer, so a later shade cannot change a result the caller
    // already holds.
    std::vector<uint8_t> Shade(bool texture)
    {
        EXPECT_TRUE(LM_ShadePreviewPixels(*g, b, texture, *params, bump));
        return b.work;
    }
};

// Checks the preview's per-light caches, with and without a texture. The first shade shades all
// three lights. Moving one light and invalidating only its caches re-shades that light alone. A
// repeat with nothing changed shades none. The moved result must equal a cold shade after every
// cache is invalidated.
TEST(LightPreview, OneMovedLightIsReshadedAloneAndEqualsAColdShade)
{
    for (bool texture : {false, true}) {
        PreviewFixture f(200, 150);
        LM_globals &g = *f.g;
        if (texture) g.SetBumpChannel(2);
        g.CreateNewLight(100, 120);
        g.lights[1].type = 0;
        g.CreateNewLight(220, 200);
        g.lights[2].type = 1;
        // The hook is global, so it is cleared at the end of each pass; otherwise other tests
        // would keep counting.
        LM_LightShadeHook = &CountShading;
        gShaded.clear();
        f.Shade(texture);
        EXPECT_EQ(gShaded.size(), 3u);

        gShaded.clear();
        LM_SetNewPosition(g.lights[1], At(130, 110));
        g.lights[1].InvalidateCaches();
        const std::vector<uint8_t> moved = f.Shade(texture);
        ASSERT_EQ(gShaded.size(), 1u) << texture;
        EXPECT_EQ(gShaded.begin()->first, &g.lights[1]);

        // Nothing changed: nothing is shaded again.
        gShaded.clear();
        f.Shade(texture);
        EXPECT_TRUE(gShaded.empty());

        g.InvalidateCaches();
        gShaded.clear();
        const std::vector<uint8_t> cold = f.Shade(texture);
        EXPECT_EQ(gShaded.size(), 3u);
        EXPECT_EQ(moved, cold) << texture;
        LM_LightShadeHook = nullptr;
    }
}

// At preview scale 1, the preview's image area must match, byte for byte, what the final render's
// tile shader makes from the same pixels. The lights cover an omni with a radius, a directional
// with reduced blue, and an omni with negative intensity.
TEST(LightPreview, OmniAndDirectionalLightsAtScale1PreviewAsTheyRender)
{
    PreviewFixture f(160, 120);
    LM_globals &g = *f.g;
    ASSERT_EQ(g.previewScale, 1);
    g.lights[0].type = 0;
    g.lights[0].radius = 50;
    g.CreateNewLight(120, 140);
    g.lights[1].type = 1;
    g.lights[1].handleA = {20, -35};
    g.lights[1].color[2] = 20000;
    g.CreateNewLight(200, 180);
    g.lights[2].type = 0;
    g.lights[2].intensity = -40;
    const std::vector<uint8_t> preview = f.Shade(false);

    auto final = std::make_unique<LM_params>();
    g.ConvertToParameters(final.get(), false);
    std::vector<uint8_t> rendered(size_t(f.b.rowBytes) * size_t(f.b.height));
    // Source and destination are both packed RGB, 3 bytes a pixel, rowBytes a row.
    const LM_TileBuffers buffers{f.b.unshaded.data(), f.b.rowBytes, 3, rendered.data(), f.b.rowBytes, 3};
    LM_ShadeTile(*final, nullptr, 160, 120, 0, 0, 160, 120, buffers);
    // The preview's image rows sit at previewTop and previewLeft inside the larger work buffer,
    // and the work buffer has its own row stride.
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ(std::memcmp(preview.data() + size_t(g.previewTop + y) * f.b.workRowBytes + size_t(g.previewLeft) * 3,
                              rendered.data() + size_t(y) * f.b.rowBytes, 160 * 3),
                  0)
            << "row " << y;
}

// Turning a light off drops its caches at once. Shading while it is off does not rebuild them.
// Turning it on and shading rebuilds them, with diffuseHot set.
TEST(LightPreview, ALightTurnedOffDropsItsCaches)
{
    PreviewFixture f(100, 100);
    LM_globals &g = *f.g;
    f.Shade(false);
    ASSERT_TRUE(g.lights[0].HasCaches());
    LM_SetLightOn(g.lights[0], false);
    EXPECT_FALSE(g.lights[0].HasCaches());
    f.Shade(false);
    EXPECT_FALSE(g.lights[0].HasCaches());
    LM_SetLightOn(g.lights[0], true);
    f.Shade(false);
    EXPECT_TRUE(g.lights[0].HasCaches());
    EXPECT_TRUE(g.lights[0].diffuseHot);
}

// ---- Scripted runs through the host

struct PName {
    // A Pascal string: a length byte, then up to 255 characters. Longer text is cut.
    Str255 s;
    explicit PName(const std::string &text)
    {
        s[0] = uint8_t(std::min<size_t>(text.size(), 255));
        std::memcpy(s + 1, text.data(), s[0]);
    }
    operator const uint8_t *() const { return s; }
};

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Pixel &p) { return os << p.r << "," << p.g << "," << p.b; }
const Pixel kGrey{128, 128, 128}, kYellow{255, 255, 0}, kBlack{0, 0, 0};

class LightDialogTest : public ::testing::Test {
protected:
    // Each test gets its own folder. It serves as the default folder, where the style folder is
    // made, and as the data home.
    testsupport::TempDir dir{"lightfx-dialog"};
    LoadedModule *module = nullptr;
    std::string symbol;
    std::vector<std::string> unused;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;

    void SetUp() override
    {
        ridedu::memory::SetMovingMode(true);
        setenv("RIDEDU_DEFAULT_FOLDER", dir.path.c_str(), 1);
        setenv("RIDEDU_DATA_HOME", dir.file("data").c_str(), 1);
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        ASSERT_TRUE(FindModuleEntry("lightfx", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        module = LoadedModule::Load(desc, error);
        ASSERT_NE(module, nullptr) << error;
        symbol = entry.symbol;
        // Starts each test with no module state, so the first run takes the entry's new-state
        // path.
        Forget();
    }
    void TearDown() override
    {
        Forget();
        scope.reset();
        unsetenv("RIDEDU_DEFAULT_FOLDER");
        unsetenv("RIDEDU_DATA_HOME");
        ridedu::memory::SetMovingMode(false);
    }
    // The module's state as a new process finds it: none.
    void Forget()
    {
        // The module's data word for this entry symbol holds its LM_ModuleState pointer. Deleting
        // the state and zeroing the word makes the next run build fresh state, as a first run in a
        // new process would.
        intptr_t &cell = module->dataCell(symbol);
        delete reinterpret_cast<LM_ModuleState *>(cell);
        cell = 0;
    }
    // After a cancelled first run the word is 0, so G() must only follow a run that kept its
    // state.
    LM_ModuleState *State() { return reinterpret_cast<LM_ModuleState *>(module->dataCell(symbol)); }
    LM_globals &G() { return State()->globals; }

    // An RGB document with no extra channels; the last argument of Make is the count of extra
    // planes. Each plane gets a different ramp, so the pixels vary.
    static Document Pattern(int w = 160, int h = 120)
    {
        Document d = Document::Make(kModeRGBColor, w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                d.planes[0][i] = uint8_t(90 + (x * 3) % 60);
                d.planes[1][i] = uint8_t(100 + (y * 5) % 50);
                d.planes[2][i] = uint8_t(80 + (x + y) % 70);
            }
        return d;
    }

    // Snapshot steps name files in the test's folder.
    std::string Within(const std::string &script) const
    {
        // Inserts the test folder's path before every snapshot file name: "snapshot on.png"
        // becomes "snapshot <folder>/on.png". The 9 skips the text "snapshot ".
        std::string out;
        size_t at = 0, next;
        while ((next = script.find("snapshot ", at)) != std::string::npos) {
            out += script.substr(at, next - at) + "snapshot " + dir.path.string() + "/";
            at = next + 9;
        }
        return out + script.substr(at);
    }
    FilterRunReport Run(const std::string &script, Handle *settings = nullptr, Document *doc = nullptr)
    {
        // The parsed steps become the event source that the dialog reads its clicks, drags and
        // keys from. The source is removed after the run, and the steps it never consumed are kept
        // in unused.
        std::vector<ridedu::script::Step> steps;
        std::string why;
        EXPECT_TRUE(ridedu::script::ParseScript(Within(script), "", steps, why)) << why;
        auto source = std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "");
        ridedu::events::SetEventSource(source);
        Document own = Pattern();
        FilterRunOptions options;
        // Passing the same settings handle to several runs carries the stored record from one run
        // to the next.
        options.parameterHandle = settings;
        options.showDialog = true;
        FilterRunReport report = RunFilter(*module, symbol, doc ? *doc : own, options);
        unused = source->UnusedSteps();
        ridedu::events::SetEventSource(nullptr);
        return report;
    }
    // Runs a script that must succeed and use every step.
    void RunOK(const std::string &script)
    {
        // Leftover steps mean the dialog closed earlier than the script expected, for example when
        // an awaited alert never came, so both the result and full consumption are required.
        Handle settings = nullptr;
        const FilterRunReport report = Run(script, &settings);
        EXPECT_TRUE(report.ok()) << script << ": " << report.message();
        EXPECT_TRUE(unused.empty()) << script << ": " << (unused.empty() ? "" : unused.front());
        if (settings) DisposeHandle(settings);
    }

    fs::path Styles() const { return dir.path / "Lighting Styles"; }
    // Reads a style file by its name on disk; a missing file gives an empty vector.
    std::vector<uint8_t> StyleBytes(const std::string &native) const
    {
        std::ifstream in(Styles() / native, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // A style written from a setting in this process.
    void SaveStyle(const std::string &name, void (*edit)(LM_globals &))
    {
        // The world origin and corner are set before the defaults, so the saved light positions
        // rest on fixed geometry.
        auto g = std::make_unique<LM_globals>();
        g->worldOrigin = {160, 160};
        g->worldCorner = {10, 10};
        g->Default();
        edit(*g);
        std::string error;
        // The module's resource file is opened around the save so that LM_SaveStyle can find the
        // module's resources, such as the style folder's name.
        const int16_t rsrc = ridedu::rsrc::OpenForkFile(LG_PLUGIN_DIR "/lightfx.rsrc", &error);
        ASSERT_GT(rsrc, 0) << error;
        ridedu::rsrc::ModuleResourceScope in(rsrc);
        ASSERT_EQ(LM_SaveStyle(PName(name), *g), 1);
    }

    static Pixel At(const Document &d, int x, int y)
    {
        // Points outside the image give -1 components, which match no real colour, so checks there
        // fail instead of reading out of range.
        if (x < 0 || y < 0 || x >= d.width || y >= d.height) return Pixel{-1, -1, -1};
        const size_t i = size_t(y) * size_t(d.width) + size_t(x);
        return Pixel{d.planes[0][i], d.planes[1][i], d.planes[2][i]};
    }
    Document Snapshot(const std::string &name)
    {
        Document d;
        std::string error;
        EXPECT_TRUE(ReadImage(dir.file(name), d, error)) << error;
        // A failed read leaves a 1×1 document, so later At calls never index missing planes.
        if (d.planes.size() < 3) d = Document::Make(kModeRGBColor, 1, 1, 0);
        return d;
    }
};

TEST_F(LightDialogTest, WellOptionDragTrashAndTheLimit)
{
    // From the well: a light made as CreateNewLight makes it, at the drop.
    RunOK("drag 36,336 100,80; ok");
    ASSERT_EQ(G().lightCount, 2);
    const LM_light_UI &n = G().lights[1];
    EXPECT_EQ(G().currentLight, 1);
    // Centres are relative to the default light's place at (160, 160): a drop at (100, 80) gives
    // (-60, -80).
    EXPECT_EQ(n.center.x, -60);
    EXPECT_EQ(n.center.y, -80);
    EXPECT_EQ(n.type, 2);
    EXPECT_EQ(n.intensity, 66);
    EXPECT_EQ(n.color[0] & n.color[1] & n.color[2], 65535);
    EXPECT_EQ(n.handleA.x, 30);
    EXPECT_EQ(n.handleB.x, -15);
    EXPECT_EQ(n.on, 1);

    // Option on a centre copies the light.
    Forget();
    // Choosing item 2 of pop-up 11 makes the light omni. An Option-drag from its centre to (220,
    // 200) copies it to centre (60, 40) and leaves the original at 0.
    RunOK("choose 11 2; drag 160,160 220,200 option; ok");
    ASSERT_EQ(G().lightCount, 2);
    EXPECT_EQ(G().lights[1].type, 0);
    EXPECT_EQ(G().lights[1].center.x, 60);
    EXPECT_EQ(G().lights[1].center.y, 40);
    EXPECT_EQ(G().lights[1].color[2], 0);  // the default light's yellow
    EXPECT_EQ(G().lights[0].center.x, 0);

    // Onto the trash: deleted; the last light stays, with alert 16002.
    Forget();
    RunOK("drag 36,336 100,80; drag 100,80 286,336; ok");
    EXPECT_EQ(G().lightCount, 1);
    EXPECT_EQ(G().lights[0].center.x, 0);
    Forget();
    // The trailing ok dismisses the alert shown for the last light.
    RunOK("drag 160,160 286,336; ok; ok");
    EXPECT_EQ(G().lightCount, 1);
    EXPECT_EQ(G().lights[0].center.x, 0);
    EXPECT_EQ(G().lights[0].center.y, 0);
    // Dropped outside the work area and the trash: back where it was.
    Forget();
    RunOK("drag 160,160 400,200; ok");
    EXPECT_EQ(G().lights[0].center.x, 0);
    // Moved inside it: kept there.
    Forget();
    RunOK("drag 160,160 200,120; ok");
    EXPECT_EQ(G().lights[0].center.x, 40);
    EXPECT_EQ(G().lights[0].center.y, -40);

    // Sixteen at most.
    Forget();
    std::string script;
    // One light exists already, so the first fifteen drops reach sixteen and the sixteenth drop is
    // refused. lights[15] is therefore the drop with i equal to 14.
    for (int i = 0; i < 16; ++i)
        script += "drag 36,336 " + std::to_string(30 + 16 * i) + "," + std::to_string(40 + 8 * i) + "; ";
    RunOK(script + "ok");
    EXPECT_EQ(G().lightCount, 16);
    EXPECT_EQ(G().lights[15].center.x, 30 + 16 * 14 - 160);
}

TEST_F(LightDialogTest, HandleDragsWithModifiers)
{
    // These are the hand cases driven through the dialog. A grab at (190, 190) is handleA's end,
    // part 4, and a drop at (200, 160) is the offset (40, 0). A second grab at (160, 181) is
    // handleB's end after Command turned it to (0, 21).
    const struct {
        const char *script;
        LM_vectori2 a, b;
        int radius;
    } cases[] = {
        {"drag 190,190 200,160; ok", {40, 0}, {0, 21}, 30},
        {"drag 190,190 200,160 shift; ok", {28, 28}, {-15, 15}, 30},
        {"drag 190,190 200,160 command; ok", {42, 0}, {0, 21}, 30},
        {"drag 190,190 200,160 command; drag 160,181 160,170; ok", {42, 0}, {0, 10}, 30},
        {"drag 190,190 200,160 command; drag 160,181 160,170; drag 160,170 160,160; ok", {42, 0}, {0, 0}, 30},
        // Held inside the work rectangle.
        {"drag 190,190 500,160; ok", {148, 0}, {0, 21}, 30},
        // Omni: the right handle dragged past the centre stays at radius 1.
        {"choose 11 2; drag 190,160 60,160; ok", {30, 30}, {-15, 15}, 1},
    };
    for (const auto &c : cases) {
        Forget();
        RunOK(c.script);
        const LM_light_UI &l = G().lights[0];
        EXPECT_EQ(l.handleA.x, c.a.x) << c.script;
        EXPECT_EQ(l.handleA.y, c.a.y) << c.script;
        EXPECT_EQ(l.handleB.x, c.b.x) << c.script;
        EXPECT_EQ(l.handleB.y, c.b.y) << c.script;
        EXPECT_EQ(l.radius, c.radius) << c.script;
    }
}

TEST_F(LightDialogTest, EnablingRules)
{
    // Bars of sliders 17 (intensity), 18 (focus) and 19 (height), left of
    // their thumbs: black when enabled, grey when not.
    auto bar = [](const Document &d, int item) {
        // The y of each slider's bar, indexed from item 17; x 400 lies left of the thumbs.
        const int y[] = {137, 165, 367};
        return At(d, 400, y[item - 17]);
    };
    // Item 9 toggles the light's on state: the first click turns it off for the off snapshot, and
    // the second turns it back on. Choosing item 2 of pop-up 12 picks a texture.
    RunOK("snapshot on.png; click 9; snapshot off.png; click 9; choose 11 2; snapshot omni.png; choose 12 2; "
          "snapshot texture.png; ok");
    const Document on = Snapshot("on.png"), off = Snapshot("off.png"), omni = Snapshot("omni.png"),
                   texture = Snapshot("texture.png");
    EXPECT_EQ(bar(on, 17), kBlack);
    EXPECT_EQ(bar(on, 18), kBlack);
    EXPECT_EQ(bar(on, 19), kGrey);  // no texture: no height
    EXPECT_EQ(bar(off, 17), kGrey);
    EXPECT_EQ(bar(off, 18), kGrey);
    EXPECT_EQ(bar(omni, 17), kBlack);
    EXPECT_EQ(bar(omni, 18), kGrey);  // focus is for spots
    EXPECT_EQ(bar(texture, 19), kBlack);
    // The light colour swatch: filled when on, an empty grey frame when off.
    EXPECT_EQ(At(on, 520, 136), kYellow);
    EXPECT_EQ(At(off, 520, 136), (Pixel{255, 255, 255}));
    EXPECT_EQ(At(off, 500, 136), kGrey);
    // The type pop-up (item 11) and the white-is-high box (item 10) show
    // no black when dimmed.
    auto black = [](const Document &d, int top, int left, int bottom, int right) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += At(d, x, y) == kBlack;
        return n;
    };
    EXPECT_GT(black(on, 98, 420, 116, 546), 0);
    EXPECT_EQ(black(off, 98, 420, 116, 546), 0);
    EXPECT_EQ(black(on, 336, 330, 352, 450), 0);
    EXPECT_GT(black(texture, 336, 330, 352, 450), 0);
    // Texture pop-up item 2 gave channel 1; in these runs, item n gives BumpChannel() n - 1.
    EXPECT_EQ(G().BumpChannel(), 1);
}

TEST_F(LightDialogTest, SnapshotsOfTheFigures)
{
    RunOK("snapshot spot.png; choose 11 2; snapshot omni.png; choose 11 3; drag 36,336 60,60; snapshot two.png; ok");
    const Document spot = Snapshot("spot.png"), omni = Snapshot("omni.png"), two = Snapshot("two.png");
    // The spot at (160, 160): its centre handle, its four grab handles and
    // a vertex of its ellipse (45 degrees: handleA / sqrt 2 + handleB / sqrt 2).
    EXPECT_EQ(At(spot, 157, 157), kGrey);
    EXPECT_EQ(At(spot, 163, 163), kGrey);
    EXPECT_EQ(At(spot, 160, 160), kYellow);
    for (const auto &h : {std::pair{190, 190}, {130, 130}, {145, 175}, {175, 145}}) {
        EXPECT_EQ(At(spot, h.first - 2, h.second - 2), kGrey) << h.first << "," << h.second;
        EXPECT_EQ(At(spot, h.first + 2, h.second + 2), kGrey) << h.first << "," << h.second;
        EXPECT_EQ(At(spot, h.first, h.second), kYellow) << h.first << "," << h.second;
    }
    // The ellipse vertex at 45 degrees: (30, 30)/√2 + (-15, 15)/√2 is (10.6, 31.8). Added to (160,
    // 160) and rounded, that is (171, 192).
    EXPECT_EQ(At(spot, 171, 192), kYellow);
    // Omni: handles left, top, right and bottom of a circle of radius 30.
    for (const auto &h : {std::pair{130, 160}, {160, 130}, {190, 160}, {160, 190}}) {
        EXPECT_EQ(At(omni, h.first - 2, h.second - 2), kGrey) << h.first << "," << h.second;
        EXPECT_EQ(At(omni, h.first, h.second), kYellow) << h.first << "," << h.second;
    }
    EXPECT_NE(At(omni, 190 - 2, 190 - 2), kGrey);  // the spot's handle is gone
    // A new light is current: the old one shows its centre alone.
    EXPECT_EQ(At(two, 157, 157), kGrey);
    EXPECT_EQ(At(two, 160, 160), kYellow);
    EXPECT_NE(At(two, 188, 188), kGrey);
    EXPECT_NE(At(two, 128, 128), kGrey);
    EXPECT_EQ(At(two, 57, 57), kGrey);
    // The new light's handleA (30, 30) puts its grab handle at (90, 90); its frame shows 2 pixels
    // up and left.
    EXPECT_EQ(At(two, 60 + 30 - 2, 60 + 30 - 2), kGrey);
}

TEST_F(LightDialogTest, TheTrashInvertsUnderALight)
{
    // The snapshot "screen" step captures the whole screen, so the dialog's coordinates are
    // shifted by its bounds, centred for 560×420. All 32×32 trash pixels must be the inverse of
    // the plain ones.
    RunOK("snapshot plain.png; drag 160,160 286,336; snapshot over.png screen; ok; ok");
    const Document plain = Snapshot("plain.png"), over = Snapshot("over.png");
    const Rect bounds = ridedu::utils::CenteredBounds(560, 420);
    int inverted = 0;
    for (int y = 320; y < 352; ++y)
        for (int x = 270; x < 302; ++x) {
            const Pixel p = At(plain, x, y), q = At(over, bounds.left + x, bounds.top + y);
            inverted += q == Pixel{255 - p.r, 255 - p.g, 255 - p.b};
        }
    EXPECT_EQ(inverted, 32 * 32);
}

TEST_F(LightDialogTest, CancelFirstRunAndLater)
{
    Handle settings = nullptr;
    // A cancelled first run must leave the data word at 0, as the entry frees the state when a
    // first dialog fails.
    FilterRunReport report = Run("drag 36,336 100,80; cancel", &settings);
    EXPECT_EQ(report.result, resultCancelled);
    EXPECT_EQ(module->dataCell(symbol), 0);
    if (settings) DisposeHandle(settings);

    RunOK("drag 36,336 100,80; ok");
    ASSERT_EQ(G().lightCount, 2);
    settings = nullptr;
    // A cancel in a later run keeps the state, but drops this run's edits: the deleted light and
    // the moved one are as before.
    report = Run("drag 100,80 286,336; drag 160,160 200,200; cancel", &settings);
    EXPECT_EQ(report.result, resultCancelled);
    ASSERT_NE(module->dataCell(symbol), 0);
    EXPECT_EQ(G().lightCount, 2);
    EXPECT_EQ(G().lights[1].center.x, -60);
    EXPECT_EQ(G().lights[0].center.x, 0);
    if (settings) DisposeHandle(settings);
}

TEST_F(LightDialogTest, ALaterRunGathersTheTextureWithTheTiles)
{
    // A texture chosen in one run comes with the preview tiles of the
    // next (the settings stay with the module), at a scale above 1.
    Document big = Pattern(700, 500);
    Handle settings = nullptr;
    FilterRunReport report = Run("choose 12 3; ok", &settings, &big);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(G().BumpChannel(), 2);
    EXPECT_EQ(G().previewScale, 4);
    report = Run("snapshot again.png; ok", &settings, &big);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_TRUE(unused.empty());
    // An extra channel as texture, then a document without it: the tiles
    // ask for no texture and the dialog sets none.
    Document extra = Document::Make(kModeRGBColor, 300, 200, 1);
    for (size_t i = 0; i < extra.planes[3].size(); ++i) extra.planes[3][i] = uint8_t(i * 7);
    report = Run("choose 12 5; ok", &settings, &extra);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(G().BumpChannel(), 4);
    Document plain = Pattern(300, 200);
    report = Run("ok", &settings, &plain);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_TRUE(unused.empty());
    EXPECT_EQ(G().BumpChannel(), 0);
    if (settings) DisposeHandle(settings);
}

TEST_F(LightDialogTest, ATargetAbove64TimesTheSlotStillGetsItsDialog)
{
    // 13,000 wide: scale 65, one sample a preview tile (a tile edge of 0
    // would have ended the run before the dialog).
    Document wide = Pattern(13000, 16);
    Handle settings = nullptr;
    const FilterRunReport report = Run("drag 36,336 100,80; ok", &settings, &wide);
    EXPECT_TRUE(report.ok()) << report.message();
    EXPECT_TRUE(unused.empty());
    EXPECT_EQ(G().previewScale, 65);
    EXPECT_EQ(G().lightCount, 2);
    if (settings) DisposeHandle(settings);
}

TEST_F(LightDialogTest, StylesSaveOverwriteAndBytes)
{
    // Click 4 opens the name entry. The first ok saves, and the second closes the dialog.
    RunOK("drag 36,336 100,80; click 4; type 4 Dusk; ok; ok");
    const std::vector<uint8_t> dusk = StyleBytes("Dusk");
    ASSERT_FALSE(dusk.empty());
    // The bytes are the setting's own, as LM_globals::Write puts them.
    {
        std::string error;
        const int16_t rsrc = ridedu::rsrc::OpenForkFile(LG_PLUGIN_DIR "/lightfx.rsrc", &error);
        ridedu::rsrc::ModuleResourceScope in(rsrc);
        // A direct save of the resulting setting must give the same bytes as the dialog's save.
        ASSERT_EQ(LM_SaveStyle(PName("Check"), G()), 1);
    }
    EXPECT_EQ(StyleBytes("Check"), dusk);
    // An existing name asks first; declining goes back to the name.
    RunOK("drag 160,160 250,250; click 4; type 4 Dusk; ok; cancel; type 4 Dawn; ok; ok");
    EXPECT_EQ(StyleBytes("Dusk"), dusk);
    EXPECT_NE(StyleBytes("Dawn"), dusk);
    // Accepting replaces it.
    RunOK("click 4; type 4 Dusk; ok; ok; ok");
    // The setting has not changed since Dawn was saved, so the replaced Dusk equals Dawn.
    EXPECT_EQ(StyleBytes("Dusk"), StyleBytes("Dawn"));
}

TEST_F(LightDialogTest, LockedStylesAndABadFile)
{
    SaveStyle("Locked", [](LM_globals &g) { g.gloss = 7; });
    // A read-only file is what the style code treats as locked.
    ASSERT_EQ(chmod((Styles() / "Locked").c_str(), 0444), 0);
    const std::vector<uint8_t> locked = StyleBytes("Locked");
    // Save over it: replace? yes; 16010; back to the name, cancelled.
    RunOK("click 4; type 4 Locked; ok; ok; ok; cancel; ok");
    EXPECT_EQ(StyleBytes("Locked"), locked);
    // Delete it: 16009.
    RunOK("choose 20 2; click 23; ok; ok");
    EXPECT_EQ(StyleBytes("Locked"), locked);
    chmod((Styles() / "Locked").c_str(), 0644);

    // A style that lists but does not load: 16008, nothing changes.
    fs::remove(Styles() / "Locked");
    // The mark, the magic and the format tag are right, but the file ends well before the 36-byte
    // header does, so the style lists but cannot load.
    const uint8_t bad[] = {0x42, 0x42, 'L', 'G', 'L', 'M', 0, 0, 0, 144, 0, 0};
    std::ofstream(Styles() / "Bad", std::ios::binary).write(reinterpret_cast<const char *>(bad), sizeof bad);
    Forget();
    // After the failed load, the moved light and the default gloss 128 remain.
    RunOK("drag 160,160 200,120; choose 20 2; ok; ok");
    EXPECT_EQ(G().lightCount, 1);
    EXPECT_EQ(G().lights[0].center.x, 40);
    EXPECT_EQ(G().gloss, 128);
}

TEST_F(LightDialogTest, DefaultFirstAndNamesWithPunctuation)
{
    // The style named Default is menu item 1. A first run loads it, and the delete button (item
    // 23) leaves it; Aardvark then is item 2.
    SaveStyle("Aardvark", [](LM_globals &g) { g.gloss = 11; });
    SaveStyle("Default", [](LM_globals &g) { g.gloss = 22; });
    // A first run loads the default style; it is item 1 and cannot be deleted.
    RunOK("click 23; ok");
    EXPECT_EQ(G().gloss, 22);
    EXPECT_EQ(G().StyleIndex(), 1);
    Forget();
    RunOK("choose 20 2; ok");
    EXPECT_EQ(G().gloss, 11);

    // Names with '.', ':', '/' and ';' save, list and load. Each is saved
    // with its own gloss (a click on the gloss slider's bar).
    const struct {
        const char *typed, *native;
        int x;
    } names[] = {{".dot", "*dot", 400}, {"a:b", "a-b", 420}, {"x/y", "x:y", 440}, {"p;q", "p;q", 460}};
    std::set<int> glosses;
    for (const auto &n : names) {
        Forget();
        RunOK(std::string("click ") + std::to_string(n.x) + ",193; click 4; type 4 \"" + n.typed + "\"; ok; ok");
        glosses.insert(G().gloss);
        ASSERT_TRUE(fs::exists(Styles() / n.native)) << n.native;
    }
    EXPECT_EQ(glosses.size(), 4u);
    // The menu: Default, then the others in folder order; each loads its
    // own gloss.
    glosses.insert(11);
    std::set<int> loaded;
    // Items 2 to 6 are Aardvark and the four punctuated styles in folder order. Comparing sets
    // checks that each item loads its own gloss without fixing that order.
    for (int item = 2; item <= 6; ++item) {
        Forget();
        RunOK("choose 20 " + std::to_string(item) + "; ok");
        loaded.insert(G().gloss);
    }
    EXPECT_EQ(loaded, glosses);
}

TEST_F(LightDialogTest, AStyleWithMoreChannelsLoadsWithoutTexture)
{
    // Channel 9 is beyond the three planes of the default document, so the loaded style drops its
    // texture. Channel 2 fits and is kept.
    SaveStyle("Wide", [](LM_globals &g) { g.SetBumpChannel(9); });
    RunOK("choose 20 2; ok");
    EXPECT_EQ(G().BumpChannel(), 0);
    Forget();
    fs::remove(Styles() / "Wide");
    SaveStyle("Green", [](LM_globals &g) { g.SetBumpChannel(2); });
    RunOK("choose 20 2; ok");
    EXPECT_EQ(G().BumpChannel(), 2);
}

}  // namespace
