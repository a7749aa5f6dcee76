// Mezzotint's decision table, noise smoothing and kernels, against values
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "MezzotintTables.h"

using namespace mezzotint;

namespace {

TEST(MezzotintTablesTest, DecisionTable)
{
    // Pre-filled with 77, which Decide never returns, so any entry BuildApplyTable skips fails the
    // check below.
    std::vector<uint8_t> table(65536, 77);
    BuildApplyTable(table.data());
    for (uint8_t v : table) ASSERT_TRUE(v == 0 || v == 255);
    // Where pairs land: the pair read as a signed 16-bit number, plus 32768.
    EXPECT_EQ(ApplyIndex(0, 0), 32768);
    // The pair 128, 0 is 0x8000, which is -32768 as a signed 16-bit number, so it lands at index
    // 0. The pair 255, 255 is -1, so it lands at 32767.
    EXPECT_EQ(ApplyIndex(128, 0), 0);
    EXPECT_EQ(ApplyIndex(255, 255), 32767);
    struct Case {
        int noise, value;
        uint8_t want;
    };
    // For {200, 0}, -111 x -255 = 28305 is under 32385, so 255. For {191, 0}, -129 x -255 = 32895
    // is over it, so 0.
    const Case cases[] = {
        {0, 255, 0},     {127, 128, 0},   {127, 129, 255},  // value x noise against 16320
        {128, 127, 0},   {128, 128, 255},                   // a plain threshold
        {129, 126, 0},   {129, 127, 255},                   // 253 x (255 - value) against 32385
        {200, 0, 255},   {191, 0, 0},     {255, 0, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table[size_t(ApplyIndex(uint8_t(c.noise), uint8_t(c.value)))], c.want)
            << "noise " << c.noise << " value " << c.value;
    for (int v = 0; v < 256; ++v) EXPECT_EQ(Decide(128, v), v < 128 ? 0 : 255);
}

TEST(MezzotintTablesTest, PatternTypes)
{
    // 0 and 13 are unknown types, while 5 and 9 lie inside the range; all four expect {0, 0}.
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 13};
    const Pattern want[] = {{0, 1}, {0, 2}, {0, 3}, {0, 7}, {0, 0}, {3, 6}, {4, 6},
                            {5, 6}, {0, 0}, {3, 4}, {4, 5}, {5, 5}, {0, 0}, {0, 0}};
    for (size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(PatternFor(types[i]).smoothing, want[i].smoothing) << types[i];
        EXPECT_EQ(PatternFor(types[i]).kind, want[i].kind) << types[i];
    }
}

TEST(MezzotintTablesTest, SmoothingRunsInOrder)
{
    uint8_t b[] = {0, 255, 255, 0};
    // Traced: l starts at 0, then (255 + 0 + 1) >> 1 = 128, then (255 + 128 + 1) >> 1 = 192, then
    // 96.
    SmoothNoise(b, 4, 1);  // l = (b + l + 1) >> 1
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0, 128, 192, 96}));
    uint8_t c[] = {100, 0, 0};
    // (0 + 300 + 2) >> 2 = 75, then (0 + 225 + 2) >> 2 = 56.
    SmoothNoise(c, 3, 2);  // l = (b + 3 l + 2) >> 2
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{100, 75, 56}));
}

TEST(MezzotintTablesTest, KernelsWriteAtTheUpperLeftAndShrink)
{
    struct Case {
        int kind;
        int rows, cols;
        std::vector<uint8_t> in;  // rows x cols
        int wantRows, wantCols;
        std::vector<uint8_t> want;  // the valid area after
    };
    // In the first kind-3 case eight 255s sum to 2040, and (2042 >> 2) - 128 = 382 clamps to 255.
    // Kind 4 gives 100 + 60 - 128 = 32 and 50 + 200 - 128 = 122. Kind 0 changes neither bytes nor
    // size.
    const Case cases[] = {
        {1, 3, 3, {0, 16, 0, 0, 100, 0, 0, 0, 0}, 1, 1, {76}},           // (16 + 1200 + 8) >> 4
        {2, 3, 3, {0, 16, 0, 0, 100, 0, 0, 0, 0}, 1, 1, {52}},           // (16 + 400 + 4) >> 3
        {3, 3, 3, {255, 255, 255, 255, 255, 255, 255, 255, 0}, 1, 1, {255}},
        {3, 3, 3, {100, 100, 100, 100, 100, 100, 100, 100, 99}, 1, 1, {72}},  // (800 + 2) >> 2 - 128
        {4, 2, 2, {100, 50, 60, 200}, 1, 2, {32, 122}},
        {5, 2, 2, {100, 100, 100, 100}, 1, 1, {18}},
        {6, 1, 5, {100, 30, 0, 200, 100}, 1, 2, {3, 0}},
        {0, 1, 2, {9, 8}, 1, 2, {9, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<uint8_t> b = c.in;
        int32_t rows = c.rows, cols = c.cols;
        // The stride stays the original column count, so the smaller valid area is read back at
        // the old row spacing.
        ApplyKernel(c.kind, b.data(), c.cols, rows, cols);
        ASSERT_EQ(rows, c.wantRows);
        ASSERT_EQ(cols, c.wantCols);
        std::vector<uint8_t> got;
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < cols; ++x) got.push_back(b[size_t(r * c.cols + x)]);
        EXPECT_EQ(got, c.want);
    }
    // Kind 7: two passes, each two rows and columns smaller.
    std::vector<uint8_t> b(25, 128);
    int32_t rows = 5, cols = 5;
    ApplyKernel(7, b.data(), 5, rows, cols);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 1);
    // (6 x 128 + 2) >> 2 - 64 = 128 for the first pass, again for the second.
    EXPECT_EQ(b[0], 128);
}

}  // namespace
