// The option dialogs: the tool and cursor rules, the view's zoom steps, the
// colour-picker request, and whole exports answered by a script through
// the indexed and RGB dialogs, the files read back by giflib's giftext.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../../../../host/testsupport/TempDir.h"
#include "FakeExportHost.h"
#include "GifDialogs.h"
#include "GifExport.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/events/Script.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/quickdraw/Screen.h"
#include "ridedu/windows/Windows.h"

using namespace gifx;
using gifxtest::FakeDocument;
using gifxtest::FakeExportHost;

namespace {

TEST(GifDialogTools, ToolAndCursorFollowSelectedToolAndKeys)
{
    struct Case {
        ToolType selected;
        ToolKeys keys;
        ToolType active;
        int16_t cursor;
    };
    const ToolKeys none{}, space{true}, cmd{false, true}, shift{false, false, true}, opt{false, false, false, true};
    const ToolKeys spaceOpt{true, false, false, true}, spaceCmd{true, true};
    const Case cases[] = {
        {kHandTool, none, kHandTool, 2001},        {kHandTool, opt, kZoomOutTool, 2003},
        {kHandTool, cmd, kZoomInTool, 2002},       {kHandTool, shift, kHandTool, 2001},
        {kAddTool, space, kHandTool, 2001},        {kAddTool, spaceOpt, kZoomOutTool, 2003},
        {kRemoveTool, spaceCmd, kZoomInTool, 2002}, {kZoomInTool, none, kZoomInTool, 2002},
        {kZoomInTool, opt, kZoomOutTool, 2003},    {kZoomOutTool, none, kZoomOutTool, 2003},
        {kZoomOutTool, cmd, kZoomInTool, 2002},    {kAddTool, none, kAddTool, 2004},
        {kAddTool, cmd, kRemoveTool, 2005},        {kRemoveTool, shift, kAddTool, 2004},
        {kRemoveTool, none, kRemoveTool, 2005},    {kAddTool, opt, kAddTool, 2004},
    };
    for (const Case &c : cases) {
        const ToolType t = ActiveToolFor(c.selected, c.keys);
        EXPECT_EQ(t, c.active) << "selected " << c.selected;
        EXPECT_EQ(GetToolCursorID(t), c.cursor);
    }
    EXPECT_EQ(GetToolCursorID(6), 0);
    EXPECT_EQ(GetToolCursorID(kEyedropperTool), 2000);
    EXPECT_EQ(ToolTypeToToolSlot(kHandTool, false), 9);
    EXPECT_EQ(ToolTypeToToolSlot(kZoomOutTool, false), 10);
    EXPECT_EQ(ToolTypeToToolSlot(kRemoveTool, false), 11);
    EXPECT_EQ(ToolTypeToToolSlot(kZoomInTool, true), 7);
    EXPECT_EQ(ToolTypeToToolSlot(kHandTool, true), 6);
}

TEST(GifDialogView, ZoomStepsStopAtTheirLimitsAndPanningStaysInside)
{
    ViewGeometry g;
    const Rect box{12, 12, 312, 412};  // 298 x 398 inside the frame
    InitViewGeometry(g, box, 1000, 500);
    EXPECT_EQ(g.maxReduction, 4);  // ceil(1000 / 300)
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ZoomStep(g, false, false));
    EXPECT_EQ(g.reduction, 4);
    EXPECT_FALSE(ZoomStep(g, false, false));
    for (int i = 0; i < 3 + 15; ++i) EXPECT_TRUE(ZoomStep(g, true, false));
    EXPECT_EQ(g.magnification, 16);
    EXPECT_FALSE(ZoomStep(g, true, false));
    // Centred far outside, the rectangle is pulled back inside the image.
    const Point far{-500, 9000};
    CalculateViewRects(g.imageRect, g.viewRect, g.box, g.reduction, g.magnification, g.rows, g.columns, &far);
    EXPECT_EQ(g.imageRect.top, 0);
    EXPECT_EQ(g.imageRect.right, 500);
    EXPECT_GT(g.imageRect.bottom, g.imageRect.top);
    EXPECT_LT(g.imageRect.left, g.imageRect.right);

