// The entry's selectors without a capture, and a run whose display nobody
// sits at. No X headers here: the protocol's Boolean is the Toolbox's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
