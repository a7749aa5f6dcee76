// The run-length code and the scan-line arrangements, against hand-computed bytes.
#include <gtest/gtest.h>

#include <vector>

#include "PCXCodec.h"

using namespace pcx;

namespace {

// Encodes into a buffer of twice the line plus two, enough when every byte needs a count. It trims
// the result to the bytes written and checks that EncodedLength agrees, as the writer's size
// estimate relies on.
std::vector<uint8_t> Encode(const std::vector<uint8_t> &line, bool complement)
{
    std::vector<uint8_t> out(line.size() * 2 + 2);
    out.resize(size_t(EncodeLine(line.data(), int32_t(line.size()), complement, out.data())));
    EXPECT_EQ(int64_t(out.size()), EncodedLength(line.data(), int32_t(line.size()), complement));
    return out;
}

// Counts are 0xC0 plus up to 63. So 100 equal bytes give 0xFF (63) and 0xE5 (37), and a lone byte
// of 192 or more, before or after inversion, gets a count of one (0xC1).
TEST(PCXCodec, EncodesRunsLiteralsAndHighBytes)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> line;
        bool complement;
        std::vector<uint8_t> want;
    } cases[] = {
        {"100 equal bytes: 63 then 37", std::vector<uint8_t>(100, 7), false, {0xFF, 7, 0xE5, 7}},
        {"a lone 200 needs a count", {200}, false, {0xC1, 200}},
        {"a lone byte below 192 stands alone", {5, 6}, false, {5, 6}},
        {"two equal bytes make a run", {9, 9, 1}, false, {0xC2, 9, 1}},
        {"complemented: 0 becomes 255 and needs a count", {0}, true, {0xC1, 0xFF}},
        {"complemented run", {0xF0, 0xF0, 0xF0}, true, {0xC3, 0x0F}},
        {"runs stop at 63", std::vector<uint8_t>(63, 1), false, {0xFF, 1}},
        {"64 equal: 63 and a lone one", std::vector<uint8_t>(64, 1), false, {0xFF, 1, 1}},
    };
    for (const auto &c : cases) EXPECT_EQ(Encode(c.line, c.complement), c.want) << c.what;
}

TEST(PCXCodec, PlanesSplitAndJoinMostSignificantBitFirst)
{
    // Pixel values 0..15 then 5: plane p holds bit p.
    std::vector<uint8_t> values;
    for (int i = 0; i < 16; ++i) values.push_back(uint8_t(i));
    values.push_back(5);
    const int32_t bpp = 4;  // 17 pixels fit in 3 bytes; 4 keeps whole words
    std::vector<uint8_t> planes(4 * bpp);
    SplitPlanes(values.data(), int32_t(values.size()), 4, bpp, planes.data());
    // Plane 0 (bit 0): 0101 0101 0101 0101 then 1 (value 5 has bit 0).
    EXPECT_EQ(planes[0], 0x55);
    EXPECT_EQ(planes[1], 0x55);
    // Pixel 16, value 5, has bit 0 set and falls in the top bit of the third byte.
    EXPECT_EQ(planes[2], 0x80);
    // Plane 3 (bit 3): 0000 0000 1111 1111 then 0.
    EXPECT_EQ(planes[3 * bpp + 0], 0x00);
    EXPECT_EQ(planes[3 * bpp + 1], 0xFF);
    EXPECT_EQ(planes[3 * bpp + 2], 0x00);
    std::vector<uint8_t> back(values.size());
    // Joining the four planes with the same bytes per plane restores all 17 values.
    JoinPlanes(planes.data(), bpp, 4, int32_t(back.size()), back.data());
    EXPECT_EQ(back, values);
}

TEST(PCXCodec, PackedPixelsGiveTheHigherBitTheHigherWeight)
{
    // 2 bits: 0b00 01 10 11 -> 0, 1, 2, 3 (the pair's high bit weighs 2).
    const uint8_t two[] = {0x1B};
    uint8_t v[6];
    // One byte holds four 2-bit pixels. The two pixels requested past it come out as 0.
    UnpackPixels(two, 1, 2, 6, v);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 6), (std::vector<uint8_t>{0, 1, 2, 3, 0, 0}));
    const uint8_t four[] = {0xA5, 0x3C};
    // 0xA5 gives 10 and 5, and 0x3C gives 3 and 12. The fifth pixel lies past the two bytes and is
    // 0.
    UnpackPixels(four, 2, 4, 5, v);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 5), (std::vector<uint8_t>{10, 5, 3, 12, 0}));
}

}  // namespace
