// The cloud field's pieces against hand-worked values and the model.
#include <gtest/gtest.h>

#include <vector>

#include "CloudsField.h"
#include "CloudsModel.h"
#include "protocol/FilterRecord.h"
#include "ridedu/os/OSUtils.h"

using namespace clouds;

namespace {

// In the model's Mid, the midpoint after 0 takes its neighbours round the ends: (19*(0+64) -
// 3*(192+128) + 15) >> 5 = 271 >> 5 = 8. The last one wraps too: (19*(192+0) - 3*(128+64) + 15) >>
// 5 = 3087 >> 5 = 96.
TEST(CloudsFieldTest, DoublingWrapsRoundTheEnds)
{
    // n = 4 to 8: midpoints between 0,64,128,192 and, at the end, back to 0.
    std::vector<uint8_t> s = {0, 64, 128, 192, 9, 9, 9, 9};
    // The count returned is min(2n, limit), here min(8, 100) = 8. The old samples end up at the
    // even places.
    EXPECT_EQ(DoubleSequence(s.data(), 4, 100, 1), 8);
    EXPECT_EQ(s, (std::vector<uint8_t>{0, 8, 64, 96, 128, 184, 192, 96}));
    // A limit cuts the sequence; one sample doubles to two equal ones.
    std::vector<uint8_t> t = {0, 64, 128, 192, 9, 9, 9};
    // With limit 7 the eighth sample, the wrapped midpoint 96, is not written. The seven that are
    // written match the unlimited run.
    EXPECT_EQ(DoubleSequence(t.data(), 4, 7, 1), 7);
    EXPECT_EQ(t, (std::vector<uint8_t>{0, 8, 64, 96, 128, 184, 192}));
    std::vector<uint8_t> one = {77, 0};
    // With n = 1 every neighbour is the same sample: (16*154 + 15) >> 5 = 2479 >> 5 = 77, so both
    // outputs are 77.
    EXPECT_EQ(DoubleSequence(one.data(), 1, 10, 1), 2);
    EXPECT_EQ(one, (std::vector<uint8_t>{77, 77}));
    // Interp is checked only at these two extreme argument orders, which must give exactly 255 and
    // 0 with no rounding drift.
    EXPECT_EQ(Interp(0, 255, 255, 0), 255);
    EXPECT_EQ(Interp(255, 0, 0, 255), 0);
}

// Each limit from n up to 2n + 1 is tried, so both a cut sequence and a limit beyond 2n (which
// must still give 2n samples) are covered.
TEST(CloudsFieldTest, DoublingAgreesWithTheModelForEveryLengthAndLimit)
{
    for (int n = 1; n <= 12; ++n)
        for (int limit = n; limit <= 2 * n + 1; ++limit) {
            std::vector<int> v(static_cast<size_t>(n));
            // Deterministic but uneven values, different for each n, so midpoints both clamp and
            // fall in range.
            for (int i = 0; i < n; ++i) v[size_t(i)] = (i * 97 + n * 31) % 256;
            // Every third byte: the stride of a column.
            std::vector<uint8_t> s(size_t(3 * 2 * n), 0);
            for (int i = 0; i < n; ++i) s[size_t(3 * i)] = uint8_t(v[size_t(i)]);
            // Stride 3 makes DoubleSequence step through memory as it would down a column of
            // interleaved bytes.
            const int m = DoubleSequence(s.data(), n, limit, 3);
            const std::vector<int> want = cloudsmodel::Double(v, limit);
            ASSERT_EQ(m, int(want.size()));
            for (int i = 0; i < m; ++i) ASSERT_EQ(s[size_t(3 * i)], want[size_t(i)]) << n << " " << limit << " " << i;
        }
}

// DoubleRect with a scratch buffer must give byte-for-byte the same buffer and the same new size
// as DoubleRect without one.
TEST(CloudsFieldTest, DoublingFromCopiesMatchesInPlace)
{
    struct Case {
        int rows, cols, fieldRows, fieldCols;
    };
    // Grids of one to a few samples, odd and even limits, rows wider than
    // the 16-byte lanes and strips narrower than the grid, and a field tall
    // enough for more than one strip of columns.
    const Case cases[] = {{1, 1, 128, 128}, {1, 3, 2, 5},     {2, 2, 3, 4},      {3, 5, 6, 9},
                          {7, 40, 13, 79},  {9, 33, 18, 66},  {17, 70, 33, 140}, {64, 100, 128, 200},
                          {300, 9, 599, 18}, {2100, 150, 4200, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " in " << c.fieldRows << "x" << c.fieldCols);
        // Row bytes are the field width rounded up to a multiple of 4: 5 gives 8, 79 gives 80.
        const int rowBytes = (c.fieldCols + 3) & ~3;
        std::vector<uint8_t> a(size_t(rowBytes * c.fieldRows));
        // The linear congruential fill is seeded from the case's size, so each case starts from
        // different bytes; only the top byte of each step is kept.
        uint32_t v = uint32_t(c.rows * 131 + c.cols);
        for (auto &b : a) {
            v = v * 1103515245u + 12345u;
            b = uint8_t(v >> 24);
        }
        // The scratch size depends only on the field's size, not on the grid being doubled.
        std::vector<uint8_t> b = a, scratch(size_t(DoublingScratchBytes(c.fieldRows, c.fieldCols)));
        // Rows and columns are passed by reference and come back as the doubled grid's size, so
        // both calls get their own copies.
        int32_t ra = c.rows, ca = c.cols, rb = c.rows, cb = c.cols;
        DoubleRect(a.data(), ra, ca, c.fieldRows, c.fieldCols, rowBytes);
        DoubleRect(b.data(), rb, cb, c.fieldRows, c.fieldCols, rowBytes, scratch.data());
        EXPECT_EQ(ra, rb);
        EXPECT_EQ(ca, cb);
        // The whole buffer is compared, padding and bytes outside the grid included.
        EXPECT_TRUE(a == b);
    }
}

// The sizes put each side just above, well above or exactly at 128, in both soft and stark modes.
TEST(CloudsFieldTest, FieldAgreesWithTheModel)
{
    struct Case {
        int w, h;
        bool stark;
    };
    const Case cases[] = {{130, 200, false}, {300, 129, true}, {128, 128, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.stark ? " stark" : " soft"));
        // SizeField raises each side to at least 128 and rounds row bytes up to a multiple of 4,
        // as SizesMapsAndPlanes pins down.
        const FieldSize f = SizeField(c.w, c.h);
        std::vector<uint8_t> noise(size_t(f.width + kNoiseExtra)), field(size_t(f.rowBytes * f.height));
        // The same seed is given to the model, whose noise bytes and per-row start offsets come
        // from one sequence. The generator must therefore draw them in that same order after this
        // fill.
        SetRandSeed(555);
        FillNoiseBuffer(noise.data(), int32_t(noise.size()));
        // A zero result means the field was made. No abort callback is passed.
        ASSERT_EQ(GenerateClouds(field.data(), f.height, f.width, f.rowBytes, noise.data(), c.stark, nullptr), 0);
        const auto want = cloudsmodel::Field(c.w, c.h, 555, c.stark);
        ASSERT_EQ(int(want.size()), f.height);
        // Only the first width bytes of each row are compared; the row padding is left unchecked.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                ASSERT_EQ(field[size_t(y * f.rowBytes + x)], want[size_t(y)][size_t(x)]) << y << "," << x;
    }
}

