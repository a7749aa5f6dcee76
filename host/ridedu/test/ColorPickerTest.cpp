// GetColor driven by scripts: the `color` answer, typing into the picker's
// fields, cancel, a field out of range, the swatch, and a script that runs
// out while the picker waits.
#include <unistd.h>

#include "ToolboxTestSupport.h"
#include "ridedu/windows/ColorPicker.h"
#include "ridedu/quickdraw/Screen.h"

using namespace uitest;

namespace {

class ColorPickerTest : public ToolboxTest {};

bool Same(const RGBColor &a, const RGBColor &b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace

TEST_F(ColorPickerTest, ScriptsAnswerByColourOrByTypingIntoTheFields)
{
    // 0x8080 shows as 128, 0x0101 as 1, 0xFF00 as 254 (nearest).
    const RGBColor in{0x8080, 0x0101, 0xFF00};
    struct Case {
        std::string script;
        bool ok;
        RGBColor out;
    } cases[] = {
        {"color 255,128,0", true, {65535, 32896, 0}},
        {"type 3 10; type 4 20; type 5 30; ok", true, {2570, 5140, 7710}},
        {"type 4 0; key return", true, {32896, 0, 65278}},    // untouched fields keep the nearest value
        {"key tab; key 7; ok", true, {32896, 7 * 257, 65278}},  // Tab moves to green
        {"type 3 300; ok; ok; type 3 30; ok", true, {30 * 257, 257, 65278}},  // an alert, then a fix
        {"type 3 9; cancel", false, in},
        {"type 3 9; key escape", false, in},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        RGBColor out{1, 2, 3};
        const bool ok = GetColor(Point{0, 0}, P("Choose a foreground colour:"), &in, &out);
        EXPECT_FALSE(ridedu::events::RunStopped()) << ridedu::events::StopMessage();
        EXPECT_EQ(ok, c.ok);
        EXPECT_TRUE(Same(out, c.out)) << out.red << " " << out.green << " " << out.blue;
        EXPECT_TRUE(ridedu::windows::WindowList().empty());
    }
}

TEST_F(ColorPickerTest, TheSwatchShowsTheNewColourAboveTheOriginal)
{
    const std::string png = "/tmp/ridedu-picker-" + std::to_string(::getpid()) + ".png";
    Script("type 3 255; type 4 0; type 5 0; snapshot " + png + "; cancel");
    const RGBColor in{0, 0, 65535};
    RGBColor out{};
    EXPECT_FALSE(GetColor(Point{60, 60}, P("Colour:"), &in, &out));
    ridedu::screen::Pixels pixels;
    std::string error;
    ASSERT_TRUE(ridedu::screen::ReadPNG(png, pixels, error)) << error;
    std::remove(png.c_str());
    auto at = [&](int h, int v) {
        const size_t i = (size_t(v) * size_t(pixels.width) + size_t(h)) * 3;
        return RGB{pixels.rgb[i], pixels.rgb[i + 1], pixels.rgb[i + 2]};
    };
    // The swatch is item 10, 48 200 128 300.
    EXPECT_EQ(at(250, 60), (RGB{255, 0, 0}));
    EXPECT_EQ(at(250, 110), (RGB{0, 0, 255}));
}

TEST_F(ColorPickerTest, AScriptThatRunsOutStopsNamingThePicker)
{
    Script("type 3 1");
    const RGBColor in{1, 2, 3};
    RGBColor out{};
    EXPECT_FALSE(GetColor(Point{-1, -1}, nullptr, &in, &out));
    EXPECT_TRUE(Same(out, in));
    ASSERT_TRUE(ridedu::events::RunStopped());
    EXPECT_NE(ridedu::events::StopMessage().find("the colour picker"), std::string::npos)
        << ridedu::events::StopMessage();
}
