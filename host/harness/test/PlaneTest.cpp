// Document planes: zeroed storage that keeps its contents when it grows,
// and meets std::vector<uint8_t> both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "harness/Document.h"

using lghost::Plane;

TEST(Plane, MadeZeroedGrowsWithZerosAndKeepsItsContents)
{
    Plane p(5);
    EXPECT_EQ(p, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    p[1] = 7;
    p.resize(3);
    p.resize(6);  // what was cut off comes back as zeros
    EXPECT_EQ(p, (std::vector<uint8_t>{0, 7, 0, 0, 0, 0}));
    p.resize(8, 9);
    EXPECT_EQ(p, (std::vector<uint8_t>{0, 7, 0, 0, 0, 0, 9, 9}));
    p.assign(2, 4);
    EXPECT_EQ(p, (std::vector<uint8_t>{4, 4}));
    p.clear();
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.data(), nullptr);
}

TEST(Plane, CopiesAreIndependentAndConvertToVectors)
{
    const std::vector<uint8_t> v = {1, 2, 3};
    Plane a = v;
    Plane b = a;
    b[0] = 9;
    EXPECT_EQ(a, v);
    EXPECT_FALSE(a == b);
    std::vector<uint8_t> back = b;
    EXPECT_EQ(back, (std::vector<uint8_t>{9, 2, 3}));
    Plane moved = std::move(b);
    EXPECT_EQ(moved, back);
    EXPECT_TRUE(b.empty());
    EXPECT_THROW(moved.at(3), std::out_of_range);
}

TEST(Plane, DocumentsStartFromTheirFill)
{
    lghost::Document grey = lghost::Document::Make(kModeGrayScale, 3, 2);
    EXPECT_EQ(grey.planes[0], std::vector<uint8_t>(6, 0));
    lghost::Document bitmap = lghost::Document::Make(kModeBitmap, 3, 2, 0, 255);
    EXPECT_EQ(bitmap.planes[0], std::vector<uint8_t>(6, 255));
}

// Scratch buffers may take over the pages of the large plane released last:
// whatever size they end up with, the page after them still faults, and a
// plane made afterwards is zeros all the same.
TEST(Plane, ScratchBuffersKeepTheGuardPageAndNeverLeakIntoZeroedPlanes)
{
    const size_t mib = size_t(1) << 20, page = 4096;
    const struct {
        size_t released, scratch;
    } cases[] = {
        {16 * mib + 15, 16 * mib},      // a file's copy (raster and header), then its snapshot
        {16 * mib, 16 * mib},           // the same size
        {20 * mib, 17 * mib + 1},       // a larger one, cut down
        {16 * mib, 40 * mib},           // too small to take over
    };
    for (const auto &c : cases) {
        {
            Plane old(c.released, 0xAB);
        }
        Plane s = Plane::Scratch(c.scratch);
        ASSERT_EQ(s.size(), c.scratch);
        std::memset(s.data(), 0x5A, c.scratch);  // every byte writable
        uint8_t *past = s.data() + (c.scratch + page - 1) / page * page;
        EXPECT_DEATH(*static_cast<volatile uint8_t *>(past) = 1, "") << c.released << " -> " << c.scratch;
        s = Plane();
        Plane fresh(c.scratch);
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0), ptrdiff_t(c.scratch));
    }
}
