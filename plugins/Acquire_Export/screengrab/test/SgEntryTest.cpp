// The entry's selectors without a capture, and a run whose display nobody
// sits at, and the clipping of a rectangle moved past the screen. No Xt
// headers here: the protocol's Boolean is the Toolbox's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ScreenGrab.h"
#include "protocol/AcquireExport.h"

extern "C" void ScreenGrabEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

TEST(ScreenGrabEntry, SelectorsWithoutACapture)
{
    AcquireRecord r{};
    intptr_t data = 0;
    int16_t result = 99;
    r.memoryBudget = 1 << 20;
    ScreenGrabEntry(4, &r, &data, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.memoryBudget, 0);
    for (int16_t s : {5, 6, -1, 100}) {
        result = 99;
        ScreenGrabEntry(s, &r, &data, &result);
        EXPECT_EQ(result, -30000) << s;
    }
    // Continue with nothing captured: no image is -108; finish is harmless.
    ScreenGrabEntry(2, &r, &data, &result);
    EXPECT_EQ(result, -108);
    EXPECT_EQ(r.pixels, nullptr);
    ScreenGrabEntry(3, &r, &data, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, 0);
}

TEST(ScreenGrabEntry, NoDisplayNamedMeansNoCapture)
{
    // Neither variable: nobody's display to capture; the message goes to
    // the error output and the result is 1.
    const char *keep = std::getenv("DISPLAY");
    const std::string saved = keep ? keep : "";
    unsetenv("DISPLAY");
    unsetenv("PLUGHOST_DISPLAY");
    AcquireRecord r{};
    intptr_t data = 0;
    int16_t result = 99;
    testing::internal::CaptureStderr();
    ScreenGrabEntry(1, &r, &data, &result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open display.\n");
    EXPECT_EQ(result, 1);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(ScreenGrabClip, RectanglesPastTheScreen)
{
    struct Case {
        screengrab::Rectangle in;
        int x, y, w, h;  // the part on a 640 x 480 screen
    } cases[] = {
        {{0, 0, 640, 480}, 0, 0, 640, 480},
        {{570, 300, 100, 100}, 570, 300, 70, 100},  // past the right edge
        {{600, 450, 100, 100}, 600, 450, 40, 30},   // past the bottom-right corner
        {{-5, -7, 20, 20}, 0, 0, 15, 13},           // arrows past the top-left
        {{640, 0, 10, 10}, 640, 0, 0, 0},           // wholly off the screen: nothing
        {{0, 480, 10, 10}, 0, 480, 0, 0},
        {{-20, 10, 20, 10}, 0, 10, 0, 0},
    };
    for (const Case &c : cases) {
        const screengrab::Rectangle r = screengrab::ClipToScreen(c.in, 640, 480);
        EXPECT_EQ(r.width, c.w) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r.height, c.h) << c.in.x << "," << c.in.y;
        if (c.w > 0) {
            EXPECT_EQ(r.x, c.x);
            EXPECT_EQ(r.y, c.y);
        }
    }
}

}  // namespace
