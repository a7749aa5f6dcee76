// The arithmetic of the picture modules' dialogs: smoothpict's sides and
// memory line, pictload's preview placement and index field.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "PictLoad.h"
#include "SmoothPict.h"

namespace {

// Under 1024 K the line stays in K. From 1024 K it is Mb with one truncated tenth, so 2929 K gives
// 2.8 and 3049 K gives 2.9 rather than 3.0.
TEST(SmoothPictDialog, MemoryLine)
{
    struct Case {
        int64_t w, h;
        bool colour;
        const char *text;
    } cases[] = {
        {1000, 1000, true, "2.8 Mb"},      // K = 2929
        {1020, 1020, true, "2.9 Mb"},      // K = 3049: the tenths stop at 9
        {100, 100, false, "10 K"},
        {1023, 1024, false, "1024 K"},     // K = 1024 is the last in K
        {1024, 1024, false, "1.0 Mb"},
        {1, 1, true, "1 K"},
        {50000, 50000, true, "7152.5 Mb"}, // 64-bit products
    };
    for (const Case &c : cases) EXPECT_EQ(smoothpict::MemoryLine(c.w, c.h, c.colour), c.text) << c.w << "x" << c.h;
}

TEST(SmoothPictDialog, ProportionalSidesStayInRange)
{
    // The side scales by the second argument over the third: 150 x 200 / 300 = 100. Results below
    // 1 become 1, and large ones clamp to the int32 maximum instead of wrapping.
    EXPECT_EQ(smoothpict::ProportionalSide(150, 200, 300), 100);
    EXPECT_EQ(smoothpict::ProportionalSide(1, 200, 300), 1);           // 0 becomes 1
    EXPECT_EQ(smoothpict::ProportionalSide(0, 200, 300), 1);
    EXPECT_EQ(smoothpict::ProportionalSide(-5, 200, 300), 1);
    // 20 000 000 x 200 / 300 does not wrap.
    EXPECT_EQ(smoothpict::ProportionalSide(20000000, 200, 300), 13333333);
    EXPECT_EQ(smoothpict::ProportionalSide(std::numeric_limits<int32_t>::max(), 300, 2),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(smoothpict::ClampSide(int64_t(1) << 40), std::numeric_limits<int32_t>::max());
}

TEST(PictLoadDialog, PreviewRect)
{
    // Rects list top, left, bottom and right.
    const Rect box{10, 20, 110, 120};   // 100 x 100
    struct Case {
        int32_t w, h;
        Rect want;
    } cases[] = {
        {200, 100, {35, 20, 85, 120}},   // 100 x 50, centred vertically
        {100, 200, {10, 45, 110, 95}},
        {40, 20, {50, 50, 70, 90}},      // fits: its own size, centred
        {0, 500, {0, 0, 0, 0}},          // no area: nothing
        {500, -3, {0, 0, 0, 0}},
        {30000, 1, {59, 20, 60, 120}},  // at least one row
    };
    // A larger picture shrinks to fit, keeps its proportions and is centred, so 200 x 100 becomes
    // 100 x 50 at top 10 + 25 = 35. 30000 x 1 keeps one row at top 10 + 49 = 59, and a side of 0
    // or less gives an empty rect.
    for (const Case &c : cases) {
        const Rect r = pictload::PreviewRect(box, c.w, c.h);
        EXPECT_EQ((std::array<int16_t, 4>{r.top, r.left, r.bottom, r.right}),
                  (std::array<int16_t, 4>{c.want.top, c.want.left, c.want.bottom, c.want.right}))
            << c.w << "x" << c.h;
    }
}

TEST(PictLoadDialog, IndexField)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t index;
        bool clamped;
    } cases[] = {
        {"3", true, 3, false}, {"7", true, 5, true}, {"30000", true, 5, true}, {"40000", false, 0, false},
        {"0", false, 0, false}, {"-1", false, 0, false}, {" 2", false, 0, false}, {"", false, 0, false},
        {"99999999999", false, 0, false},
    };
    // With a limit of 5, values 6 to 30000 clamp to 5 and say so. 40000, 0, negatives, a leading
    // space, empty text and eleven digits are refused.
    for (const Case &c : cases) {
        unsigned char text[256];
        text[0] = uint8_t(std::string(c.text).size());
        std::memcpy(text + 1, c.text, text[0]);
        int32_t index = 0;
        bool clamped = false;
        EXPECT_EQ(pictload::ParseIndex(text, 5, index, clamped), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.text;
            EXPECT_EQ(clamped, c.clamped) << c.text;
        }
    }
}

}  // namespace