    // A huge image: reduction 16 at most, the view starting top-left.
    InitViewGeometry(g, box, 30000, 100);
    EXPECT_EQ(g.maxReduction, 16);
    // ... shown at 1:1 about the centre of its top-left 16 x 16 boxes.
    EXPECT_EQ(g.imageRect.top, 16 * 300 / 2 - 150);  // centre 2400, extent 299
    EXPECT_EQ(g.imageRect.bottom - g.imageRect.top, 299);
}

TEST(GifDialogPicker, RequestCarriesTheStartColourAndZeros)
{
    ColorPickerRequest q;
    std::memset(&q, 0xAB, sizeof q);
    static const uint8_t prompt[] = "\x03Pick";
    FillPickerRequest(q, RGBColor{192 * 257, 7 * 257, 255 * 257}, prompt);
    EXPECT_EQ(q.size, 36);
    EXPECT_EQ(q.red, 192);
    EXPECT_EQ(q.green, 7);
    EXPECT_EQ(q.blue, 255);
    EXPECT_EQ(q.reserved_10, 0);
    EXPECT_EQ(q.reserved_12, 0);
    EXPECT_EQ(q.reserved_16, 0);
    EXPECT_EQ(q.reserved_26, 0);
    EXPECT_EQ(q.reserved_28, 0);
    EXPECT_EQ(q.prompt, prompt);
}


// A person at a dialog, one action each time the dialog waits for input:
// keys held from one action to the next, the pointer moved, presses that
// last through the StillDown calls of a drag path, and looks at the
// dialog (its cursor, a button's title, the pixels of its window). What
// is looked at is kept for the test to judge after the run.
class PersonSource : public ridedu::events::EventSource {
public:
    using Action = std::function<void()>;
    std::vector<Action> actions;

    void Pump(uint32_t) override
    {
        namespace ev = ridedu::events;
        if (ev::RunStopped()) return;
        if (ev::ButtonIsDown()) {
            ev::ReleaseButton();
            return;
        }
        if (next_ < actions.size()) {
            if (!FrontWindow()) return;
            actions[next_++]();
            return;
        }
        if (++idle_ > 100) ev::StopRun("the person's actions ended while a dialog waited");
    }
    bool StepPress() override
    {
        namespace ev = ridedu::events;
        if (!ev::ButtonIsDown()) return false;
        if (pathNext_ < path_.size()) {
            ev::MoveMouse(path_[pathNext_++]);
            return true;
        }
        ev::ReleaseButton();
        return false;
    }
    int16_t ChoosePopUpItem(MenuHandle, Point, int16_t) override
    {
        ridedu::events::ReleaseButton();
        return 0;
    }

    // Actions.
    static Point Global(int16_t x, int16_t y)
    {
        GrafPtr saved;
        GetPort(&saved);
        SetPort(FrontWindow());
        Point p{y, x};
        LocalToGlobal(&p);
        SetPort(saved);
        return p;
    }
    void Keys(const ToolKeys &k)
    {
        actions.push_back([this, k] { HoldKeys(k); });
    }
    void Move(int16_t x, int16_t y, const ToolKeys &k = {})
    {
        actions.push_back([this, x, y, k] {
            HoldKeys(k);
            ridedu::events::MoveMouse(Global(x, y));
        });
    }
    void Press(int16_t x, int16_t y, const ToolKeys &k = {}, std::vector<std::pair<int16_t, int16_t>> path = {})
    {
        actions.push_back([this, x, y, k, path] {
            HoldKeys(k);
            path_.clear();
            pathNext_ = 0;
            for (auto [px, py] : path) path_.push_back(Global(px, py));
            ridedu::events::MoveMouse(Global(x, y));
            ridedu::events::PressButton();
        });
    }
    void Look(std::function<void()> look) { actions.push_back(std::move(look)); }
    // OK, the file dialog that follows answered with `path`.
    void Ok(const std::string &path)
    {
        Keys({});
        actions.push_back([path] { ridedu::events::PushFileAnswer(path); });
        Press(506, 418);
    }

private:
    void HoldKeys(const ToolKeys &k)
    {
        namespace ev = ridedu::events;
        ev::SetKeyDown(kKeySpace, k.space);
        ev::SetKeyDown(kKeyCommand, k.command);
        ev::SetKeyDown(kKeyShift, k.shift);
        ev::SetKeyDown(kKeyOption, k.option);
    }
    size_t next_ = 0;
    int idle_ = 0;
    std::vector<Point> path_;
    size_t pathNext_ = 0;
};