TEST(CloudsFieldTest, SmallFieldsAndAbortStopTheGenerator)
{
    std::vector<uint8_t> noise(128 + kNoiseExtra), field(128 * 128);
    const int beeps = ridedu::sound::BeepCount();
    // A height of 127 is below the 128 minimum: the generator returns 1 and beeps exactly once.
    EXPECT_EQ(GenerateClouds(field.data(), 127, 128, 128, noise.data(), false, nullptr), 1);
    EXPECT_EQ(ridedu::sound::BeepCount(), beeps + 1);
    // An abort callback that is true from its first poll stops both the soft and the stark passes
    // with result 1.
    for (bool stark : {false, true})
        EXPECT_EQ(GenerateClouds(field.data(), 128, 128, 128, noise.data(), stark, [] { return Boolean(1); }), 1);
}

TEST(CloudsFieldTest, SizesMapsAndPlanes)
{
    // Row bytes in 32 bits: past 32764 a 16-bit count would wrap.
    EXPECT_EQ(SizeField(32765, 10).rowBytes, 32768);
    // A width above 128 is kept as it is; only the row bytes are rounded.
    EXPECT_EQ(SizeField(32767, 10).width, 32767);
    // Width 10 is raised to 128, which is already a multiple of 4.
    EXPECT_EQ(SizeField(10, 10).rowBytes, 128);
    EXPECT_EQ(SizeField(130, 5).rowBytes, 132);
    // Height 5 is raised to the 128 minimum, the same floor as for width.
    EXPECT_EQ(SizeField(130, 5).height, 128);

    // There are four 256-entry maps, one per colour plane, filled from the background byte at 0 to
    // the foreground byte at 255.
    uint8_t maps[1024];
    const uint8_t bg[4] = {0, 255, 100, 7}, fg[4] = {255, 0, 100, 200};
    FillColorMapBuffer(maps, bg, fg);
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(maps[a], a);                    // black to white
        EXPECT_EQ(maps[256 + a], 255 - a);        // white to black
        EXPECT_EQ(maps[512 + a], 100);            // equal colours: flat
    }
    EXPECT_EQ(maps[768 + 0], 7);
    EXPECT_EQ(maps[768 + 255], 200);
    // The blend is rounded: (127*7 + 128*200 + 127) / 255 = 26616 / 255 = 104. This is the formula
    // Map uses in the module test.
    EXPECT_EQ(maps[768 + 128], (127 * 7 + 128 * 200 + 127) / 255);

    struct Case {
        int16_t mode, planes, mapped;
    };
    const Case cases[] = {{kModeBitmap, 1, 1},       {kModeGrayScale, 2, 1},     {kModeIndexedColor, 1, 1},
                          {kModeRGBColor, 4, 3},     {kModeCMYKColor, 5, 4},     {kModeHSLColor, 3, 3},
                          {kModeMultichannel, 6, 4}, {kModeMultichannel, 2, 2}, {kModeDuotone, 1, 1},
                          {kModeLabColor, 3, 3},     {12, 3, 1}};
    // Only the first MappedPlanes planes take the colour maps. For example RGB with 4 planes maps
    // 3, CMYK with 5 maps 4, and multichannel maps at most 4. The unknown mode 12 maps 1.
    for (const Case &c : cases) EXPECT_EQ(MappedPlanes(c.mode, c.planes), c.mapped) << c.mode;
}

}  // namespace
