// The option dialogs: the tool and cursor rules, the view's zoom steps, the
// colour-picker request, and whole exports answered by a script through
// the indexed and RGB dialogs, the files read back by giflib's giftext.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../../../../host/testsupport/TempDir.h"
#include "FakeExportHost.h"
#include "GifDialogs.h"
#include "GifExport.h"
#include "ridedu/EventSource.h"
#include "ridedu/Files.h"
#include "ridedu/MemoryControl.h"
#include "ridedu/Resources.h"
#include "ridedu/Script.h"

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
    EXPECT_EQ(q.unused10, 0);
    EXPECT_EQ(q.fourth, 0);
    EXPECT_EQ(q.reserved28, 0);
    EXPECT_EQ(q.prompt, prompt);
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

}  // namespace