bool CursorIs(int16_t id)
{
    CursHandle c = GetCursor(id);
    return c && std::memcmp(&ridedu::qd::CurrentCursor(), *c, sizeof(Cursor)) == 0;
}

std::string ButtonTitle(int16_t item)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(FrontWindow(), item, &type, &h, &r);
    Str255 title;
    GetControlTitle(reinterpret_cast<ControlHandle>(h), title);
    return std::string(reinterpret_cast<const char *>(title + 1), title[0]);
}

// The colour of a pixel of the front window (local x, y) as drawn now.
RGBtuple PixelAt(int x, int y)
{
    ridedu::screen::Pixels px;
    if (!ridedu::screen::WindowContent(FrontWindow(), px) || x >= px.width || y >= px.height) return {};
    const uint8_t *p = &px.rgb[(size_t(y) * px.width + x) * 3];
    return RGBtuple{0, p[0], p[1], p[2]};
}

class GifDialogRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        static testsupport::TempDir data("gifx-dlg-data");
        setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
        if (std::system("command -v giftext >/dev/null 2>&1") != 0) GTEST_SKIP() << "giftext missing";
        std::string error;
        moduleFile_ = ridedu::rsrc::OpenForkFile(GIFX_RSRC, &error);
        ASSERT_GT(moduleFile_, 0) << error;
        scope_ = std::make_unique<ridedu::rsrc::ModuleResourceScope>(moduleFile_);
        SetChoicesProc(nullptr, nullptr);
    }
    void TearDown() override
    {
        scope_.reset();
        ridedu::events::SetEventSource(nullptr);
    }
    int16_t RunPerson(FakeDocument doc, std::shared_ptr<PersonSource> person)
    {
        ridedu::events::SetEventSource(person);
        FakeExportHost host(std::move(doc));
        return host.Run();
    }
    int16_t Run(FakeDocument doc, const std::string &steps)
    {
        std::vector<ridedu::script::Step> parsed;
        std::string error;
        EXPECT_TRUE(ridedu::script::ParseScript(steps, "", parsed, error)) << error;
        ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(std::move(parsed), "", 50));
        FakeExportHost host(std::move(doc));
        return host.Run();
    }
    std::string GifText(const std::string &path)
    {
        std::string out;
        if (FILE *p = popen(("giftext " + path + " 2>&1").c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    // 64 x 48: entry 0 red on the left half, entry 1 blue on the right; the
    // palette holds 4 entries, entry 2 and 3 unused.
    static FakeDocument Indexed()
    {
        FakeDocument d = FakeDocument::Indexed(64, 48);
        d.red[0] = 255;
        d.blue[1] = 255;
        d.green[2] = 255;
        d.red[3] = d.green[3] = 90;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) d.planes[0][size_t(y) * 64 + x] = x < 32 ? 0 : 1;
        return d;
    }
    testsupport::TempDir dir_{"gifx-dlg"};
    int16_t moduleFile_ = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope_;
};

// The view (item 3, 12..312 x 12..412) shows the 64 x 48 image at 1:1
// centred: columns 180..244, rows 138..186.
TEST_F(GifDialogRun, IndexedClickOnViewMarksTheColourUnderTheCursor)
{
    const std::string out = dir_.file("marked.gif"), shot = dir_.file("indexed-dialog.png");
    ASSERT_EQ(Run(Indexed(), "click 230,150; snapshot " + shot + "; click 6; file " + out + "; ok"), 0);
    const std::string text = GifText(out);
    EXPECT_NE(text.find("Transparency on: yes"), std::string::npos) << text;
    // Entries in use are compacted: red 0, blue (transparent) 1.
    EXPECT_NE(text.find("Transparent Index: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Non Interlaced"), std::string::npos) << text;
    EXPECT_NE(text.find("BitsPerPixel = 1"), std::string::npos) << text;
    // The snapshot is kept as an artefact; the marked half shows the
    // marking colour (192 grey) in the view.
    EXPECT_TRUE(std::filesystem::exists(shot));
    if (const char *keep = std::getenv("GIFX_ARTEFACTS")) std::filesystem::copy_file(shot, std::string(keep) + "/indexed-dialog.png", std::filesystem::copy_options::overwrite_existing);
}

TEST_F(GifDialogRun, IndexedCommandClickUnmarksAndOptionCancelResets)
{
    const std::string out = dir_.file("plain.gif");
    // Mark red, unmark it again with Command; mark blue, then Option +
    // Cancel clears every mark and the dialog goes on.
    ASSERT_EQ(Run(Indexed(), "click 190,150; click 190,150 command; click 230,150; click 2 option; file " + out +
                                 "; ok"),
              0);
    const std::string text = GifText(out);
    EXPECT_EQ(text.find("Transparency on: yes"), std::string::npos) << text;
    EXPECT_NE(text.find("Image is Interlaced"), std::string::npos) << text;
}

TEST_F(GifDialogRun, IndexedCancelStops)
{
    EXPECT_EQ(Run(Indexed(), "cancel"), resultUserStopped);
}

TEST_F(GifDialogRun, RGBCountFieldFollowsThePaletteKind)
{
    FakeDocument d = FakeDocument::RGB(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) d.Set(x, y, uint8_t(x * 16), uint8_t(y * 16), 0);
    // Exact (256 colours): the field is disabled and typing stops the run.
    EXPECT_NE(Run(d, "type 13 16; ok"), 0);
    // Adaptive enables it: 16 colours give a 4-bit file.
    const std::string out = dir_.file("adaptive.gif"), shot = dir_.file("rgb-dialog.png");
    ASSERT_EQ(Run(d, "choose 10 2; type 13 16; snapshot " + shot + "; file " + out + "; ok"), 0);
    EXPECT_NE(GifText(out).find("BitsPerPixel = 4"), std::string::npos) << GifText(out);
    // Back on Exact it is disabled again.
    EXPECT_NE(Run(d, "choose 10 2; choose 10 1; type 13 16; ok"), 0);
}

// The indexed dialog's tool buttons: 9 hand, 10 zoom, 11 eyedropper (at
// 444, 474 and 504 across, 48 down); the view's centre is 212,162.
TEST_F(GifDialogRun, IndexedCursorFollowsToolAndKeysOverTheView)
{
    const ToolKeys none{}, space{true}, cmd{false, true}, shift{false, false, true}, opt{false, false, false, true};
    const ToolKeys spaceOpt{true, false, false, true}, spaceCmd{true, true};
    const ToolKeys keys[] = {none, space, cmd, shift, opt, spaceOpt, spaceCmd};
    struct Row {
        const char *tool;
        int16_t buttonX;      // 0: the tool the dialog starts with
        bool optionClick;     // Option toggles the zoom direction or the eyedropper's mode
        int16_t cursors[7];   // for the keys above
    };
    // 2001 hand, 2002 zoom in, 2003 zoom out, 2004 add, 2005 remove.
    const Row rows[] = {
        {"add (the start)", 0, false, {2004, 2001, 2005, 2004, 2004, 2003, 2002}},
        {"hand", 444, false, {2001, 2001, 2002, 2001, 2003, 2003, 2002}},
        {"zoom in", 474, false, {2002, 2001, 2002, 2002, 2003, 2003, 2002}},
        {"zoom out", 474, true, {2003, 2001, 2002, 2003, 2003, 2003, 2002}},
        {"remove", 504, true, {2005, 2001, 2005, 2004, 2005, 2003, 2002}},
    };
    for (const Row &row : rows) {
        auto person = std::make_shared<PersonSource>();
        std::vector<int> seen;
        if (row.buttonX) person->Press(row.buttonX, 48, ToolKeys{false, false, false, row.optionClick});
        for (const ToolKeys &k : keys) {
            // Away from the view first, so that every look sees a cursor
            // set for these keys.
            person->Move(500, 300);
            person->Move(212, 162, k);
            person->Look([&seen] {
                int found = 0;
                for (int16_t id = 2000; id <= 2005; ++id)
                    if (CursorIs(id)) found = id;
                seen.push_back(found);
            });
        }
        person->Ok(dir_.file(std::string(row.tool) + ".gif"));
        EXPECT_EQ(RunPerson(Indexed(), person), 0) << row.tool << ": " << ridedu::events::StopMessage();
        ASSERT_EQ(seen.size(), 7u) << row.tool;
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(seen[i], row.cursors[i]) << row.tool << ", keys #" << i;
    }
}

TEST_F(GifDialogRun, IndexedOptionTurnsCancelIntoReset)
{
    auto person = std::make_shared<PersonSource>();
    std::vector<std::string> titles;
    auto look = [&titles] { titles.push_back(ButtonTitle(2)); };
    person->Look(look);
    person->Keys(ToolKeys{false, false, false, true});
    person->Look(look);
    person->Keys({});
    person->Look(look);
    person->Ok(dir_.file("title.gif"));
    ASSERT_EQ(RunPerson(Indexed(), person), 0) << ridedu::events::StopMessage();
    EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Reset", "Cancel"}));
}

// 256 x 192 RGB-coded by position: entry (row / 16) * 16 + column / 16,
// red the column, green the row of the entry's cell. At 1:1 it fits the
// view; at 2:1 it does not, and the view can be panned.
TEST_F(GifDialogRun, IndexedZoomAboutTheClickAndPanningStaysInside)
{
    FakeDocument d = FakeDocument::Indexed(256, 192);
    for (int i = 0; i < 256; ++i) {
        d.red[i] = uint8_t((i % 16) * 16);
        d.green[i] = uint8_t((i / 16) * 16);
    }
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) d.planes[0][size_t(y) * 256 + x] = uint8_t((y / 16) * 16 + x / 16);
    auto person = std::make_shared<PersonSource>();
    std::vector<RGBtuple> px;
    auto look = [&px](int x, int y) { return [&px, x, y] { px.push_back(PixelAt(x, y)); }; };
    // The zoom text's two numbers (magnification ^0, reduction ^1) at each look.
    std::vector<std::string> zoomText;
    auto readZoom = [&zoomText] { zoomText.push_back(ridedu::dialogs::ParamTextString(0) + ":" + ridedu::dialogs::ParamTextString(1)); };
    // At 1:1 the image's centre (column 128, row 96) is at the view's
    // centre 212,162, so column 136, row 104 (inside cell (8, 6)) is at
    // 220,170.
    person->Look(look(220, 170));
    person->Press(474, 48);                 // the zoom tool
    person->Look(readZoom);
    person->Press(220, 170);                // zoom in: that point comes to the centre, at 2:1
    person->Look(readZoom);
    person->Look(look(212, 162));           // cell (8, 6)
    person->Look(look(212 + 8, 162));       // 4 image columns on: 140, cell 8 still
    person->Look(look(212 + 20, 162));      // 10 on: 146, cell 9
    // The hand pans far past the image's top-left corner: the view stops
    // there, the corner's cell at the view's top-left, no background.
    person->Press(444, 48);
    person->Press(60, 60, {}, {{200, 200}, {400, 300}, {411, 311}});
    person->Look(look(14, 14));
    // ... and past its bottom-right corner.
    person->Press(400, 300, {}, {{200, 100}, {13, 13}, {-300, -300}});
    person->Look(look(410, 310));
    // Option held, the zoom tool zooms out: 1:1, the background about it.
    person->Press(474, 48);
    person->Press(212, 162, ToolKeys{false, false, false, true});
    person->Look(readZoom);
    person->Look(look(14, 14));
    person->Ok(dir_.file("zoom.gif"));
    ASSERT_EQ(RunPerson(std::move(d), person), 0) << ridedu::events::StopMessage();
    ASSERT_EQ(px.size(), 7u);
    // "Zoom 1:1", then 2:1 after the zoom in, then 1:1 again (one-digit
    // numbers are padded with a space).
    EXPECT_EQ(zoomText, (std::vector<std::string>{" 1:1", " 2:1", " 1:1"}));
    auto cell = [](const RGBtuple &c) { return std::make_pair(c.red / 16, c.green / 16); };
    EXPECT_EQ(cell(px[0]), std::make_pair(8, 6));
    EXPECT_EQ(cell(px[1]), std::make_pair(8, 6));
    EXPECT_EQ(cell(px[2]), std::make_pair(8, 6));
    EXPECT_EQ(cell(px[3]), std::make_pair(9, 6));
    EXPECT_EQ(cell(px[4]), std::make_pair(0, 0));
    EXPECT_EQ(cell(px[5]), std::make_pair(15, 11));
    // The background's grey (an image cell has no blue).
    EXPECT_EQ(px[6].red, px[6].green) << "the view's corner shows the background at 1:1";
    EXPECT_EQ(px[6].green, px[6].blue);
    EXPECT_GT(px[6].red, 0);
}

}  // namespace
