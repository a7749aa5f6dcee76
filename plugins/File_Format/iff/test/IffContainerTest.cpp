// ByteRun1 against hand-packed rows and as a round trip within its bound,
// and bit planes against hand-computed bytes and as a round trip.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BitPlanes.h"
#include "ByteRun1.h"
#include "IffContainer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pack(const Bytes &row)
{
    // One spare byte over PackedBound; the vector is then cut to the count MyPackBits returns, so
    // comparisons see only the bytes written.
    Bytes out(static_cast<size_t>(iff::PackedBound(int32_t(row.size()))) + 1);
    out.resize(size_t(iff::MyPackBits(row.data(), int32_t(row.size()), out.data())));
    return out;
}

Bytes Repeat(uint8_t v, int n) { return Bytes(size_t(n), v); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ByteRun1, PacksRowsAsByHand)
{
    // Distinct rising bytes never form a run; 129 of them pack as a 128-byte literal (0x7F) and a
    // one-byte literal (0x00).
    Bytes ramp128(128), ramp129(129);
    for (int i = 0; i < 129; ++i) ramp129[size_t(i)] = uint8_t(i);
    std::copy(ramp129.begin(), ramp129.begin() + 128, ramp128.begin());
    const struct {
        const char *name;
        Bytes row, packed;
    } cases[] = {
        {"one byte", {7}, {0x00, 7}},
        {"two different", {1, 2}, {0x01, 1, 2}},
        {"a pair ending the row is a run", {5, 5}, {0xFF, 5}},
        {"a literal, then a pair ending the row", {1, 5, 5}, {0x00, 1, 0xFF, 5}},
        {"three equal", {9, 9, 9}, {0xFE, 9}},
        {"a pair inside a literal stays literal", {1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {"the literal ends before a run of three", {1, 2, 4, 4, 4, 5}, {0x01, 1, 2, 0xFE, 4, 0x00, 5}},
        {"runs hold at most 128", Repeat(3, 130), {0x81, 3, 0xFF, 3}},
        {"a run of 129 leaves one literal", Repeat(3, 129), {0x81, 3, 0x00, 3}},
        {"literals hold at most 128", ramp129, Cat({{0x7F}, ramp128, {0x00, 128}})},
    };
    for (const auto &c : cases) EXPECT_EQ(Pack(c.row), c.packed) << c.name;
}

TEST(ByteRun1, UnpackOfPackIsTheRowWithinTheBound)
{
    // A fixed seed repeats the same rows on every run.
    std::mt19937 random(29);
    for (int trial = 0; trial < 400; ++trial) {
        // Even row lengths from 2 to 600, as plane rows have.
        const int l = 2 * int(1 + random() % 300);
        Bytes row(static_cast<size_t>(l));
        // Few values make runs; many make literals.
        const unsigned values = 1 + random() % (trial % 2 ? 3 : 256);
        for (auto &b : row) b = uint8_t(random() % values);
        const Bytes packed = Pack(row);
        // The packed row must fit the reader's allowance WorstPackedRow(l).
        EXPECT_LE(int32_t(packed.size()), iff::WorstPackedRow(l));
        // A nonempty row always yields a control byte and at least one data byte.
        EXPECT_GE(int32_t(packed.size()), 2);
        Bytes back(static_cast<size_t>(l));
        int32_t used = 0;
        EXPECT_EQ(iff::MyUnpackBits(packed.data(), int32_t(packed.size()), used, back.data(), l), l);
        // Every packed byte is consumed, so no code is left unfinished.
        EXPECT_EQ(used, int32_t(packed.size()));
        EXPECT_EQ(back, row);
    }
}

TEST(ByteRun1, UnpackStaysInItsBuffersAndSkipsTheNoOp)
{
    const struct {
        const char *name;
        Bytes packed;
        int32_t room;
        Bytes out;
        int32_t used;
    } cases[] = {
        {"-128 is a no-op", {0x80, 0x01, 1, 2, 0x80}, 4, {1, 2}, 5},
        {"a run past the buffer is cut", {0x81, 7}, 4, {7, 7, 7, 7}, 2},
        {"a literal past the buffer is cut", {0x03, 1, 2, 3, 4, 0x00, 9}, 2, {1, 2}, 5},
        {"an incomplete literal is left for more bytes", {0x00, 5, 0x02, 1}, 8, {5}, 2},
        {"an incomplete run is left for more bytes", {0xFD}, 8, {}, 0},
    };
    for (const auto &c : cases) {
        // Four 0xEE sentinels past `room` expose any write beyond the buffer.
        Bytes out(static_cast<size_t>(c.room) + 4, 0xEE);
        int32_t used = -1;
        // Traced on the cut literal: 0x03 asks for four bytes and only two fit. All four are still
        // skipped, and the full buffer stops the loop at used 5, before 0x00, 9.
        const int32_t n = iff::MyUnpackBits(c.packed.data(), int32_t(c.packed.size()), used, out.data(), c.room);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.out) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
        for (size_t i = size_t(c.room); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << c.name;
    }
}

TEST(BitPlanes, SplitAsByHandAndMergeBack)
{
    // Values 1, 2, 3 and 0x80 at pixels 0, 1, 2 and 9 of a 10-pixel row.
    Bytes values(10, 0);
    values[0] = 1, values[1] = 2, values[2] = 3, values[9] = 0x80;
    // PlaneRowBytes rounds 10 pixels up to one 16-bit word, 2 bytes.
    const int32_t l = iff::PlaneRowBytes(10);
    ASSERT_EQ(l, 2);
    // Planes start as 0xFF, so every byte checked must have been written by SplitPlanes.
    Bytes planes(size_t(8 * l), 0xFF);
    iff::SplitPlanes(values.data(), 10, 8, l, planes.data());
    EXPECT_EQ(planes[0], 0xA0);  // plane 0: pixels 0 and 2
    EXPECT_EQ(planes[1], 0x00);
    EXPECT_EQ(planes[2], 0x60);  // plane 1: pixels 1 and 2
    EXPECT_EQ(planes[14], 0x00);
    EXPECT_EQ(planes[15], 0x40);  // plane 7: pixel 9, bits past the row clear
    Bytes back(10);
    iff::MergePlanes(planes.data(), l, 8, 10, back.data());
    EXPECT_EQ(back, values);
}

TEST(BitPlanes, RoundTripsEveryDepthAndRGB)
{
    std::mt19937 random(6);
    // Widths below, at and just past multiples of 8 and 16 cover cut groups and padded plane rows.
    for (int32_t width : {1, 7, 8, 9, 16, 17, 33, 100}) {
        const int32_t l = iff::PlaneRowBytes(width);
        for (int planes = 1; planes <= 8; ++planes) {
            Bytes values(static_cast<size_t>(width));
            // Values are masked to the depth, since planes above `planes` are not stored.
            for (auto &v : values) v = uint8_t(random() & ((1u << planes) - 1));
            Bytes rows(static_cast<size_t>(planes * l)), back(static_cast<size_t>(width));
            iff::SplitPlanes(values.data(), width, planes, l, rows.data());
            iff::MergePlanes(rows.data(), l, planes, width, back.data());
            EXPECT_EQ(back, values) << width << " x " << planes;
        }
        Bytes rgb(static_cast<size_t>(3 * width)), rows(static_cast<size_t>(24 * l)), back(static_cast<size_t>(3 * width));
        for (auto &v : rgb) v = uint8_t(random());
        iff::SplitRGBPlanes(rgb.data(), width, l, rows.data());
        iff::MergeRGBPlanes(rows.data(), l, width, back.data());
        EXPECT_EQ(back, rgb) << width;
        // Plane 8 carries bit 0 of green.
        EXPECT_EQ((rows[size_t(8 * l)] >> 7) & 1, rgb[1] & 1);
    }
}

}  // namespace
