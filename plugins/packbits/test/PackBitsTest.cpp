// PackBits rows: each damaged form in one table, and encoder and decoder
// against each other on random rows of every width up to a few runs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PackBits.h"

namespace {

using packbits::RowStatus;

TEST(PackBitsTest, DecodesEachRowFromItsOwnBytesOnly)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        size_t width;
        RowStatus status;
        std::vector<uint8_t> out;
    } cases[] = {
        {"literal", {2, 'a', 'b', 'c'}, 3, RowStatus::ok, {'a', 'b', 'c'}},
        {"repeat", {uint8_t(-3), 7}, 4, RowStatus::ok, {7, 7, 7, 7}},
        {"largest repeat", {uint8_t(-127), 9}, 128, RowStatus::ok, std::vector<uint8_t>(128, 9)},
        {"mixed", {0, 1, uint8_t(-1), 2, 1, 3, 4}, 5, RowStatus::ok, {1, 2, 2, 3, 4}},
        {"padding after the row is ignored", {0, 5, 0x80}, 1, RowStatus::ok, {5}},
        {"-128 header", {0x80, 0, 1}, 1, RowStatus::badHeader, {}},
        {"literal past the row", {3, 1, 2, 3, 4}, 3, RowStatus::overrun, {}},
        {"repeat past the row", {uint8_t(-4), 1}, 4, RowStatus::overrun, {}},
        {"literal past the stored bytes", {4, 1, 2}, 5, RowStatus::shortInput, {}},
        {"repeat without its byte", {uint8_t(-2)}, 3, RowStatus::shortInput, {}},
        {"row ends early", {1, 1, 2}, 4, RowStatus::shortRow, {}},
        {"no bytes", {}, 1, RowStatus::shortRow, {}},
        {"empty row", {}, 0, RowStatus::ok, {}},
    };
    for (const Case &c : cases) {
        // The input sits in a buffer of exactly its size, and the output
        // is checked for bytes written past the width.
        std::vector<uint8_t> in(c.in), out(c.width + 1, 0xEE);
        RowStatus got = packbits::DecodeRow(in.data(), in.size(), out.data(), c.width);
        EXPECT_EQ(got, c.status) << c.what << ": " << packbits::RowStatusName(got);
        EXPECT_EQ(out[c.width], 0xEE) << c.what;
        if (c.status == RowStatus::ok) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.out) << c.what;
        }
    }
}

TEST(PackBitsTest, EncodedRowsDecodeToThemselvesWithinTheBound)
{
    std::mt19937 rng(11);
    for (size_t width = 0; width <= 700; width += (width < 300 ? 1 : 37)) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> row(width);
            // Noise, long runs, and runs of two and three.
            for (size_t i = 0; i < width; ++i)
                row[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(i / 200) : uint8_t(i / (2 + (rng() & 1)));
            std::vector<uint8_t> enc;
            const size_t n = packbits::EncodeRow(row.data(), width, enc);
            ASSERT_EQ(n, enc.size());
            ASSERT_LE(n, packbits::MaxEncodedSize(width)) << width;
            std::vector<uint8_t> back(width);
            ASSERT_EQ(packbits::DecodeRow(enc.data(), enc.size(), back.data(), width), RowStatus::ok) << width;
            ASSERT_EQ(back, row) << width << " kind " << kind;
            for (size_t at = 0; at < enc.size();) {  // the headers
                const int h = int8_t(enc[at]);
                ASSERT_NE(h, -128) << width;
                at += h >= 0 ? size_t(h) + 2 : 2;
            }
        }
    }
}

}  // namespace
